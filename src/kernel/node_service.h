// The node service: the two node-list downloads of a game server. Each job asks the node
// host which relay nodes serve the server (the normal nodes, or the exclusive-IP nodes),
// merges the answer into the game's areas and servers (availability, all-servers
// marker, test address, node ids), stores the new nodes in the node map, and refreshes
// the node cache's entries of that server.
//
// The answer is kept on disk (config/game/<game>_<server id>_2.txt, _3.txt); when the
// service cannot be reached or answers failure, the kept answer is used instead.
#ifndef VANTO_KERNEL_NODE_SERVICE_H_
#define VANTO_KERNEL_NODE_SERVICE_H_

#include <cstdint>
#include <string>

#include "common/singleton.h"
#include "data/node_records.h"

namespace vanto {

class CNodeService {
 public:
  CNodeService() = default;
  CNodeService(const CNodeService&) = delete;
  CNodeService& operator=(const CNodeService&) = delete;

  // The node job of |use| for the server (area by id, server by name, the first server
  // for an empty name). Returns 0, or 0x1000D (normal) / 0x1000E (exclusive) when the
  // server is not in the catalogue or neither the service nor the kept answer gave a
  // usable answer; nothing changes then.
  int DownloadServerNodes(std::uint32_t game_id, std::uint32_t area_id,
                          const std::u16string& server_name, DataCenter::NodeUse use);

  // The acceleration start: the job on the caller's thread.
  bool DownloadServerNodesSync(std::uint32_t game_id, std::uint32_t area_id,
                               const std::u16string& server_name, DataCenter::NodeUse use) {
    return DownloadServerNodes(game_id, area_id, server_name, use) == 0;
  }

  static CNodeService& Get() { return TSingleton<CNodeService>::Instance(); }
};

}  // namespace vanto

#endif  // VANTO_KERNEL_NODE_SERVICE_H_
