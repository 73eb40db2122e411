// The speed-test service's own view of each relay machine's path to a game (the "C段"
// figures): the area query a test series makes, the single-node query of the
// acceleration start, and the folding of the client's own probe results into the nodes.
//
// The service names machines: an entry's "node_name" is a machine id, and its figures
// go to every node of the node map on that machine, under the game server given. A
// "packet" (loss) of 100 or more is stored as 0. Every node is changed under the node
// map's lock, one call at a time, so readers of the node data never wait for a request.
#ifndef VANTO_KERNEL_SPEED_TEST_SERVICE_H_
#define VANTO_KERNEL_SPEED_TEST_SERVICE_H_

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "common/singleton.h"
#include "data/node_records.h"
#include "net/udp_probe.h"

namespace vanto {

// One entry of the service's answer.
struct SpeedIpEntry {
  std::u16string machine_id;  // "node_name", at most 49 bytes
  uint32_t delay = 0;         // "delay", ms
  uint32_t loss = 0;          // "packet"; 100 and more read as 0
};

// The entries of an answer's "result": an array of entry objects, or one entry object.
// "delay" and "packet" are numbers or strings holding numbers (a fraction is cut off);
// an entry without a name, or with a figure missing, negative or not a number, is
// skipped.
std::vector<SpeedIpEntry> ParseSpeedIpResult(const Json::Value& result);

// Stores each entry as the service's figures for |server| in every node of its machine;
// returns the number of nodes changed.
std::size_t StoreServiceFigures(const DataCenter::ServerKey& server,
                                const std::vector<SpeedIpEntry>& entries);

class CTestSpeedService {
 public:
  CTestSpeedService() = default;
  CTestSpeedService(const CTestSpeedService&) = delete;
  CTestSpeedService& operator=(const CTestSpeedService&) = delete;

  // The figures of every machine of |server|'s area ("game_speed_ip"), stored under
  // |server| (a resolved key: its area id is the one sent). 0, or 0x10011 when the
  // request failed or the service answered failure (the stored figures stay).
  int FetchAreaFigures(const DataCenter::ServerKey& server);

  // The acceleration start: the figures of one machine ("game_speed_ip_node"), on the
  // caller's thread, stored under the server the catalogue resolves for |game_id|,
  // |area_id| and |server_name| (empty: the first server of the area). 0; 0x10011 when
  // the request failed or the service answered failure; kResultServerDataMissing
  // when the catalogue does not know the server.
  int QueryNodeFiguresSync(uint32_t game_id, uint32_t area_id, const std::u16string& node_name,
                           const std::u16string& server_name = {});

  // Folds one probe result (ms, or NodeSamples::kLost) into the node; false when the
  // node is not stored.
  bool FoldProbeResult(uint32_t node_id, uint32_t sample);
  // Folds a whole run of the node's address: its average joins the samples and the
  // node takes the run's delay, loss and jitter. False when the node is not stored.
  bool FoldRunStatistics(uint32_t node_id, const net::SpeedStat& stat);

  static CTestSpeedService& Get() { return TSingleton<CTestSpeedService>::Instance(); }
};

}  // namespace vanto

#endif  // VANTO_KERNEL_SPEED_TEST_SERVICE_H_
