/*
 * Draws a labelled progress line that is redrawn in place with "\r\x1b[2K" and ends as a single
 * outcome line. It shows a bar with a count when the total is known, and a sweeping block with
 * elapsed seconds when it is not. All fields are guarded by mutex_, which the setters share with
 * the optional ticker thread started by Animate; that thread redraws every 100 ms to move the
 * spinner or sweep. Finish or the destructor stops the ticker first. Off a terminal nothing is
 * drawn, and only Finish prints its outcome line.
 */
#include "progress.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace vantoctl {
namespace {

// Width of the label column, matching PrintField's key column.
constexpr std::size_t kLabelWidth = 16;
constexpr std::size_t kBarWidth = 24;

std::string PaddedLabel(const std::string& label) {
  const std::size_t shown = DisplayWidth(label);
  // Pads to 16 columns, with at least one space, then adds one more space before the bar or
  // outcome.
  return label + std::string(shown < kLabelWidth ? kLabelWidth - shown : 1, ' ') + " ";
}

}  // namespace

std::string ProgressBar(std::size_t done, std::size_t total, std::size_t width) {
  // Example: done 5 of total 20 at width 24 fills 5 * 24 / 20 = 6 cells. min() caps the bar when
  // done exceeds total, and a zero total gives an empty bar.
  const std::size_t filled = total == 0 ? 0 : std::min(width, done * width / total);
  return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
}

ProgressLine::ProgressLine(std::string label, std::size_t total)
    : label_(std::move(label)), total_(total) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Drawing in the constructor shows the label at once, before any Set call.
  DrawLocked();
}

ProgressLine::~ProgressLine() {
  StopTicker();
  std::lock_guard<std::mutex> lock(mutex_);
  // An unfinished line is erased so the next output starts on a clean line; a finished line has
  // already ended with a newline.
  if (drawn_ && !finished_) {
    fmt::print("\r\x1b[2K");
    std::fflush(stdout);
  }
}

void ProgressLine::Set(std::size_t done, const std::string& detail) {
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = done;
  detail_ = detail;
  DrawLocked();
}

void ProgressLine::SetTotal(std::size_t total) {
  std::lock_guard<std::mutex> lock(mutex_);
  total_ = total;
  DrawLocked();
}

void ProgressLine::SetCounter(const std::string& counter) {
  std::lock_guard<std::mutex> lock(mutex_);
  counter_ = counter;
  DrawLocked();
}

void ProgressLine::Finish(const std::string& outcome, Tone tone) {
  StopTicker();
  std::lock_guard<std::mutex> lock(mutex_);
  // A second Finish prints nothing.
  if (finished_) return;
  finished_ = true;
  // The erase sequence is sent only when something was drawn, which never happens off a terminal.
  fmt::print("{}  {}{}\n", drawn_ ? "\r\x1b[2K" : "", PaddedLabel(label_), Paint(outcome, tone));
  std::fflush(stdout);
}

void ProgressLine::Animate() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Animate starts at most one ticker, and none off a terminal or after Finish.
    if (!StdoutIsTerminal() || animated_ || finished_) return;
    animated_ = true;
  }
  ticker_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for releases the mutex while it waits and returns true once stop_ticker_ is set. Each
    // 100 ms timeout advances the frame and redraws while holding the lock.
    while (!tick_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stop_ticker_; })) {
      ++frame_;
      DrawLocked();
    }
  });
}

// Called by the thread that owns the line (Finish, the destructor), never by the ticker.
void ProgressLine::StopTicker() {
  // The thread is not joinable when Animate never started it, which also makes repeated calls
  // harmless.
  if (!ticker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is set under the lock so the ticker's predicate cannot miss it between checking and
    // waiting.
    stop_ticker_ = true;
  }
  tick_.notify_all();
  // The join happens after the lock is released, because the ticker needs the mutex to wake and
  // exit.
  ticker_.join();
}

void ProgressLine::DrawLocked() {
  if (finished_ || !StdoutIsTerminal()) return;
  std::string line = "  " + PaddedLabel(label_);
  if (total_ != 0) {
    line += ProgressBar(done_, total_, kBarWidth) + " " +
            (counter_.empty() ? fmt::format("{}/{}", done_, total_) : counter_);
    // The spinner is shown only when animated and no custom counter replaces the count.
    if (animated_ && counter_.empty()) line += fmt::format(" {}", "|/-\\"[frame_ % 4]);
  } else {
    // The amount is not known: a block sweeps across the bar while the work runs.
    constexpr std::size_t kBlock = 6;
    const std::size_t span = kBarWidth - kBlock;
    // With span 18, step runs 0..35 and |at| rises 0..18 and falls back, so the block bounces.
    // Example: frame 20 gives step 20 and at = 36 - 20 = 16.
    const std::size_t step = frame_ % (2 * span);
    const std::size_t at = step < span ? step : 2 * span - step;
    line += "[" + std::string(at, '.') + std::string(kBlock, '#') +
            std::string(kBarWidth - kBlock - at, '.') + "]";
    line += fmt::format(" {:.1f} s", std::chrono::duration<double>(
                                         std::chrono::steady_clock::now() - started_)
                                         .count());
    // When the total is unknown, |done_| is shown as a bare count, and only once it is nonzero.
    if (done_ != 0) line += fmt::format("  {}", done_);
  }
  if (!detail_.empty()) line += "  " + Paint(detail_, Tone::kDim);
  fmt::print("\r\x1b[2K{}", line);
  std::fflush(stdout);
  // drawn_ tells Finish and the destructor that a partial line needs erasing.
  drawn_ = true;
}

}  // namespace vantoctl
