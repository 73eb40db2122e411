/*
 * Runs one kernel request through CallAsync, timing it and, unless the step is quiet, showing an
 * animated progress line that ends with the step's summary or the error. Every failure is finished
 * on the line and then thrown as an exception, so callers only ever see successful outcomes.
 */
#include "steps.h"

#include <fmt/core.h>

#include <memory>
#include <stdexcept>

#include "progress.h"

namespace vantoctl {

// Picks the unit by size: 850 µs stays "850 µs", 12300 µs becomes "12.3 ms", 1520000 µs becomes
// "1.52 s".
std::string DurationText(std::chrono::steady_clock::duration duration) {
  const double us = std::chrono::duration<double, std::micro>(duration).count();
  if (us < 1000) return fmt::format("{:.0f} µs", us);
  if (us < 1000000) return fmt::format("{:.1f} ms", us / 1000);
  return fmt::format("{:.2f} s", us / 1000000);
}

AsyncOutcome RunStep(const KernelClient& kernel, const Step& step,
                     const std::function<bool(const void*, AsyncCallback)>& start,
                     DataShape shape, std::size_t record_size) {
  std::unique_ptr<ProgressLine> line;
  if (!step.quiet) {
    line = std::make_unique<ProgressLine>(step.label, 0);
    line->Animate();
  }
  // The time covers only the CallAsync call, not the setup of the progress line.
  const auto started = std::chrono::steady_clock::now();
  AsyncOutcome outcome = CallAsync(start, shape, record_size);
  const std::string took = DurationText(std::chrono::steady_clock::now() - started);
  if (!outcome.ok()) {
    // An unanswered request has no code to turn into text, so it reads "no answer"; any text the
    // outcome carries is appended after a colon.
    std::string error = outcome.answered ? CodeText(kernel, outcome.code) : "no answer";
    if (!outcome.text.empty()) error += ": " + ToUtf8(outcome.text);
    if (line) line->Finish("failed: " + error, Tone::kBad);
    // The line is finished before the throw, so the display shows the failure.
    throw std::runtime_error(step.label + " failed: " + error);
  }
  if (line) {
    line->Finish(step.summary ? fmt::format("{} ({})", step.summary(outcome), took)
                              : "done in " + took);
  }
  return outcome;
}

}  // namespace vantoctl
