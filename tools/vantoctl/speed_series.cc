/*
 * Runs a speed-test series against one server in batches and turns the results into sorted rows.
 * SpeedSeries owns one EventReceiver for its whole life, and the receiver forwards each kernel
 * event to the LiveDisplay that RunBatch has published in display_; events that come between
 * batches are dropped. Start stops any earlier series, clears the page and keeps the series number
 * the kernel returns. Next replaces the page with the next batch's node ids and More appends them;
 * both pass that number, so they need a Start first. PageRows then reads each page node's name and
 * figures back from the kernel and orders them.
 */
#include "speed_series.h"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>
#include <stdexcept>
#include <tuple>

#include "output.h"
#include "progress.h"
#include "steps.h"

namespace vantoctl {
namespace {

using Clock = std::chrono::steady_clock;

// Code of "nothing (further) to test".
constexpr int kNoNodes = 0x10028;
// How long a batch's probes take (about two seconds, and the final wait).
constexpr double kProbeSeconds = 2.3;
// A lost probe's delay in the kernel's figures.
constexpr std::uint32_t kNoAnswer = 9999;

}  // namespace

// The live view of one batch, fed by the kernel's events: which nodes are under test,
// a bar moving with the probes' time, then the measured count.
class SpeedSeries::LiveDisplay {
 public:
  LiveDisplay(std::string label, bool quiet) : quiet_(quiet) {
    if (quiet_) return;
    // The total of 100 lets RefreshLocked pass a percentage as the done count; a quiet display
    // creates no line, and every later draw checks line_ and does nothing.
    line_ = std::make_unique<ProgressLine>(std::move(label), 100);
    line_->SetCounter("waiting");
    line_->Animate();
  }

  void OnEvent(int event, int parameter) {
    // OnEvent runs on the kernel's event thread while Tick runs on RunBatch's ticker, hence the
    // mutex; an unknown event returns before redrawing.
    std::lock_guard<std::mutex> lock(mutex_);
    switch (event) {
      case VANTO_EVENT_SPEED_TEST_BATCH_STARTED:
        phase_ = "starting";
        break;
      case VANTO_EVENT_SPEED_TEST_NODE_TESTING:
        // The first node-testing event starts the clock that the probe bar is measured against.
        if (testing_ == 0) probes_started_ = Clock::now();
        ++testing_;
        last_node_ = static_cast<std::uint32_t>(parameter);
        phase_ = "testing";
        break;
      case VANTO_EVENT_SPEED_TEST_SERVICE_UPDATED:
        service_updated_ = true;
        break;
      case VANTO_EVENT_SPEED_TEST_NODE_MEASURED:
        ++measured_;
        phase_ = "measured";
        break;
      case VANTO_EVENT_SPEED_TEST_BATCH_FINISHED:
        phase_ = "finished";
        break;
      default:
        return;
    }
    RefreshLocked();
  }

  // Moves the bar with the probes' time; called by the waiting thread.
  void Tick() {
    std::lock_guard<std::mutex> lock(mutex_);
    RefreshLocked();
  }

  void Finish(const std::string& outcome, Tone tone) {
    if (line_) line_->Finish(outcome, tone);
  }

  bool service_updated() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return service_updated_;
  }

 private:
  // Example: 1.15 s into testing gives 1.15 / 2.3 * 0.9 = 0.45, so 45%, and the bar holds at 90%
  // once kProbeSeconds has passed; after 3 of 4 nodes are measured, integer division gives 90 +
  // 3*10/4 = 97.
  void RefreshLocked() {
    if (!line_) return;
    std::size_t percent = 0;
    std::string counter;
    if (phase_ == "testing" || (phase_ == "measured" && measured_ == 0)) {
      const double seconds = std::chrono::duration<double>(Clock::now() - probes_started_).count();
      percent = static_cast<std::size_t>(std::min(0.9, seconds / kProbeSeconds * 0.9) * 100);
      counter = fmt::format("testing {} nodes {:.1f} s", testing_, seconds);
    } else if (phase_ == "measured" || phase_ == "finished") {
      // testing_ == 0 means no node-testing event was seen; the bar then goes to full and the
      // division by zero is avoided.
      percent = testing_ == 0 ? 100 : 90 + measured_ * 10 / testing_;
      counter = fmt::format("measured {}/{}", measured_, testing_);
    } else {
      counter = phase_.empty() ? "waiting" : phase_;
    }
    // Node id 0 counts as no node seen yet, so no detail is shown.
    line_->Set(percent, last_node_ == 0 ? "" : fmt::format("node {}", last_node_));
    line_->SetCounter(counter);
  }

