/*
 * Prepares and pages through the speed-test series the UI drives. ArrangeSeriesNodes builds the
 * ordered node list, and SelectBatch and CountMatching scan it from a position under a name
 * filter. CNodeTestSpeedData holds at most one current series: Start replaces it and hands out the
 * first batch, Advance continues it only for the matching series number, and Stop or StopCurrent
 * clear it. MarkTested keeps test times per node and the latest series' tested ids per server;
 * both outlive the series. Every public method takes mutex_, and MakeBatchLocked relies on the
 * caller holding it with a series current.
 */
#include "data/node_test_speed_data.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vanto::DataCenter {

std::optional<ServerNodeList> ArrangeSeriesNodes(uint32_t game_id, uint32_t area_id,
                                                 std::u16string_view server_name, NodeUse use,
                                                 uint32_t options) {
  // The catalogue's list in pre-test order; ComposeBatch then moves the collected and used nodes
  // to the front.
  std::optional<ServerNodeList> list =
      ListServerNodes(game_id, area_id, server_name, use, NodeOrder::kPreTest);
  if (!list) return std::nullopt;
  // The whole list as one page.
  NodeBatchRequest whole;
  // A page size of the largest uint32_t makes the whole list a single page, so no node is cut off.
  whole.size = std::numeric_limits<uint32_t>::max();
  list->nodes = ComposeBatch(std::move(list->nodes), LeadingNodeIds(list->server, options), whole);
  // A series reads ids, names and addresses; the measurements are read fresh when folded.
  for (NodeInfo& node : list->nodes) {
    // Measurements are cleared here and read fresh when results are folded.
    node.samples = NodeSamples();
    node.results.clear();
  }
  return list;
}

BatchSelection SelectBatch(const std::vector<NodeInfo>& arranged, std::size_t position,
                           std::u16string_view filter, std::size_t limit) {
  BatchSelection selection;
  // A position past the end is clamped, giving an empty batch whose next_position is the list
  // size.
  std::size_t i = std::min(position, arranged.size());
  // Non-matching nodes are passed over and never revisited: with limit 10 and the tenth match at
  // index 14, next_position is 15.
  for (; i < arranged.size() && selection.node_ids.size() < limit; ++i) {
    if (NodeMatchesFilter(arranged[i], filter)) selection.node_ids.push_back(arranged[i].id);
  }
  selection.next_position = i;
  return selection;
}

std::size_t CountMatching(const std::vector<NodeInfo>& arranged, std::size_t position,
                          std::u16string_view filter) {
  std::size_t count = 0;
  // A position past the end simply counts 0.
  for (std::size_t i = position; i < arranged.size(); ++i) {
    if (NodeMatchesFilter(arranged[i], filter)) ++count;
  }
  return count;
}

SeriesBatch CNodeTestSpeedData::MakeBatchLocked(BatchMove move, std::vector<uint32_t> ids) const {
  const Series& series = *current_;
  SeriesBatch batch;
  batch.series = series.number;
  // When ids were taken, batches was already incremented, so the batch index is batches - 1: the
  // start's batch gets 0. An empty batch gets the index the next real batch would take.
  batch.index = ids.empty() ? series.batches : series.batches - 1;
  batch.move = move;
  batch.server = series.setup.server;
  batch.use = series.setup.use;
  batch.options = series.setup.options;
  batch.node_ids = std::move(ids);
  batch.page_count = static_cast<uint32_t>(series.page.size());
  // Counts from the updated position, so it covers only the nodes after this batch.
  batch.remaining =
      static_cast<uint32_t>(CountMatching(series.setup.nodes, series.position, series.filter));
  return batch;
}

SeriesBatch CNodeTestSpeedData::Start(SeriesSetup setup) {
  std::lock_guard<std::mutex> lock(mutex_);
  Series series;
  // Numbers stay positive; after 2^31 - 1 series they start again at 1.
  last_number_ = last_number_ == std::numeric_limits<int32_t>::max() ? 1 : last_number_ + 1;
  series.number = last_number_;
  series.setup = std::move(setup);
  BatchSelection first = SelectBatch(series.setup.nodes, 0, {}, kBatchSize);
  series.position = first.next_position;
  series.page = first.node_ids;
  series.batches = first.node_ids.empty() ? 0 : 1;
  current_ = std::move(series);
  return MakeBatchLocked(BatchMove::kStart, std::move(first.node_ids));
}

std::optional<SeriesBatch> CNodeTestSpeedData::Advance(int32_t series, std::u16string_view filter,
                                                       BatchMove move) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A number from an ended or replaced series is refused.
  if (!current_ || current_->number != series) return std::nullopt;
  Series& current = *current_;
  if (!SameNodeFilter(current.filter, filter)) {
    current.filter = std::u16string(filter);
    // A changed filter rescans from the top, so nodes already offered under the old filter can
    // come again.
    current.position = 0;
    current.page.clear();
  }
  BatchSelection next = SelectBatch(current.setup.nodes, current.position, filter, kBatchSize);
  current.position = next.next_position;
  if (!next.node_ids.empty()) {
    // kStart, like kNext, replaces the page. An empty batch leaves the page as it is.
    if (move != BatchMove::kMore) current.page.clear();
    current.page.insert(current.page.end(), next.node_ids.begin(), next.node_ids.end());
    ++current.batches;
  }
  return MakeBatchLocked(move, std::move(next.node_ids));
}

bool CNodeTestSpeedData::Stop(int32_t series) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!current_ || current_->number != series) return false;
  current_.reset();
  return true;
}

void CNodeTestSpeedData::StopCurrent() {
  std::lock_guard<std::mutex> lock(mutex_);
  current_.reset();
}

bool CNodeTestSpeedData::IsCurrent(int32_t series) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_ && current_->number == series;
}

int32_t CNodeTestSpeedData::CurrentSeries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_ ? current_->number : 0;
}

std::vector<uint32_t> CNodeTestSpeedData::Page(int32_t series) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!current_ || current_->number != series) return {};
  return current_->page;
}

void CNodeTestSpeedData::MarkTested(int32_t series, const ServerKey& server,
                                    const std::vector<uint32_t>& node_ids, uint64_t time) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The latest time wins, whichever series or server tested the node.
  for (uint32_t id : node_ids) tested_at_[id] = time;
  Tested& tested = tested_[server];
  // A different series number replaces this server's list, so it holds only the most recent series
  // that marked it.
  if (tested.series != series) tested = Tested{series, {}};
  for (uint32_t id : node_ids) {
    // Linear check keeps test order and each id once.
    if (std::find(tested.node_ids.begin(), tested.node_ids.end(), id) == tested.node_ids.end()) {
      tested.node_ids.push_back(id);
    }
  }
}

std::optional<uint64_t> CNodeTestSpeedData::TestedAt(uint32_t node_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = tested_at_.find(node_id);
  if (it == tested_at_.end()) return std::nullopt;
  return it->second;
}

std::vector<uint32_t> CNodeTestSpeedData::TestedNodes(const ServerKey& server) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = tested_.find(server);
  if (it == tested_.end()) return {};
  return it->second.node_ids;
}

}  // namespace vanto::DataCenter
