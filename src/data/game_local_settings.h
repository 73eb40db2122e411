// The user's own per-game choices, kept in temp/gameconfig.json (plain JSON, member
// names are decimal game ids):
//
//   "<game>": { "locals":  { "startuppath": { "<platform>": "<launch path>" },
//                            "select": <platform> },
//               "setting": { "<type>": { "enable": <0 or 1>,
//                                        "value": "<what the setting replaced>" } } }
//
// Every read parses the whole file; every write reads it, changes one member and
// writes the whole file back. A missing or unreadable file reads as empty.
#ifndef VANTO_DATA_GAME_LOCAL_SETTINGS_H_
#define VANTO_DATA_GAME_LOCAL_SETTINGS_H_

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/singleton.h"

namespace vanto::DataCenter {

class CGameLocalSettings {
 public:
  // temp/gameconfig.json under the base directory.
  std::string FilePath() const;

  // ---- "locals"
  // The launch paths the user chose, by platform id (members that are not decimal
  // numbers or not strings are skipped).
  std::map<uint32_t, std::u16string> StartupPaths(uint32_t game_id) const;
  std::optional<std::u16string> StartupPath(uint32_t game_id, uint32_t platform_id) const;
  bool SetStartupPath(uint32_t game_id, uint32_t platform_id, const std::u16string& path);
  std::optional<uint32_t> SelectedPlatform(uint32_t game_id) const;
  bool SetSelectedPlatform(uint32_t game_id, uint32_t platform_id);

  // ---- "setting"
  // The user's on/off choice. Written as a number; read from a number, a boolean or a
  // decimal text (older files hold text), non-zero meaning on.
  std::optional<bool> SettingEnabled(uint32_t game_id, uint32_t type) const;
  bool SetSettingEnabled(uint32_t game_id, uint32_t type, bool enabled);

  // What a setting replaced, saved before it was applied (UTF-8).
  std::optional<std::string> SavedValue(uint32_t game_id, uint32_t type) const;
  bool SetSavedValue(uint32_t game_id, uint32_t type, const std::string& value);
  // Removes the saved value once it has been put back; true when the file was written.
  bool ClearSavedValue(uint32_t game_id, uint32_t type);
  // The setting types of the game that have a saved value, ascending.
  std::vector<uint32_t> TypesWithSavedValue(uint32_t game_id) const;

  static CGameLocalSettings& Get() { return TSingleton<CGameLocalSettings>::Instance(); }

 private:
  // The whole file as an object (empty when missing or unreadable).
  Json::Value ReadRoot() const;
  // Read, change, write back, one writer at a time. False when the file could not be
  // written; the change is then lost (the file stays as it was).
  bool Update(const std::function<void(Json::Value& root)>& change);

  // Serialises read-modify-write so that two setters never drop each other's change.
  mutable std::mutex mutex_;
};

}  // namespace vanto::DataCenter

#endif  // VANTO_DATA_GAME_LOCAL_SETTINGS_H_
