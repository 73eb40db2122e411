/*
 * Parses, reads and writes the kernel's JSON files and reads their members with type checks.
 * ReadJsonFile loads the bytes, deciphers them when given a key and hands the text to
 * ParseJsonText; WriteJsonFile renders, enciphers and replaces the file atomically. Each typed
 * getter goes through FindMember, so all of them share one rule for whether a member is present.
 */
#include "common/json_file.h"

#include <memory>

#include "common/crypto.h"
#include "common/file_util.h"

namespace vanto {

bool ParseJsonText(std::string_view text, Json::Value& out) {
  // Resetting first leaves |out| null on every failure path below.
  out = Json::Value();
  // EF BB BF is the UTF-8 byte-order mark.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    text.remove_prefix(3);
  }
  // Bytes after the first NUL never reach the parser.
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return false;
  } catch (const std::exception&) {
    return false;  // the reader throws past its nesting limit
  }
  // Valid JSON such as a bare number or an empty {} is still rejected here.
  if (!(root.isObject() || root.isArray()) || root.empty()) return false;
  out = std::move(root);
  return true;
}

bool ReadJsonFile(const std::string& path, Json::Value& out, std::string_view key) {
  out = Json::Value();
  std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes) return false;
  // A failed Decipher yields empty text, which ParseJsonText rejects, so the read returns false.
  if (!key.empty()) *bytes = Decipher(*bytes, key);
  return ParseJsonText(*bytes, out);
}

bool WriteJsonFile(const std::string& path, const Json::Value& value, std::string_view key) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "\t";
  builder["emitUTF8"] = true;
  std::string text = Json::writeString(builder, value);
  if (!key.empty()) {
    text = Encipher(text, key);
    if (text.empty()) return false;  // no cipher (the process is ending): keep the file
  }
  // The line end follows the Base64 text in an enciphered file; Base64Decode skips white space, so
  // reading it back is unaffected.
  text.push_back('\n');
  return ReplaceFileAtomically(path, text);
}

std::string ToCompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

const Json::Value* FindMember(const Json::Value& object, const char* name) {
  if (!object.isObject() || name == nullptr) return nullptr;
  const Json::Value* member = object.find(name, name + std::char_traits<char>::length(name));
  if (member == nullptr || member->isNull()) return nullptr;
  // Empty arrays and objects count as absent, so GetObject and GetArray never return an empty one.
  if ((member->isArray() || member->isObject()) && member->empty()) return nullptr;
  return member;
}

std::optional<std::string> GetString(const Json::Value& object, const char* name) {
  const Json::Value* m = FindMember(object, name);
  if (m != nullptr && m->isString()) return m->asString();
  // An empty string is present: FindMember does not drop it.
  return std::nullopt;
}

std::optional<int> GetInt(const Json::Value& object, const char* name) {
  const Json::Value* m = FindMember(object, name);
  // isInt requires the value to fit an int: 3000000000 gives nothing here but is returned by
  // GetInt64.
  if (m != nullptr && m->isInt()) return m->asInt();
  return std::nullopt;
}

std::optional<long long> GetInt64(const Json::Value& object, const char* name) {
  const Json::Value* m = FindMember(object, name);
  if (m != nullptr && m->isInt64()) return m->asInt64();
  return std::nullopt;
}

std::optional<bool> GetBool(const Json::Value& object, const char* name) {
  const Json::Value* m = FindMember(object, name);
  if (m != nullptr && m->isBool()) return m->asBool();
  return std::nullopt;
}

std::optional<double> GetDouble(const Json::Value& object, const char* name) {
  const Json::Value* m = FindMember(object, name);
  // Integers pass isNumeric too and are returned converted to double.
  if (m != nullptr && m->isNumeric()) return m->asDouble();
  return std::nullopt;
}

const Json::Value* GetObject(const Json::Value& object, const char* name) {
  const Json::Value* m = FindMember(object, name);
  return m != nullptr && m->isObject() ? m : nullptr;
}

const Json::Value* GetArray(const Json::Value& object, const char* name) {
  const Json::Value* m = FindMember(object, name);
  return m != nullptr && m->isArray() ? m : nullptr;
}

}  // namespace vanto
