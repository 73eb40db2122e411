// The answers of the node service turned into records: the entry of a game server with
// the ids of its nodes, the nodes themselves, and the merge of the entry into a game's
// areas and servers.
//
// Readers are tolerant as the catalogue readers are: a member missing, null or of
// another type leaves its field at the default, and texts are cut to their byte limits
// before conversion. A node needs an id (a number, or a string of decimal digits) to be
// kept at all: without one it could not be addressed, and several id-less nodes would
// collide under id 0.
#ifndef VANTO_DATA_NODE_PARSE_H_
#define VANTO_DATA_NODE_PARSE_H_

#include <json/json.h>

#include <optional>
#include <string>
#include <vector>

#include "data/game_records.h"
#include "data/node_records.h"

namespace vanto::DataCenter {

// One node answer ("result") as records.
struct NodeAnswer {
  // The entry unpacked ("area|server1/server2"): its areas and servers carry the flag of
  // the node list (bit 0 normal, bit 1 exclusive), the entry's marker and test address,
  // and the ids of all its nodes in the order "node", "one", "two", "three", each once.
  std::vector<GameArea> areas;
  // Whether the answer carried "is_all_server" / "icmp" (an exclusive answer carries
  // neither, and must not wipe what the normal answer set).
  bool has_is_all_server = false;
  bool has_icmp = false;
  // The nodes in the same order, each id once with the group of its first listing, the
  // source of the node list, and "node_num" only from a normal answer.
  std::vector<NodeInfo> nodes;
};

// The "result" of a node answer whose envelope says success ("code" 1) and whose
// "result" is a non-empty object; null otherwise.
const Json::Value* NodeResultOf(const Json::Value& answer);

// The top-level "ip" of an answer (the client's address as the service sees it), read
// whatever the envelope says; empty when absent.
std::string ClientAddressOf(const Json::Value& answer);

// Converts the "result" object of a node answer; nullopt when it is not a non-empty
// object.
std::optional<NodeAnswer> ParseNodeResult(const Json::Value& result, NodeUse use);

// Merges an answer's entry into a game's areas by name: an area of the same name takes
// the entry's flags (OR), its marker and test address (when the answer carried them)
// and its node ids (appended, without repeats); each of the entry's servers does the
// same with the first server of its name inside that area. Areas and servers without a
// namesake are dropped.
void MergeNodeAreas(std::vector<GameArea>& areas, const NodeAnswer& answer);

}  // namespace vanto::DataCenter

#endif  // VANTO_DATA_NODE_PARSE_H_
