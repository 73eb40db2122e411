// The answers of a game's detail and node requests kept on disk, one JSON file per
// answer under config/game/, so that areas, servers and nodes can still be shown and
// an acceleration started while the web service cannot be reached. Every successful
// answer replaces its file; a request that fails falls back to the file.
//
//   <game>_1.txt           the detail answer
//   <game>_<server>_2.txt  the node answer of a server
//   <game>_<server>_3.txt  the exclusive-IP node answer of a server
//   <game>_<server>_4.txt  the area ip-group node answer
//
// The server id is the number the node request sends as "server_id". All reads and
// writes of these files go through one process-wide lock, so a job never reads a file
// another job is replacing.
#ifndef VANTO_DATA_GAME_DETAILS_CACHE_H_
#define VANTO_DATA_GAME_DETAILS_CACHE_H_

#include <json/json.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "common/singleton.h"

namespace vanto::DataCenter {

enum class NodeFileKind : int {
  kServerNodes = 2,       // "/api/v1/node/server_to_node"
  kVirtualNodes = 3,      // "/api/v1/node/server_vir_node"
  kAreaIpGroupNodes = 4,  // "/api/v1/game/client/area_ip_group_to_node"
};

class GameDetailsCache {
 public:
  // <base>config/game/, fixed on first use for the life of the process.
  std::string Folder();
  std::string DetailPath(std::uint32_t game_id);
  std::string NodePath(NodeFileKind kind, std::uint32_t game_id, std::uint32_t server_id);

  // True with |out| filled when the file exists and holds a non-empty JSON object or
  // array (comments allowed); otherwise false with |out| null. Each read is logged.
  bool ReadDetail(std::uint32_t game_id, Json::Value& out);
  bool ReadServerNodes(std::uint32_t game_id, std::uint32_t server_id, Json::Value& out);
  bool ReadVirtualNodes(std::uint32_t game_id, std::uint32_t server_id, Json::Value& out);
  bool ReadAreaIpGroupNodes(std::uint32_t game_id, std::uint32_t server_id, Json::Value& out);
  bool ReadNodes(NodeFileKind kind, std::uint32_t game_id, std::uint32_t server_id,
                 Json::Value& out);

  // Replaces the file with |answer| as styled JSON (atomically: a reader sees the old
  // or the new file, never a part). False when it could not be written; callers
  // ignore that, the old file then stays.
  bool WriteDetail(std::uint32_t game_id, const Json::Value& answer);
  bool WriteNodes(NodeFileKind kind, std::uint32_t game_id, std::uint32_t server_id,
                  const Json::Value& answer);

  static GameDetailsCache& Get() { return TSingleton<GameDetailsCache>::Instance(); }

 private:
  std::mutex mutex_;  // the one lock of every file in the folder
  std::once_flag folder_once_;
  std::string folder_;
};

}  // namespace vanto::DataCenter

#endif  // VANTO_DATA_GAME_DETAILS_CACHE_H_
