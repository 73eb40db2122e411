// Typed reads of the members of a service answer, shared by the answer parsers. A member
// that is missing, null or of another type is absent: a Read* call then leaves its field
// as it was.
#ifndef VANTO_DATA_ANSWER_FIELDS_H_
#define VANTO_DATA_ANSWER_FIELDS_H_

#include <json/json.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"

namespace vanto::DataCenter {

// The member |name| of |object|, or null (also for a non-object or a null member).
inline const Json::Value* Member(const Json::Value& object, std::string_view name) {
  if (!object.isObject()) return nullptr;
  const Json::Value* member = object.find(name.data(), name.data() + name.size());
  return member != nullptr && !member->isNull() ? member : nullptr;
}

// An array member, or null.
inline const Json::Value* ArrayMember(const Json::Value& object, std::string_view name) {
  const Json::Value* member = Member(object, name);
  return member != nullptr && member->isArray() ? member : nullptr;
}

// The bytes of a string member, without copying them out of the tree.
inline std::optional<std::string_view> StringBytes(const Json::Value& object,
                                                   std::string_view name) {
  const Json::Value* member = Member(object, name);
  if (member == nullptr || !member->isString()) return std::nullopt;
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!member->getString(&begin, &end)) return std::string_view();
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

// Sets |field| from a string member cut to |limit| bytes (at a character boundary).
inline void ReadText(const Json::Value& object, std::string_view name, std::size_t limit,
                     std::u16string& field) {
  if (std::optional<std::string_view> bytes = StringBytes(object, name)) {
    field = Utf8ToUtf16(CutUtf8(*bytes, limit));
  }
}

}  // namespace vanto::DataCenter

#endif  // VANTO_DATA_ANSWER_FIELDS_H_
