/*
 * Keeps each game's last acceleration choice (area, server, node, modes and times) in the game
 * file as a "Game" array of objects. Load first copies that array out of the older enciphered
 * cache when the game file does not exist yet, then parses the file and replaces the records held
 * by CGameData. Save stores one record in CGameData and rewrites the file's "Game" member from all
 * records, keeping the file's other members. Both hold mutex_, so a Load and a Save of this store
 * do not interleave their file reads and writes.
 */
#include "data/last_accel.h"

#include <map>
#include <string>

#include "common/app_paths.h"
#include "common/file_util.h"
#include "common/json_file.h"
#include "common/text.h"
#include "vanto_secrets.h"

namespace vanto::DataCenter {
namespace {

constexpr const char* kGame = "Game";
// The older client cache that also carried the "Game" array (enciphered with the
// configuration key, as the settings migration reads it).
constexpr const char* kOlderFile = "config/cache.json";

uint32_t U32(const Json::Value& object, const char* name) {
  const Json::Value* member = FindMember(object, name);
  // Missing members and values that do not fit an unsigned 32-bit integer, such as negatives or
  // strings, read 0.
  return member != nullptr && member->isUInt() ? member->asUInt() : 0;
}

uint64_t U64(const Json::Value& object, const char* name) {
  const Json::Value* member = FindMember(object, name);
  return member != nullptr && member->isUInt64() ? member->asUInt64() : 0;
}

std::u16string Text(const Json::Value& object, const char* name) {
  const std::optional<std::string> text = GetString(object, name);
  // Empty text when GetString yields nothing for the member.
  return text ? Utf8ToUtf16(*text) : std::u16string();
}

// The migration copies the records only: the rest of the client cache holds the
// session credentials and the cafe record, which sign-out clears there and which must
// not outlive it in a second file.
void MigrateFromOlderCache(const std::string& game_file) {
  // Runs only while the game file is absent, so an existing game file is never replaced by the
  // older data.
  if (FileExists(game_file)) return;
  Json::Value older;
  if (!ReadJsonFile(AppPaths::Get().Under(kOlderFile), older, secrets::kConfigKey)) return;
  const Json::Value* records = GetArray(older, kGame);
  // An older cache without a "Game" array migrates nothing.
  if (records == nullptr) return;
  Json::Value root(Json::objectValue);
  root[kGame] = *records;
  WriteJsonFile(game_file, root);
}

}  // namespace

std::vector<LastAccelRecord> CLastAccelStore::ParseRecords(const Json::Value& root) {
  // Keyed by game id: a repeated id keeps its last element, and records come out in ascending id
  // order; ids 7, 3, 7 give two records, 3 and then the second 7.
  std::map<uint32_t, LastAccelRecord> by_id;
  const Json::Value* games = GetArray(root, kGame);
  if (games == nullptr) return {};
  for (const Json::Value& element : *games) {
    if (!element.isObject()) continue;
    LastAccelRecord record;
    // A missing or non-unsigned "Id" reads 0, so all such elements collapse into one record under
    // id 0.
    record.game_id = U32(element, "Id");
    record.area_id = U32(element, "LastAreaID");
    record.area_name = Text(element, "LastAreaName");
    record.server_name = Text(element, "LastServerID");
    record.node_mode = U32(element, "LastNodeMode");
    record.node_id = U32(element, "LastNodeID");
    record.accel_mode = U32(element, "LastAccelMode");
    record.last_time = U64(element, "LastAccelTime");
    record.last_seconds = U64(element, "LastAccelSecond");
    record.total_seconds = U64(element, "TotalAccelSecond");
    by_id[record.game_id] = std::move(record);
  }
  std::vector<LastAccelRecord> records;
  records.reserve(by_id.size());
  for (auto& entry : by_id) records.push_back(std::move(entry.second));
  return records;
}

Json::Value CLastAccelStore::RenderRecords(const std::vector<LastAccelRecord>& records) {
  Json::Value games(Json::arrayValue);
  for (const LastAccelRecord& record : records) {
    Json::Value element(Json::objectValue);
    // The keys match those ParseRecords reads, so a rendered array parses back to records with the
    // same fields.
    element["Id"] = record.game_id;
    element["LastAreaID"] = record.area_id;
    element["LastAreaName"] = Utf16ToUtf8(record.area_name);
    element["LastServerID"] = Utf16ToUtf8(record.server_name);
    element["LastNodeMode"] = record.node_mode;
    element["LastNodeID"] = record.node_id;
    element["LastAccelMode"] = record.accel_mode;
    // Json::UInt64 selects the 64-bit unsigned constructor for the time and second counts.
    element["LastAccelTime"] = Json::UInt64(record.last_time);
    element["LastAccelSecond"] = Json::UInt64(record.last_seconds);
    element["TotalAccelSecond"] = Json::UInt64(record.total_seconds);
    games.append(std::move(element));
  }
  return games;
}

void CLastAccelStore::Load() {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string path = CGameData::Get().GameFilePath();
  // Migration happens before the read, so the first Load with a new game file already sees the
  // copied records.
  MigrateFromOlderCache(path);
  Json::Value root;
  // The read result is not checked; ParseRecords gives an empty list unless root holds a "Game"
  // array, and that empty list then replaces the held records.
  ReadJsonFile(path, root);
  CGameData::Get().ReplaceLastAccel(ParseRecords(root));
}

bool CLastAccelStore::Save(const LastAccelRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  CGameData& data = CGameData::Get();
  // The record is stored in memory first, so AllLastAccel below includes it when the file is
  // rendered.
  data.StoreLastAccel(record);
  const std::string path = data.GameFilePath();
  Json::Value root;
  // An unreadable or non-object file is replaced by a fresh object; otherwise only its "Game"
  // member changes.
  if (!ReadJsonFile(path, root) || !root.isObject()) root = Json::Value(Json::objectValue);
  root[kGame] = RenderRecords(data.AllLastAccel());
  // The result reports the file write only; the record stays stored in CGameData even when it is
  // false.
  return WriteJsonFile(path, root);
}

}  // namespace vanto::DataCenter
