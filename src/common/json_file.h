// JSON files of the kernel: the shared reader and writer (optionally enciphered with the
// files' cipher), and type-checked member access.
#ifndef VANTO_COMMON_JSON_FILE_H_
#define VANTO_COMMON_JSON_FILE_H_

#include <json/json.h>

#include <optional>
#include <string>
#include <string_view>

namespace vanto {

// Reads |path| into |out|: deciphered first when |key| is not empty, a UTF-8 byte-order
// mark dropped, cut at the first NUL, parsed with comments allowed. True only for a
// non-empty object or array; otherwise |out| becomes null.
bool ReadJsonFile(const std::string& path, Json::Value& out, std::string_view key = {});
// The same for text already in memory (after any deciphering).
bool ParseJsonText(std::string_view text, Json::Value& out);

// Renders |value| styled, enciphers it when |key| is not empty, appends a line end and
// replaces |path| atomically (creating missing folders). False on failure, with the
// old file intact.
bool WriteJsonFile(const std::string& path, const Json::Value& value, std::string_view key = {});

// Compact one-line rendering, for request bodies and logs.
std::string ToCompactJson(const Json::Value& value);

// Member access with type checks. A member counts as present when it exists, is not
// null and is not an empty array or object; the typed getters then also require the
// type. |object| may be of any type (a non-object has no members).
const Json::Value* FindMember(const Json::Value& object, const char* name);
std::optional<std::string> GetString(const Json::Value& object, const char* name);
std::optional<int> GetInt(const Json::Value& object, const char* name);
std::optional<long long> GetInt64(const Json::Value& object, const char* name);
std::optional<bool> GetBool(const Json::Value& object, const char* name);
std::optional<double> GetDouble(const Json::Value& object, const char* name);
// The member when it is a non-empty object / array.
const Json::Value* GetObject(const Json::Value& object, const char* name);
const Json::Value* GetArray(const Json::Value& object, const char* name);

}  // namespace vanto

#endif  // VANTO_COMMON_JSON_FILE_H_