  bool quiet_;
  std::unique_ptr<ProgressLine> line_;
  mutable std::mutex mutex_;
  std::string phase_;
  std::size_t testing_ = 0;
  std::size_t measured_ = 0;
  std::uint32_t last_node_ = 0;
  bool service_updated_ = false;
  Clock::time_point probes_started_ = Clock::now();
};

SpeedSeries::SpeedSeries(const KernelClient& kernel, ServerRef server, bool exclusive, bool quiet)
    : kernel_(kernel), server_(std::move(server)), exclusive_(exclusive), quiet_(quiet) {
  // The listener copies the shared_ptr under display_mutex_ and calls OnEvent outside it, so
  // RunBatch can reset display_ while an event is being drawn and the display stays alive until
  // that call returns.
  events_ = std::make_unique<EventReceiver>(kernel_, [this](int event, int parameter) {
    std::shared_ptr<LiveDisplay> display;
    {
      std::lock_guard<std::mutex> lock(display_mutex_);
      display = display_;
    }
    if (display) display->OnEvent(event, parameter);
  });
}

SpeedSeries::~SpeedSeries() {
  // Stop throws when the kernel does not answer, and a destructor must not let that escape.
  try {
    Stop();
  } catch (const std::exception&) {
    // The process is ending the series anyway.
  }
  events_.reset();  // no event reaches this object after this
}

BatchOutcome SpeedSeries::RunBatch(const std::function<bool(const void*, AsyncCallback)>& start,
                                   bool adds) {
  // The label counts from 1, and Start clears batches_, so the first batch after Start is "batch
  // 1".
  auto display = std::make_shared<LiveDisplay>(
      fmt::format("batch {}", batches_.size() + 1), quiet_);
  {
    std::lock_guard<std::mutex> lock(display_mutex_);
    display_ = display;
  }
  const auto started = Clock::now();
  // The wait ticks the display so the bar moves while the probes run.
  std::atomic<bool> done{false};
  // The ticker captures done and display by reference, and it is joined on both the normal and the
  // throwing path before they go out of scope.
  std::thread ticker([&] {
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      display->Tick();
    }
  });
  AsyncOutcome outcome;
  try {
    // Waits up to 60 s instead of CallAsync's 30 s default; the record size lets the callback copy
    // exactly one VantoTestSpeedBatchResult.
    outcome = CallAsync(start, DataShape::kRecord, sizeof(VantoTestSpeedBatchResult),
                        std::chrono::seconds(60));
  } catch (...) {
    done = true;
    ticker.join();
    throw;
  }
  done = true;
  ticker.join();
  {
    // display_ is cleared before the outcome is judged, so events arriving later no longer change
    // this batch's line.
    std::lock_guard<std::mutex> lock(display_mutex_);
    display_.reset();
  }
  const std::string took = DurationText(Clock::now() - started);
  if (!outcome.answered) {
    display->Finish("no answer", Tone::kBad);
    throw std::runtime_error("speed test: the kernel did not answer");
  }
  BatchOutcome batch;
  batch.code = outcome.code;
  batch.result = outcome.As<VantoTestSpeedBatchResult>();
  // A missing or wrong-sized record, where As returns nullopt, gives no batch: kNoNodes is shown
  // dim as the series' end, any other code as a refusal with the kernel's text, and the code is
  // still returned with an empty result.
  if (!batch.result) {
    display->Finish(outcome.code == kNoNodes ? "no further node to test"
                                             : "refused: " + CodeText(kernel_, outcome.code),
                    outcome.code == kNoNodes ? Tone::kDim : Tone::kBad);
    return batch;
  }
  const VantoTestSpeedBatchResult& result = *batch.result;
  // Copied out of the packed record: fmt binds its arguments by reference.
  const std::uint32_t node_count = result.nodeCount;
  const std::uint32_t measured = result.measured;
  const std::uint32_t answered = result.answered;
  const std::uint32_t remaining = result.remaining;
  // Only batches with a record are kept, so batches_.size() counts those and numbers the next
  // label.
  batches_.push_back(result);
  const std::vector<std::uint32_t> ids = BatchNodeIds(result);
  if (adds) {
    page_.insert(page_.end(), ids.begin(), ids.end());
  } else {
    page_ = ids;
  }
  const bool stopped = result.state == VANTO_TEST_SPEED_STOPPED;
  std::string service = result.serviceCode == 0 ? "service figures held"
                        : result.serviceCode == -1
                            ? "service not asked"
                            : "service figures failed";
  // The finished line reads like "tested 8 nodes: 6 measured, 5 answered, 12 left; service figures
  // held (…)", with the whole wait's duration in the parentheses.
  display->Finish(fmt::format("{} {} nodes: {} measured, {} answered, {} left; {} ({})",
                              stopped ? "stopped after" : "tested", node_count, measured,
                              answered, remaining, service, took),
                  stopped ? Tone::kBad : Tone::kGood);
  return batch;
}

