/*
 * Keeps per-game launch paths, a selected platform, setting switches and saved values in one JSON
 * file, keyed first by the game id as decimal text. Getters parse the whole file on each call
 * without taking the mutex, and walk the nested levels with ChildObject, so a missing or
 * non-object level gives nullopt or an empty result. Setters go through Update: under the mutex it
 * reads the root, runs a lambda that forces each level into an object with EnsureObject, then
 * writes the whole file back. A member of the wrong type on that path is replaced by an empty
 * object, and what it held is lost.
 */
#include "data/game_local_settings.h"

#include <algorithm>
#include <cstdlib>

#include "common/app_paths.h"
#include "common/json_file.h"
#include "common/text.h"

namespace vanto::DataCenter {
namespace {

constexpr const char* kFile = "temp/gameconfig.json";
constexpr const char* kLocals = "locals";
constexpr const char* kStartupPath = "startuppath";
constexpr const char* kSelect = "select";
constexpr const char* kSetting = "setting";
constexpr const char* kEnable = "enable";
constexpr const char* kValue = "value";

// Member names are the decimal text of an id, for example 361 gives "361".
std::string Key(uint32_t number) { return std::to_string(number); }

// The member |name| of |object| when it is an object; null otherwise.
const Json::Value* ChildObject(const Json::Value* object, const std::string& name) {
  // A null input passes straight through, so calls chain: the lookup of "locals" yields null when
  // the game member is missing as well.
  if (object == nullptr) return nullptr;
  return GetObject(*object, name.c_str());
}

// The member |name| of |object|, made an object when it is anything else.
Json::Value& EnsureObject(Json::Value& object, const std::string& name) {
  Json::Value& child = object[name];
  // This overwrites any non-object value; for example, "locals": 5 becomes {} and the 5 is gone.
  if (!child.isObject()) child = Json::Value(Json::objectValue);
  return child;
}

// A member name that is a plain decimal number fitting 32 bits.
std::optional<uint32_t> ParseId(const std::string& name) {
  // Ten digits is the length of UINT32_MAX (4294967295). Leading zeros pass, so "007" gives 7.
  // "4294967296" passes this check but is refused by the range check below.
  if (name.empty() || name.size() > 10) return std::nullopt;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // With at most ten digits strtoull cannot overflow, so only the UINT32_MAX comparison is needed.
  const unsigned long long value = std::strtoull(name.c_str(), nullptr, 10);
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// "enable" as on/off: an integral number or boolean, or a decimal text.
std::optional<bool> ReadSwitch(const Json::Value& value) {
  if (value.isBool()) return value.asBool();
  // Any non-zero number counts as on, 0.5 included.
  if (value.isNumeric()) return value.asDouble() != 0.0;
  if (value.isString()) {
    const std::string text = value.asString();
    if (text.empty()) return std::nullopt;
    // One leading minus is allowed: "-0" is off and "007" is on. An empty text, "-" alone, "+1" or
    // "1.0" give nullopt.
    std::size_t at = text[0] == '-' ? 1 : 0;
    if (at == text.size()) return std::nullopt;
    bool non_zero = false;
    for (; at < text.size(); ++at) {
      if (text[at] < '0' || text[at] > '9') return std::nullopt;
      non_zero = non_zero || text[at] != '0';
    }
    return non_zero;
  }
  return std::nullopt;
}

}  // namespace

std::string CGameLocalSettings::FilePath() const { return AppPaths::Get().Under(kFile); }

Json::Value CGameLocalSettings::ReadRoot() const {
  Json::Value root;
  // A file that holds an array or a scalar reads as an empty object, so the next Update writes an
  // object over it.
  if (!ReadJsonFile(FilePath(), root) || !root.isObject()) root = Json::Value(Json::objectValue);
  return root;
}

bool CGameLocalSettings::Update(const std::function<void(Json::Value& root)>& change) {
  // Only setters take this lock; getters read the file without it.
  std::lock_guard<std::mutex> lock(mutex_);
  Json::Value root = ReadRoot();
  change(root);
  // The file is rewritten even when the lambda changed nothing.
  return WriteJsonFile(FilePath(), root);
}

std::map<uint32_t, std::u16string> CGameLocalSettings::StartupPaths(uint32_t game_id) const {
  std::map<uint32_t, std::u16string> paths;
  const Json::Value root = ReadRoot();
  const Json::Value* locals = ChildObject(ChildObject(&root, Key(game_id)), kLocals);
  const Json::Value* startup = ChildObject(locals, kStartupPath);
  if (startup == nullptr) return paths;
  for (const std::string& name : startup->getMemberNames()) {
    const std::optional<uint32_t> platform = ParseId(name);
    const Json::Value& path = (*startup)[name];
    // Names such as "7" and "07" both map to platform 7, and whichever comes later in member order
    // overwrites the other.
    if (platform && path.isString()) paths[*platform] = Utf8ToUtf16(path.asString());
  }
  return paths;
}

std::optional<std::u16string> CGameLocalSettings::StartupPath(uint32_t game_id,
                                                              uint32_t platform_id) const {
  const Json::Value root = ReadRoot();
  const Json::Value* locals = ChildObject(ChildObject(&root, Key(game_id)), kLocals);
  const Json::Value* startup = ChildObject(locals, kStartupPath);
  if (startup == nullptr) return std::nullopt;
  // This looks up the exact name Key(platform_id), so a member named "07" is not found for
  // platform 7, although StartupPaths would list it.
  const std::optional<std::string> path = GetString(*startup, Key(platform_id).c_str());
  if (!path) return std::nullopt;
  return Utf8ToUtf16(*path);
}

bool CGameLocalSettings::SetStartupPath(uint32_t game_id, uint32_t platform_id,
                                        const std::u16string& path) {
  const std::string text = Utf16ToUtf8(path);
  return Update([&](Json::Value& root) {
    Json::Value& locals = EnsureObject(EnsureObject(root, Key(game_id)), kLocals);
    EnsureObject(locals, kStartupPath)[Key(platform_id)] = text;
  });
}

std::optional<uint32_t> CGameLocalSettings::SelectedPlatform(uint32_t game_id) const {
  const Json::Value root = ReadRoot();
  const Json::Value* locals = ChildObject(ChildObject(&root, Key(game_id)), kLocals);
  if (locals == nullptr) return std::nullopt;
  const Json::Value* select = FindMember(*locals, kSelect);
  // A text such as "3" or a negative number gives nullopt rather than a platform.
  if (select == nullptr || !select->isUInt()) return std::nullopt;
  return select->asUInt();
}

bool CGameLocalSettings::SetSelectedPlatform(uint32_t game_id, uint32_t platform_id) {
  return Update([&](Json::Value& root) {
    EnsureObject(EnsureObject(root, Key(game_id)), kLocals)[kSelect] = platform_id;
  });
}

std::optional<bool> CGameLocalSettings::SettingEnabled(uint32_t game_id, uint32_t type) const {
  const Json::Value root = ReadRoot();
  const Json::Value* setting = ChildObject(ChildObject(&root, Key(game_id)), kSetting);
  const Json::Value* entry = ChildObject(setting, Key(type));
  if (entry == nullptr) return std::nullopt;
  const Json::Value* enable = FindMember(*entry, kEnable);
  if (enable == nullptr) return std::nullopt;
  return ReadSwitch(*enable);
}

bool CGameLocalSettings::SetSettingEnabled(uint32_t game_id, uint32_t type, bool enabled) {
  return Update([&](Json::Value& root) {
    Json::Value& setting = EnsureObject(EnsureObject(root, Key(game_id)), kSetting);
    // Stored as the number 1 or 0, not as a JSON boolean.
    EnsureObject(setting, Key(type))[kEnable] = enabled ? 1 : 0;
  });
}

std::optional<std::string> CGameLocalSettings::SavedValue(uint32_t game_id, uint32_t type) const {
  const Json::Value root = ReadRoot();
  const Json::Value* setting = ChildObject(ChildObject(&root, Key(game_id)), kSetting);
  const Json::Value* entry = ChildObject(setting, Key(type));
  if (entry == nullptr) return std::nullopt;
  return GetString(*entry, kValue);
}

bool CGameLocalSettings::SetSavedValue(uint32_t game_id, uint32_t type, const std::string& value) {
  return Update([&](Json::Value& root) {
    Json::Value& setting = EnsureObject(EnsureObject(root, Key(game_id)), kSetting);
    EnsureObject(setting, Key(type))[kValue] = value;
  });
}

// Returns true whenever the file was written, even if there was no value to remove.
bool CGameLocalSettings::ClearSavedValue(uint32_t game_id, uint32_t type) {
  const std::string game = Key(game_id);
  const std::string name = Key(type);
  return Update([&](Json::Value& root) {
    // Walks only members that exist, so that nothing new appears in the file.
    if (!root.isMember(game) || !root[game].isObject()) return;
    Json::Value& setting = root[game];
    if (!setting.isMember(kSetting) || !setting[kSetting].isObject()) return;
    Json::Value& types = setting[kSetting];
    // Only "value" is removed and "enable" stays, so an empty {} entry can remain for that type.
    if (types.isMember(name) && types[name].isObject()) types[name].removeMember(kValue);
  });
}

std::vector<uint32_t> CGameLocalSettings::TypesWithSavedValue(uint32_t game_id) const {
  std::vector<uint32_t> types;
  const Json::Value root = ReadRoot();
  const Json::Value* setting = ChildObject(ChildObject(&root, Key(game_id)), kSetting);
  if (setting == nullptr) return types;
  for (const std::string& name : setting->getMemberNames()) {  // sorted by name
    const std::optional<uint32_t> type = ParseId(name);
    if (type && GetString((*setting)[name], kValue)) types.push_back(*type);
  }
  // Member names sort as text, so "10" comes before "9"; this sort makes the ids ascending by
  // number.
  std::sort(types.begin(), types.end());
  return types;
}

}  // namespace vanto::DataCenter
