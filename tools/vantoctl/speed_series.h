// A speed-test series as the client drives it: start, next and more batches (each
// shown live while its probes run), stop; and the tested page as a sorted table.
#ifndef VANTOCTL_SPEED_SERIES_H_
#define VANTOCTL_SPEED_SERIES_H_

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalogue_view.h"
#include "kernel_client.h"
#include "session.h"
#include "vanto/vanto_kernel.h"

namespace vantoctl {

// One node of the page with its figures for the server.
struct SpeedRow {
  std::uint32_t id = 0;
  std::string name;
  bool tested = false;    // a series measured it (client samples held)
  bool answered = false;  // its latest run got an answer
  std::uint32_t delay = 0;  // service + client, as the node list shows it
  std::uint32_t loss = 0;
  std::uint32_t jitter = 0;
  std::uint32_t client_delay = 0;
  std::uint32_t client_loss = 0;
  std::uint32_t service_delay = 0;
  std::uint32_t service_loss = 0;
  std::uint32_t samples = 0;
};

struct BatchOutcome {
  int code = -1;
  std::optional<VantoTestSpeedBatchResult> result;  // null when nothing was tested
};

class SpeedSeries {
 public:
  // |quiet|: no live display (for --json).
  SpeedSeries(const KernelClient& kernel, ServerRef server, bool exclusive, bool quiet);
  ~SpeedSeries();  // stops a series still running
  SpeedSeries(const SpeedSeries&) = delete;
  SpeedSeries& operator=(const SpeedSeries&) = delete;

  // Each runs one batch and returns when it has ended. Code 0x10028 with no result:
  // nothing (further) to test. Throws when the kernel does not answer.
  BatchOutcome Start(unsigned options);
  BatchOutcome Next(const std::string& filter);
  BatchOutcome More(const std::string& filter);
  // Ends the series (waits for its callback). Nothing when none is running.
  void Stop();

  // The number of the series running, or of the last one once stopped.
  int series() const { return series_ != 0 ? series_ : last_series_; }
  // The nodes on the page, in the kernel's list order.
  const std::vector<std::uint32_t>& page() const { return page_; }
  // The page's rows, best first: answering nodes by loss, delay and jitter, then the
  // nodes without an answer, then those not tested.
  std::vector<SpeedRow> PageRows() const;
  const std::vector<VantoTestSpeedBatchResult>& batches() const { return batches_; }

 private:
  class LiveDisplay;
  BatchOutcome RunBatch(const std::function<bool(const void*, AsyncCallback)>& start, bool adds);

  const KernelClient& kernel_;
  ServerRef server_;
  bool exclusive_;
  bool quiet_;
  int series_ = 0;
  int last_series_ = 0;
  std::vector<std::uint32_t> page_;
  std::vector<VantoTestSpeedBatchResult> batches_;
  std::shared_ptr<LiveDisplay> display_;  // the batch being shown
  std::mutex display_mutex_;
  std::unique_ptr<EventReceiver> events_;
};

// The node ids of a batch, in list order.
std::vector<std::uint32_t> BatchNodeIds(const VantoTestSpeedBatchResult& batch);

void PrintSpeedRows(const std::vector<SpeedRow>& rows);
Json::Value ToJson(const SpeedRow& row);
Json::Value ToJson(const VantoTestSpeedBatchResult& batch);

}  // namespace vantoctl

#endif  // VANTOCTL_SPEED_SERIES_H_