BatchOutcome SpeedSeries::Start(unsigned options) {
  // Stop ends any running series first; clearing batches_ also restarts the labels at batch 1.
  Stop();
  page_.clear();
  batches_.clear();
  int series = 0;
  BatchOutcome outcome = RunBatch(
      [&](const void* context, AsyncCallback callback) {
        auto start = exclusive_ ? VANTO_FN(kernel_, Vanto_StartTestSpeedBatchExip)
                                : VANTO_FN(kernel_, Vanto_StartTestSpeedBatch);
        series = start(context, server_.game, server_.area, server_.server.c_str(), options,
                       callback);
        // The series number returned by the request function is also the queued flag; zero means
        // the series did not start.
        return series != 0;
      },
      false);
  // Set even when the batch produced no record, so Next, More and Stop pass whatever number the
  // kernel handed out.
  series_ = series;
  return outcome;
}

BatchOutcome SpeedSeries::Next(const std::string& filter) {
  // The UTF-16 copy outlives the request, because start runs inside CallAsync and RunBatch returns
  // only afterwards.
  const std::u16string text = ToUtf16(filter);
  return RunBatch(
      [&](const void* context, AsyncCallback callback) {
        return VANTO_FN(kernel_, Vanto_NextTestSpeedBatch)(context, series_, text.c_str(),
                                                           callback);
      },
      false);
}

BatchOutcome SpeedSeries::More(const std::string& filter) {
  const std::u16string text = ToUtf16(filter);
  return RunBatch(
      [&](const void* context, AsyncCallback callback) {
        return VANTO_FN(kernel_, Vanto_MoreTestSpeedBatch)(context, series_, text.c_str(),
                                                           callback);
      },
      true);
}

void SpeedSeries::Stop() {
  if (series_ == 0) return;
  const int series = series_;
  last_series_ = series_;
  // series_ is cleared before the request, so if the stop throws for lack of an answer, the
  // destructor does not send it again; last_series_ keeps the number.
  series_ = 0;
  const AsyncOutcome outcome = CallAsync([&](const void* context, AsyncCallback callback) {
    return VANTO_FN(kernel_, Vanto_StopTestSpeedBatch)(context, series, callback);
  });
  if (!outcome.answered) throw std::runtime_error("speed test: no answer to the stop");
}

std::vector<SpeedRow> SpeedSeries::PageRows() const {
  auto node_data = VANTO_FN(kernel_, Vanto_GetNodeData);
  auto test_data = VANTO_FN(kernel_, Vanto_GetTestSpeedData_V2);
  std::vector<SpeedRow> rows;
  for (std::uint32_t id : page_) {
    SpeedRow row;
    row.id = id;
    NodeData node{};
    // A node the kernel has no data for still gets a row holding only its id, left untested, so it
    // sorts last.
    if (node_data(server_.game, server_.area, server_.server.c_str(), static_cast<int>(id),
                  &node)) {
      row.name = VANTOCTL_TEXT(node, name);
    }
    VantoTestSpeedHeader header{};
    unsigned count = 0;
    if (test_data(server_.game, server_.area, server_.server.c_str(), static_cast<int>(id),
                  &header, nullptr, &count)) {
      row.tested = (header.flags & VANTO_TEST_SPEED_CLIENT_MEASURED) != 0;
      // A node counts as answered only when the client measured it and its client delay is below
      // kNoAnswer.
      row.answered = row.tested && header.clientDelay < kNoAnswer;
      row.delay = header.delay;
      row.loss = header.loss;
      row.jitter = header.clientJitter;
      row.client_delay = header.clientDelay;
      row.client_loss = header.clientLoss;
      row.service_delay = header.serviceDelay;
      row.service_loss = header.serviceLoss;
      row.samples = header.sampleCount;
    }
    rows.push_back(std::move(row));
  }
  // Answered rows come first, then tested rows without an answer, then untested ones; within a
  // rank the order is by loss, delay, jitter and id, so two answered nodes with 0% loss put 12 ms
  // before 30 ms.
  std::stable_sort(rows.begin(), rows.end(), [](const SpeedRow& a, const SpeedRow& b) {
    const int a_rank = a.answered ? 0 : a.tested ? 1 : 2;
    const int b_rank = b.answered ? 0 : b.tested ? 1 : 2;
    return std::tie(a_rank, a.loss, a.delay, a.jitter, a.id) <
           std::tie(b_rank, b.loss, b.delay, b.jitter, b.id);
  });
  return rows;
}

