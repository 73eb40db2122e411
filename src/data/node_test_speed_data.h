// The speed-test series the UI is paging through: which server, the nodes in the order
// they are tested, the filter, the position of the next batch and the page shown; and,
// kept after a series ends, when each node was last tested and which nodes the latest
// series of each server tested (the acceleration start picks among those).
//
// One series is current at a time: the node list the user has open. Starting another
// ends it, so a number handed out earlier is refused from then on, as it is once the
// series was stopped.
#ifndef VANTO_DATA_NODE_TEST_SPEED_DATA_H_
#define VANTO_DATA_NODE_TEST_SPEED_DATA_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/singleton.h"
#include "data/node_lists.h"
#include "data/node_records.h"

namespace vanto::DataCenter {

// The nodes of a series, arranged for testing (see ArrangeSeriesNodes).
struct SeriesSetup {
  uint32_t game_id = 0;
  uint32_t area_id = 0;
  std::u16string server_name;  // as the caller gave it
  ServerKey server;            // as the catalogue resolved it
  NodeUse use = NodeUse::kNormal;
  uint32_t options = 0;         // kBatchCollectedFirst | kBatchUsedFirst | others of the caller
  std::vector<NodeInfo> nodes;  // id, name and address are what a series reads
};

// The server's nodes of |use| in the order a series tests them: with the options, the
// server's collected nodes in the order collected, then its used nodes newest first (the
// composition of the batch lists), then every other node in the pre-test order (group,
// load, address text). Nullopt when the catalogue does not know the server.
std::optional<ServerNodeList> ArrangeSeriesNodes(uint32_t game_id, uint32_t area_id,
                                                 std::u16string_view server_name, NodeUse use,
                                                 uint32_t options);

// How a batch came about.
enum class BatchMove {
  kStart,  // the first nodes of a new series
  kNext,   // replaces the page
  kMore,   // adds to the page
};

// One batch to test.
struct SeriesBatch {
  int32_t series = 0;
  uint32_t index = 0;  // 0 for the start's batch, then one more per batch that took nodes
  BatchMove move = BatchMove::kStart;
  ServerKey server;
  NodeUse use = NodeUse::kNormal;
  uint32_t options = 0;
  std::vector<uint32_t> node_ids;  // at most kBatchSize, in list order; empty: none left
  uint32_t page_count = 0;         // nodes on the page with this batch
  uint32_t remaining = 0;          // nodes after this batch that match the filter
};

// The next at most |limit| nodes from |position| on whose display name matches |filter|
// (NodeMatchesFilter), and the position after the last one taken (the end when the list
// ran out).
struct BatchSelection {
  std::vector<uint32_t> node_ids;
  std::size_t next_position = 0;
};
BatchSelection SelectBatch(const std::vector<NodeInfo>& arranged, std::size_t position,
                           std::u16string_view filter, std::size_t limit);
// How many nodes from |position| on match |filter|.
std::size_t CountMatching(const std::vector<NodeInfo>& arranged, std::size_t position,
                          std::u16string_view filter);

class CNodeTestSpeedData {
 public:
  static constexpr std::size_t kBatchSize = 10;

  // Records a new series (the current one ends) and its first batch: the first
  // kBatchSize nodes, unfiltered. Series numbers count from 1.
  SeriesBatch Start(SeriesSetup setup);
  // The next batch of the current series |series|: the next nodes matching |filter|,
  // at most kBatchSize. A filter other than the series' last one (ASCII letters compared
  // without case, as matching does) starts over: the page empties and the scan begins
  // at the top of the list. kNext makes the batch the page, kMore adds it to the page.
  // Nullopt when |series| is not the current series; a batch without nodes when none is
  // left (the page then stays, unless the filter changed).
  std::optional<SeriesBatch> Advance(int32_t series, std::u16string_view filter, BatchMove move);
  // Ends |series|; false when it is not the current series.
  bool Stop(int32_t series);
  // Ends whatever series is current (shut-down).
  void StopCurrent();
  bool IsCurrent(int32_t series) const;
  // 0 when none is current.
  int32_t CurrentSeries() const;
  // The page of the current series |series| (empty for another number).
  std::vector<uint32_t> Page(int32_t series) const;

  // A batch of |series| for |server| was tested at |time| (seconds since 1970).
  void MarkTested(int32_t series, const ServerKey& server, const std::vector<uint32_t>& node_ids,
                  uint64_t time);
  // When the node was last tested by a series; nullopt when never.
  std::optional<uint64_t> TestedAt(uint32_t node_id) const;
  // The nodes the latest series of |server| tested, in test order, each once.
  std::vector<uint32_t> TestedNodes(const ServerKey& server) const;

  static CNodeTestSpeedData& Get() { return TSingleton<CNodeTestSpeedData>::Instance(); }

 private:
  struct Series {
    int32_t number = 0;
    SeriesSetup setup;
    std::u16string filter;
    std::size_t position = 0;  // of the next batch in setup.nodes
    std::vector<uint32_t> page;
    uint32_t batches = 0;  // batches handed out
  };
  struct Tested {
    int32_t series = 0;
    std::vector<uint32_t> node_ids;
  };

  SeriesBatch MakeBatchLocked(BatchMove move, std::vector<uint32_t> ids) const;

  mutable std::mutex mutex_;
  std::optional<Series> current_;
  int32_t last_number_ = 0;
  std::unordered_map<uint32_t, uint64_t> tested_at_;
  std::map<ServerKey, Tested> tested_;
};

}  // namespace vanto::DataCenter

#endif  // VANTO_DATA_NODE_TEST_SPEED_DATA_H_
