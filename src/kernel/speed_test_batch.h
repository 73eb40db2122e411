// The process-wide manager of speed-test series: the requests of the UI (start, next,
// more, stop) and the one test thread that works through their batches in order.
//
// A request decides at once, on the caller's thread, what it asks for (the series and
// its batch are recorded in DataCenter::CNodeTestSpeedData) and queues a job; the test
// thread then asks the service for its figures, probes the batch's nodes and folds the
// results in, raising the batch's events (see vanto/kernel/speed_test.h) and calling
// the request's callback. A series that ended (stopped, replaced by a newer one, or
// ended by shut-down) is what the thread checks between its steps: its jobs end as
// stopped at the next check, so nothing ever waits on a probe run to stop.
//
// No lock is held across a web call, a probe run, an event or a callback: the queue's
// mutex guards the queue only.
#ifndef VANTO_KERNEL_SPEED_TEST_BATCH_H_
#define VANTO_KERNEL_SPEED_TEST_BATCH_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/async_task.h"
#include "common/singleton.h"
#include "data/node_records.h"
#include "data/node_test_speed_data.h"
#include "net/udp_probe.h"

namespace vanto {

// Start options beyond the batch-list flags of node_lists.h (kBatchCollectedFirst,
// kBatchUsedFirst): one probe per node, as the "fast_udp_ping" setting does.
inline constexpr uint32_t kSeriesFastProbes = 0x4;

class CTestSpeedBatchManager {
 public:
  // What a batch calls out to; tests replace it.
  struct Backend {
    // The service's figures of the server's area, stored: 0 or a failure code.
    std::function<int(const DataCenter::ServerKey&)> fetch_service_figures;
    // The test ports and the fast flag of the local configuration.
    std::function<net::ProbeSettings()> probe_settings;
    // One probe run over the addresses.
    std::function<net::SpeedTestResult(const std::vector<net::ProbeAddress>&,
                                       const net::ProbeOptions&)>
        run_probes;
  };
  static Backend DefaultBackend();

  CTestSpeedBatchManager();
  CTestSpeedBatchManager(const CTestSpeedBatchManager&) = delete;
  CTestSpeedBatchManager& operator=(const CTestSpeedBatchManager&) = delete;

  void SetBackend(Backend backend);

  // A new series over the server's nodes of |use| (ending the one before it), and its
  // first batch queued. Returns the series number; 0 when none started, the callback
  // then having been called on this thread with 0x10001 (the kernel is not started,
  // or the test thread could not be) or 0x10028 (no nodes to test).
  int32_t Start(const void* context, AsyncCallbackFn callback, uint32_t game_id, uint32_t area_id,
                const std::u16string& server_name, uint32_t options, DataCenter::NodeUse use);
  // The next batch of |series| (kNext or kMore). False when it was not queued, the
  // callback then having been called on this thread with 0x10001 (not the current
  // series) or 0x10028 (no further node matches).
  bool Advance(const void* context, int32_t series, const std::u16string& filter,
               DataCenter::BatchMove move, AsyncCallbackFn callback);
  // Ends |series|; its callback is queued behind the series' batches. False (callback
  // with 0x10001 on this thread) when it is not the current series.
  bool Stop(const void* context, int32_t series, AsyncCallbackFn callback);

  // Shut-down: ends the current series, so the test thread drops its remaining work at
  // its next check. Does not wait.
  void Shutdown();

  static CTestSpeedBatchManager& Get() { return TSingleton<CTestSpeedBatchManager>::Instance(); }

 private:
  struct Job {
    bool stop = false;  // the completion of a stop rather than a batch
    DataCenter::SeriesBatch batch;
    const void* context = nullptr;
    AsyncCallbackFn callback = nullptr;
  };

  // Queues |job|, starting the test thread on first use; false when it cannot start.
  bool Enqueue(Job job);
  void WorkerLoop();
  void RunBatch(const Job& job);
  Backend CurrentBackend() const;

  mutable std::mutex mutex_;  // guards the fields below
  std::condition_variable queued_;
  std::deque<Job> jobs_;
  std::thread worker_;
  Backend backend_;

  // The test thread's own: the series whose service figures are stored.
  int32_t figures_series_ = 0;
};

}  // namespace vanto

#endif  // VANTO_KERNEL_SPEED_TEST_BATCH_H_