void PrintSpeedRows(const std::vector<SpeedRow>& rows) {
  std::vector<std::vector<std::string>> table;
  std::size_t rank = 0;
  for (const SpeedRow& row : rows) {
    // Rank is the row's position after sorting, counted from 1.
    std::vector<std::string> cells = {std::to_string(++rank), std::to_string(row.id), row.name};
    if (!row.tested) {
      cells.insert(cells.end(), {"-", "-", "-", "not tested", "", ""});
    } else if (!row.answered) {
      cells.insert(cells.end(), {"-", fmt::format("{}%", row.loss), "-", "no answer",
                                 fmt::format("{} ms", row.service_delay),
                                 std::to_string(row.samples)});
    } else {
      cells.insert(cells.end(),
                   {fmt::format("{} ms", row.delay), fmt::format("{}%", row.loss),
                    fmt::format("{} ms", row.jitter),
                    fmt::format("{} ms {}%", row.client_delay, row.client_loss),
                    fmt::format("{} ms", row.service_delay), std::to_string(row.samples)});
    }
    table.push_back(std::move(cells));
  }
  PrintTable({"#", "id", "node", "delay", "loss", "jitter", "probes", "service", "samples"}, table,
             {"#", "id", "delay", "loss", "jitter", "service", "samples"});
}

Json::Value ToJson(const SpeedRow& row) {
  Json::Value out(Json::objectValue);
  out["id"] = row.id;
  out["name"] = row.name;
  out["tested"] = row.tested;
  out["answered"] = row.answered;
  out["delay"] = row.delay;
  out["loss"] = row.loss;
  out["jitter"] = row.jitter;
  out["client_delay"] = row.client_delay;
  out["client_loss"] = row.client_loss;
  out["service_delay"] = row.service_delay;
  out["service_loss"] = row.service_loss;
  out["samples"] = row.samples;
  return out;
}

std::vector<std::uint32_t> BatchNodeIds(const VantoTestSpeedBatchResult& batch) {
  // nodeCount is capped at VANTO_TEST_SPEED_BATCH_SIZE, so a larger count cannot read past the
  // array.
  const std::size_t count =
      std::min<std::size_t>(batch.nodeCount, VANTO_TEST_SPEED_BATCH_SIZE);
  std::vector<std::uint32_t> ids(count);
  // The array sits in a packed record: copied bytewise, never through a pointer to it.
  std::memcpy(ids.data(),
              reinterpret_cast<const unsigned char*>(&batch) +
                  offsetof(VantoTestSpeedBatchResult, nodeIds),
              count * sizeof(std::uint32_t));
  return ids;
}

Json::Value ToJson(const VantoTestSpeedBatchResult& batch) {
  Json::Value out(Json::objectValue);
  out["series"] = batch.series;
  out["batch_index"] = batch.batchIndex;
  out["stopped"] = batch.state == VANTO_TEST_SPEED_STOPPED;
  Json::Value ids(Json::arrayValue);
  // Node ids go through BatchNodeIds, so the same cap on nodeCount applies to the JSON.
  for (std::uint32_t id : BatchNodeIds(batch)) ids.append(id);
  out["node_ids"] = ids;
  out["measured"] = batch.measured;
  out["answered"] = batch.answered;
  out["page_count"] = batch.pageCount;
  out["remaining"] = batch.remaining;
  out["service_code"] = batch.serviceCode;
  return out;
}

}  // namespace vantoctl
