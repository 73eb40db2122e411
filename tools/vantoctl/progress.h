// Progress of long work (downloads, speed tests) on one line. On a terminal the line is
// redrawn in place as the work advances; otherwise nothing is drawn until Finish prints
// the outcome once, so logs and pipes get one line per step.
#ifndef VANTOCTL_PROGRESS_H_
#define VANTOCTL_PROGRESS_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "output.h"

namespace vantoctl {

// "[########............]" for |done| of |total| in |width| cells (ASCII, so it reads the
// same on any terminal and in captured screens).
std::string ProgressBar(std::size_t done, std::size_t total, std::size_t width);

class ProgressLine {
 public:
  // |total| 0: the amount of work is not known (yet): the bar sweeps instead of filling.
  ProgressLine(std::string label, std::size_t total);
  ~ProgressLine();  // wipes a line left unfinished
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // May be called from any thread (kernel callbacks report progress too).
  void Set(std::size_t done, const std::string& detail = "");
  void SetTotal(std::size_t total);
  // Text shown after the bar instead of "done/total" (empty: the count again).
  void SetCounter(const std::string& counter);
  // Ends the line with the outcome in place of the bar.
  void Finish(const std::string& outcome, Tone tone = Tone::kGood);
  // Redraws the line ten times a second (a turning wheel) until Finish, so a wait on one
  // request shows that something is going on. Only on a terminal.
  void Animate();

 private:
  void DrawLocked();
  void StopTicker();

  std::mutex mutex_;
  std::string label_;
  std::size_t total_;
  std::size_t done_ = 0;
  std::string detail_;
  std::string counter_;
  bool finished_ = false;
  bool drawn_ = false;
  std::size_t frame_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  bool animated_ = false;
  bool stop_ticker_ = false;
  std::condition_variable tick_;
  std::thread ticker_;
};

}  // namespace vantoctl

#endif  // VANTOCTL_PROGRESS_H_
