// The game service: the four catalogue downloads (full list, default list, search,
// detail) that fill the game data centre. Each job posts one request to the game-list
// host, turns the answer into records, stores them with the level of its kind and
// returns a result code; the asynchronous exports run the jobs on the task executor.
//
// The detail job keeps the answer on disk (config/game/<id>_1.txt) and falls back to it
// when the request itself fails, so a game's areas and servers stay available while the
// service cannot be reached.
#ifndef VANTO_KERNEL_GAME_SERVICE_H_
#define VANTO_KERNEL_GAME_SERVICE_H_

#include <json/json.h>

#include <cstdint>
#include <string>

#include "common/singleton.h"
#include "data/game_data.h"

namespace vanto {

// Where the detail a query answered with came from.
enum class DetailSource : std::uint32_t {
  kMemory = 0,   // already loaded; nothing was requested
  kService = 1,  // downloaded now
  kFile = 2,     // the service could not be reached: the detail file kept on disk
};

// The "data" of a catalogue answer whose standard envelope says success; null for any
// other answer. The envelope is examined with "data" held aside, since the shared
// examination copies its payload and a full list is megabytes of JSON.
const Json::Value* CatalogueData(Json::Value& answer);

class CGameService {
 public:
  CGameService() = default;
  CGameService(const CGameService&) = delete;
  CGameService& operator=(const CGameService&) = delete;

  // The jobs. Each returns 0 or its failure code; a failed job changes nothing in the
  // catalogue.
  // Every category with its games (level 1), then the category tree. 0x1000A on failure.
  int DownloadAllGameList();
  // The home-page games (level 1), then the default list. 0x1000B on failure.
  int DownloadDefaultGameList();
  // The games named like |text| (level 0), stored under |search_key|. 0x10010 when the
  // request fails or finds nothing; the previous result under the key then stays.
  int SearchGame(std::uint32_t search_key, const std::u16string& text);
  // The game's detail (level 3) and its game setting, then events 101 and 100 with the
  // game id. 0x1000C on failure. |source| (may be null) receives kService or kFile.
  int DownloadGameDetail(std::uint32_t game_id, DetailSource* source = nullptr);

  // What the list jobs do with an answer once it has come (also timed on its own by the
  // ingest benchmark): store what it holds and return 0, or return the job's code when
  // it is not a successful answer of the expected shape (nothing is stored then).
  int StoreFullList(Json::Value& answer);
  int StoreDefaultList(Json::Value& answer);

  // The acceleration start: the detail job on the caller's thread.
  bool DownloadGameDetailSync(std::uint32_t game_id);

  // The game's detail as loaded, running the detail job only when none is loaded (or
  // the loaded one was marked out of date). Returns 0 with |detail| set, or 0x1000C.
  int QueryGameDetail(std::uint32_t game_id, DataCenter::GameSnapshot& detail,
                      DetailSource& source);

  static CGameService& Get() { return TSingleton<CGameService>::Instance(); }
};

}  // namespace vanto

#endif  // VANTO_KERNEL_GAME_SERVICE_H_
