// vantoctl config: write and read the kernel's enciphered files (opensdk.txt, the URL
// file, the client and settings files) with the files' cipher, and print a template of
// opensdk.txt. Works without a kernel: only the cipher and a JSON parser are linked.
#include <fmt/core.h>
#include <json/json.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "commands.h"
#include "common/crypto.h"
#include "common/open_sdk_config.h"
#include "output.h"
#include "vanto_secrets.h"

namespace vantoctl {
namespace {

namespace fs = std::filesystem;

// Holds the options shared by encipher and decipher. A value of "-" for in or out means standard
// input or output, the key defaults to the key this build was made with, and raw skips the JSON
// check on the plain text.
struct CipherOptions {
  std::string in = "-";
  std::string out = "-";
  std::string key = vanto::secrets::kConfigKey;
  bool raw = false;
};

// Reads the whole input as bytes. Only bad(), an I/O error, fails the read; reaching end of file
// is the normal way it ends.
std::string ReadInput(const std::string& path) {
  if (path == "-") {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  std::ifstream in(path, std::ios::binary);
  // errno is read right after the failed open, so the message names the reason the open failed.
  if (!in) throw std::runtime_error(fmt::format("cannot open {}: {}", path, std::strerror(errno)));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error(fmt::format("cannot read {}", path));
  return bytes;
}

// Writes beside the target and renames, so a kernel reading the file meanwhile sees
// the old or the new content, never a part.
void WriteOutput(const std::string& path, const std::string& bytes) {
  if (path == "-") {
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::cout.flush();
    if (!std::cout) throw std::runtime_error("cannot write to standard output");
    return;
  }
  // The temporary name is the target plus ".tmp" and the process id, such as opensdk.txt.tmp4242.
  // It sits in the target's directory, which lets the rename replace the target, and two runs at
  // once do not share it.
  const std::string temporary = fmt::format("{}.tmp{}", path, getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check makes a failure to flush at close count as a write error. On any
    // failure the partial temporary is removed and the target is left untouched.
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw std::runtime_error(fmt::format("cannot write {}", path));
    }
  }
  std::error_code error;
  // rename replaces an existing target. If it fails, the temporary is removed so no .tmp file is
  // left beside the target.
  fs::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw std::runtime_error(fmt::format("cannot replace {}: {}", path, error.message()));
  }
}

// What the kernel's reader accepts: a UTF-8 byte-order mark dropped, cut at the first
// NUL, comments allowed, and a non-empty object or array at the root.
bool IsKernelJson(std::string_view text) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return false;
  // A parsed scalar such as 42 is rejected, and so is an empty {} or []; {"a":1} and [0] pass.
  return (root.isObject() || root.isArray()) && !root.empty();
}

void Report(const CipherOptions& options, const char* verb, std::size_t bytes) {
  if (options.out == "-") return;  // the output itself is on standard output
  PrintField(verb, fmt::format("{} ({} bytes)", options.out, bytes), Tone::kGood);
}

void Encipher(const CipherOptions& options) {
  const std::string plain = ReadInput(options.in);
  // The plain text is checked before enciphering, so a file the kernel would not accept is refused
  // unless raw is set.
  if (!options.raw && !IsKernelJson(plain)) {
    throw std::runtime_error(
        fmt::format("{} is not a non-empty JSON object or array; use --raw to encipher it anyway",
                    options.in == "-" ? "the input" : options.in));
  }
  // The trailing line end matches the files the kernel writes; the decoder skips it.
  const std::string enciphered = vanto::Encipher(plain, options.key) + "\n";
  WriteOutput(options.out, enciphered);
  // The reported size includes the appended line end.
  Report(options, "enciphered", enciphered.size());
}

void Decipher(const CipherOptions& options) {
  const std::string plain = vanto::Decipher(ReadInput(options.in), options.key);
  // The check runs after deciphering, so a wrong key shows up as unparseable text, and nothing is
  // written when the check fails.
  if (!options.raw && !IsKernelJson(plain)) {
    throw std::runtime_error(
        "the deciphered text is not a non-empty JSON object or array (wrong key, or not an "
        "enciphered file); use --raw to write it anyway");
  }
  WriteOutput(options.out, plain);
  Report(options, "deciphered", plain.size());
}

// Builds the template from kConfigSections in table order, listing every kConfigEntries entry
// whose section matches, in entry order. Integer defaults are written as they stand and all others
// as JSON strings. A comma and line break come before each section and key except the first, and a
// section without entries prints as an empty object.
std::string TemplateText() {
  // The leading // lines make this JSON with comments, which IsKernelJson accepts because it
  // allows comments.
  std::string text =
      "// opensdk.txt of VantoKernel: every section and key with its built-in default.\n"
      "// Keep only what you change (a missing key keeps its default, a value of the wrong\n"
      "// type is ignored), then encipher it into the base directory:\n"
      "//   vantoctl config encipher --in opensdk.json --out <base>/opensdk.txt\n"
      "{\n";
  bool first_section = true;
  for (const char* section : vanto::kConfigSections) {
    text += fmt::format("{}\t\"{}\": {{\n", first_section ? "" : ",\n", section);
    first_section = false;
    bool first_key = true;
    for (const vanto::ConfigEntry& entry : vanto::kConfigEntries) {
      if (std::string_view(entry.section) != section) continue;
      const std::string value = entry.type == vanto::ConfigValueType::kInteger
                                    ? std::string(entry.default_value)
                                    : Json::valueToQuotedString(entry.default_value);
      text += fmt::format("{}\t\t\"{}\": {}", first_key ? "" : ",\n", entry.name, value);
      first_key = false;
    }
    text += "\n\t}";
  }
  text += "\n}\n";
  return text;
}

// The options live in a shared_ptr because the option variables are bound by reference and the
// callback runs after this function returns; the callback holds its own copy of the pointer.
void AddCipherCommand(CLI::App& parent, const char* name, const char* description,
                      void (*run)(const CipherOptions&)) {
  auto* cmd = parent.add_subcommand(name, description);
  auto options = std::make_shared<CipherOptions>();
  cmd->add_option("--in", options->in, "Input file, '-' for standard input")->capture_default_str();
  cmd->add_option("--out", options->out, "Output file, '-' for standard output")
      ->capture_default_str();
  cmd->add_option("--key", options->key, "Cipher key (default: the key this build was made with)");
  cmd->add_flag("--raw", options->raw, "Accept text that is not a JSON object or array");
  cmd->callback([options, run] {
    // An empty key is refused before run, whether it came from --key or the build default.
    if (options->key.empty()) throw std::runtime_error("the key must not be empty");
    run(*options);
  });
}

}  // namespace

void AddConfigCommand(CLI::App& app, CommonOptions& /*common*/) {
  auto* config = app.add_subcommand(
      "config", "Encipher and decipher the kernel's files (opensdk.txt, the URL file, settings)");
  // Exactly one of encipher, decipher or template must follow config.
  config->require_subcommand(1);
  AddCipherCommand(*config, "encipher", "Encipher a plain JSON file as the kernel reads it",
                   &Encipher);
  AddCipherCommand(*config, "decipher", "Decipher a file the kernel reads or wrote", &Decipher);
  auto* tmpl = config->add_subcommand(
      "template", "Print opensdk.txt as commented plain JSON with every key and its default");
  tmpl->callback([] { fmt::print("{}", TemplateText()); });
}

}  // namespace vantoctl
