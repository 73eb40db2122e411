// The last acceleration of each game, persisted in config/game.json (plain JSON):
//
//   { "Game": [ { "Id": 10, "LastAreaID": 3, "LastAreaName": "...", "LastServerID": "...",
//                 "LastNodeMode": 0, "LastNodeID": 7, "LastAccelMode": 2,
//                 "LastAccelTime": ..., "LastAccelSecond": ..., "TotalAccelSecond": ... } ] }
//
// The records themselves live in the game data centre; this store loads them at start-up
// and writes the whole file after each change.
#ifndef VANTO_DATA_LAST_ACCEL_H_
#define VANTO_DATA_LAST_ACCEL_H_

#include <json/json.h>

#include <mutex>
#include <vector>

#include "common/singleton.h"
#include "data/game_data.h"

namespace vanto::DataCenter {

class CLastAccelStore {
 public:
  // Start-up: when config/game.json is missing, first carries the "Game" array of the
  // older client cache config/cache.json over into it. Then replaces the records of
  // the game data centre with the file's (an unreadable file gives none).
  void Load();

  // Stores |record| in the game data centre under its game id (replacing the earlier
  // one) and rewrites the file from all records. False when the file could not be
  // written; the record is then kept in memory and written by the next save.
  bool Save(const LastAccelRecord& record);

  // The file's records: each object element of "Game", with members of the wrong type
  // left at 0 or empty text. Later elements with the same id replace earlier ones.
  static std::vector<LastAccelRecord> ParseRecords(const Json::Value& root);
  // The "Game" array for |records|.
  static Json::Value RenderRecords(const std::vector<LastAccelRecord>& records);

  static CLastAccelStore& Get() { return TSingleton<CLastAccelStore>::Instance(); }

 private:
  // One load or save at a time: each save writes a snapshot taken after its own store,
  // so the last file written always holds every record.
  std::mutex mutex_;
};

}  // namespace vanto::DataCenter

#endif  // VANTO_DATA_LAST_ACCEL_H_
