/*
 * Writes the two files that point a base directory at a service: a URL file, checked to be a
 * non-empty JSON object of strings, and a PEM CA together with the opensdk.txt entry that names
 * it. Both configuration files are compacted to one-line JSON, enciphered with the configuration
 * key and then replaced through WriteAtomically. TrustCa first deciphers and parses any existing
 * opensdk.txt, so the only value it changes is other_config.CA_BUNDLE_FILE. ServiceWarnings only
 * checks whether the system-wide URL file exists.
 */
#include "service_setup.h"

#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "common/crypto.h"
#include "vanto_secrets.h"

namespace vantoctl {
namespace {

namespace fs = std::filesystem;

// Throws, naming |what|, when the text does not parse and also when it parses to something other
// than an object, such as an array or a number; comments in the text are accepted.
Json::Value ParseObject(const std::string& text, const std::string& what) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) ||
      !root.isObject()) {
    throw std::runtime_error(what + " is not a JSON object");
  }
  return root;
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

// Writes beside the target and renames, so a kernel reading the file meanwhile sees
// the old or the new content.
void WriteAtomically(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  fs::rename(temporary, path);
}

std::string Enciphered(const Json::Value& value) {
  // The newline is appended after enciphering, so it is not part of the enciphered text.
  return vanto::Encipher(Compact(value), vanto::secrets::kConfigKey) + "\n";
}

}  // namespace

void WriteUrlFile(const std::string& base_dir, const std::string& url_json) {
  const Json::Value urls = ParseObject(url_json, "the URL file");
  // An empty object {} passes ParseObject but is refused here, and so is any member whose value is
  // not a string, e.g. {"a": 1}.
  if (urls.empty()) throw std::runtime_error("the URL file names no host");
  for (const std::string& key : urls.getMemberNames()) {
    if (!urls[key].isString()) throw std::runtime_error("URL file: " + key + " is not a text");
  }
  WriteAtomically(fs::path(base_dir) / "config" / "vantourl.json", Enciphered(urls));
}

void TrustCa(const std::string& base_dir, const std::string& ca_pem) {
  if (ca_pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    throw std::runtime_error("the CA file holds no PEM certificate");
  }
  WriteAtomically(fs::path(base_dir) / kServiceCaFileName, ca_pem);

  // A missing opensdk.txt starts from an empty object; an existing one must decipher to a JSON
  // object or TrustCa throws, by which time the CA file has already been written.
  const fs::path config = fs::path(base_dir) / "opensdk.txt";
  Json::Value root(Json::objectValue);
  std::ifstream in(config, std::ios::binary);
  if (in) {
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    root = ParseObject(vanto::Decipher(text, vanto::secrets::kConfigKey),
                       "the existing " + config.string());
  }
  // A non-object other_config, whether absent or e.g. a string, is replaced whole; an existing
  // object keeps its other keys.
  if (!root["other_config"].isObject()) root["other_config"] = Json::Value(Json::objectValue);
  root["other_config"]["CA_BUNDLE_FILE"] = kServiceCaFileName;
  WriteAtomically(config, Enciphered(root));
}

std::vector<std::string> ServiceWarnings() {
  std::vector<std::string> warnings;
  std::error_code error;
  // With the error_code overload, a filesystem error while checking the path counts as no file
  // instead of throwing.
  if (fs::exists(kSystemUrlFile, error)) {
    warnings.push_back(std::string(kSystemUrlFile) +
                       " exists: the kernel uses it instead of the base directory's URL file");
  }
  return warnings;
}

}  // namespace vantoctl
