// One kernel request shown as one line: a turning wheel while it runs, then what came
// of it. Quiet (for --json) shows nothing.
#ifndef VANTOCTL_STEPS_H_
#define VANTOCTL_STEPS_H_

#include <functional>
#include <string>

#include "session.h"

namespace vantoctl {

struct Step {
  std::string label;
  bool quiet = false;
  // The outcome's text on success; by default "done in <time>".
  std::function<std::string(const AsyncOutcome&)> summary;
};

// Runs the request; on failure finishes the line with the kernel's text and throws.
AsyncOutcome RunStep(const KernelClient& kernel, const Step& step,
                     const std::function<bool(const void*, AsyncCallback)>& start,
                     DataShape shape = DataShape::kNone, std::size_t record_size = 0);

// "850 µs", "12.3 ms", "1.52 s".
std::string DurationText(std::chrono::steady_clock::duration duration);

}  // namespace vantoctl

#endif  // VANTOCTL_STEPS_H_
