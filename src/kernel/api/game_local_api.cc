// Per-game local state exports: launch paths, game settings and the last acceleration.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "data/game_data.h"
#include "data/game_local_settings.h"
#include "kernel/api/conventions.h"
#include "kernel/game_setting_worker.h"
#include "vanto/vanto_kernel.h"

using vanto::CopyArg;
using vanto::GameSettingWorker;
using vanto::Utf16ToUtf8;
using vanto::api::CopyList;
using vanto::api::Guard;
using vanto::api::GuardVoid;
using vanto::DataCenter::CGameData;
using vanto::DataCenter::CGameLocalSettings;
using vanto::DataCenter::GameSetting;
using vanto::DataCenter::GameSnapshot;
using vanto::DataCenter::LastAccelRecord;
using vanto::DataCenter::StartUrlGroup;

namespace {

// Key arguments arrive as int; a negative one names nothing.
std::optional<uint32_t> Id(int value) {
  // Every export in this file ignores, or fails on, a negative game, platform or setting id.
  if (value < 0) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// The launch chosen for a game (see Vanto_GetGameStartupPath_V2).
struct Launch {
  uint32_t platform_id = 0;
  std::u16string path;
  std::u16string run_param;
};

// The platform is chosen first: the stored selection, else the first catalogue start entry, else
// the lowest platform id with a non-empty user path. The path is then the user's path for that
// platform when non-empty, else the catalogue entry's startup; run_param comes only from the
// catalogue. Example: no selection, catalogue entries for platform 3 only, user paths {1: "a"}
// gives platform 3 and the catalogue startup for 3.
std::optional<Launch> ChooseLaunch(uint32_t game_id) {
  const CGameLocalSettings& local = CGameLocalSettings::Get();
  const std::map<uint32_t, std::u16string> user_paths = local.StartupPaths(game_id);
  const GameSnapshot game = CGameData::Get().Find(game_id);
  // Gives the reference something to bind to when the game is not in the catalogue; it lives for
  // the whole function.
  const std::vector<StartUrlGroup> no_entries;
  const std::vector<StartUrlGroup>& entries = game ? game->start_url_groups : no_entries;

  std::optional<uint32_t> platform = local.SelectedPlatform(game_id);
  if (!platform && !entries.empty()) platform = entries.front().platform_id;
  if (!platform) {
    for (const auto& [id, path] : user_paths) {  // ascending platform id
      if (!path.empty()) {
        platform = id;
        break;
      }
    }
  }
  if (!platform) return std::nullopt;

  Launch launch;
  launch.platform_id = *platform;
  const StartUrlGroup* entry = nullptr;
  for (const StartUrlGroup& candidate : entries) {
    if (candidate.platform_id == *platform) {
      entry = &candidate;
      break;
    }
  }
  const auto user_path = user_paths.find(*platform);
  if (user_path != user_paths.end() && !user_path->second.empty()) {
    launch.path = user_path->second;
  } else if (entry != nullptr) {
    launch.path = entry->startup;
  }
  if (entry != nullptr) launch.run_param = entry->run_param;
  // A chosen platform with neither a user path nor a catalogue startup yields no launch.
  if (launch.path.empty()) return std::nullopt;
  return launch;
}

// A null buffer counts as fitting, since nothing will be written to it; otherwise room for the
// terminator is needed, so a 10-unit text needs a capacity of at least 11.
bool Fits(const std::u16string& text, const VantoChar* buffer, unsigned capacity) {
  return buffer == nullptr || capacity > text.size();
}

// Called only after Fits has passed for the same buffer, so the copy and its terminator stay in
// bounds.
void CopyWhole(const std::u16string& text, VantoChar* buffer) {
  if (buffer == nullptr) return;
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
}

// |text| cut to |capacity| - 1 units and terminated; nothing for a null buffer or 0.
void CopyCut(const std::u16string& text, VantoChar* buffer, uint32_t capacity) {
  if (buffer == nullptr || capacity == 0) return;
  const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  text.copy(buffer, n);
  buffer[n] = 0;
}

template <typename T>
void Put(T* out, T value) {
  if (out != nullptr) *out = value;
}

}  // namespace

extern "C" {

VANTO_API void Vanto_SetGameStartupPath(int gameId, int platformId, const VantoChar* path) {
  GuardVoid("Vanto_SetGameStartupPath", [&] {
    const std::u16string text = CopyArg(path);
    const auto game = Id(gameId);
    const auto platform = Id(platformId);
    if (game && platform) CGameLocalSettings::Get().SetStartupPath(*game, *platform, text);
  });
}

VANTO_API void Vanto_SetGameStartupPathSelectPlatID(int gameId, int platformId) {
  GuardVoid("Vanto_SetGameStartupPathSelectPlatID", [&] {
    const auto game = Id(gameId);
    const auto platform = Id(platformId);
    if (game && platform) CGameLocalSettings::Get().SetSelectedPlatform(*game, *platform);
  });
}

VANTO_API int Vanto_GetGameStartupPathSelectPlatID(int gameId) {
  return Guard("Vanto_GetGameStartupPathSelectPlatID", 0, [&] {
    const auto game = Id(gameId);
    if (!game) return 0;
    const std::optional<uint32_t> platform = CGameLocalSettings::Get().SelectedPlatform(*game);
    // A stored platform above INT32_MAX returns 0, the same as having none selected.
    return platform && *platform <= INT32_MAX ? static_cast<int>(*platform) : 0;
  });
}

VANTO_API bool Vanto_GetGameStartupPath_V2(int gameId, int* platformId, VantoChar* path,
                                           unsigned pathCapacity, VantoChar* runParam,
                                           unsigned runParamCapacity) {
  return Guard("Vanto_GetGameStartupPath_V2", false, [&] {
    const auto game = Id(gameId);
    if (!game) return false;
    const std::optional<Launch> launch = ChooseLaunch(*game);
    // All or nothing: unless both texts fit, the export writes no output at all and returns false.
    if (!launch || !Fits(launch->path, path, pathCapacity) ||
        !Fits(launch->run_param, runParam, runParamCapacity)) {
      return false;
    }
    Put(platformId, static_cast<int>(launch->platform_id));
    CopyWhole(launch->path, path);
    CopyWhole(launch->run_param, runParam);
    return true;
  });
}

VANTO_API bool Vanto_GetGameSettingDataList(int gameId, GameSettingData* items, unsigned* count) {
  return Guard("Vanto_GetGameSettingDataList", false, [&] {
    const auto game = Id(gameId);
    const std::vector<GameSetting> settings =
        game ? CGameData::Get().GameSettings(*game) : std::vector<GameSetting>();
    return CopyList(settings, items, count, [](GameSettingData& item, const GameSetting& s) {
      item.gameId = s.game_id;
      item.type = s.type;
      CopyField(item.name, s.name);
      CopyField(item.value, s.value);
      item.enabled = s.enabled ? 1 : 0;
    });
  });
}

VANTO_API bool Vanto_GetGameLocalSetting(int gameId, int settingType, bool* enabled) {
  return Guard("Vanto_GetGameLocalSetting", false, [&] {
    const auto game = Id(gameId);
    const auto type = Id(settingType);
    if (enabled == nullptr || !game || !type) return false;
    const std::optional<bool> value = CGameLocalSettings::Get().SettingEnabled(*game, *type);
    // No stored value leaves *enabled unchanged and returns false.
    if (!value) return false;
    *enabled = *value;
    return true;
  });
}

VANTO_API void Vanto_SetGameLocalSetting(int gameId, int settingType, bool enabled) {
  GuardVoid("Vanto_SetGameLocalSetting", [&] {
    const auto game = Id(gameId);
    const auto type = Id(settingType);
    if (game && type) CGameLocalSettings::Get().SetSettingEnabled(*game, *type, enabled);
  });
}

VANTO_API bool Vanto_ExecGameSetting(int gameId, int settingType, const VantoChar* text) {
  return Guard("Vanto_ExecGameSetting", false, [&] {
    // An empty argument falls back to the catalogue's listed value for that game and type; when
    // both are empty the worker is never called.
    std::string value = Utf16ToUtf8(CopyArg(text));
    const auto game = Id(gameId);
    const auto type = Id(settingType);
    if (!game || !type) return false;
    if (value.empty()) {
      const std::optional<GameSetting> listed = CGameData::Get().FindGameSetting(*game, *type);
      if (listed) value = Utf16ToUtf8(listed->value);
    }
    if (value.empty()) return false;
    return GameSettingWorker::Get().Exec(*game, *type, std::move(value));
  });
}

VANTO_API bool Vanto_RestoreGameSetting(int gameId) {
  return Guard("Vanto_RestoreGameSetting", false, [&] {
    const auto game = Id(gameId);
    // The worker is reached only for a non-negative id.
    return game && GameSettingWorker::Get().Restore(*game);
  });
}

VANTO_API bool Vanto_GetGameLastAccelInfoEx(int gameId, uint32_t* areaId, VantoChar* areaName,
                                            uint32_t areaNameCapacity, VantoChar* serverName,
                                            uint32_t serverNameCapacity, uint32_t* nodeId,
                                            uint8_t* automaticNode, uint32_t* mode,
                                            uint64_t* lastTime, uint64_t* lastSeconds,
                                            uint64_t* totalSeconds) {
  return Guard("Vanto_GetGameLastAccelInfoEx", false, [&] {
    const auto game = Id(gameId);
    if (!game) return false;
    const std::optional<LastAccelRecord> record = CGameData::Get().LastAccel(*game);
    if (!record) return false;
    Put(areaId, record->area_id);
    // Unlike Vanto_GetGameStartupPath_V2, these names are cut to fit rather than refused, and the
    // export still returns true.
    CopyCut(record->area_name, areaName, areaNameCapacity);
    CopyCut(record->server_name, serverName, serverNameCapacity);
    Put(nodeId, record->node_id);
    // A node_mode of 0 is reported as an automatic node (1); any other mode is reported as 0.
    Put(automaticNode, static_cast<uint8_t>(record->node_mode == 0 ? 1 : 0));
    Put(mode, record->accel_mode);
    Put(lastTime, record->last_time);
    Put(lastSeconds, record->last_seconds);
    Put(totalSeconds, record->total_seconds);
    return true;
  });
}

}  // extern "C"
