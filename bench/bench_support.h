// Small helpers shared by the benchmarks: timing samples and their percentiles, a
// cheap spin-wait, and a scratch directory.
#ifndef VANTO_BENCH_BENCH_SUPPORT_H_
#define VANTO_BENCH_BENCH_SUPPORT_H_

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vanto::bench {

using Clock = std::chrono::steady_clock;

// Nanoseconds on the steady clock; never 0 on a running system, so 0 can mean "not yet".
inline std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// One round of a busy wait: tells the core we are spinning without giving it up.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// Polls |ready| until it gives a non-zero value and returns that value. It spins for
// the first 50 us, then yields between polls: on a loaded machine a thread that only
// spins can keep the very worker it waits for off the CPU.
template <typename Poll>
auto SpinUntil(Poll ready) {
  const std::int64_t spin_until = NowNs() + 50'000;
  for (;;) {
    if (auto value = ready()) return value;
    if (NowNs() < spin_until) {
      CpuRelax();
    } else {
      std::this_thread::yield();
    }
  }
}

// The value below which |q| (0..1) of the samples fall, nearest rank.
inline double Percentile(std::vector<double> samples, double q) {
  if (samples.empty()) return 0.0;
  std::sort(samples.begin(), samples.end());
  const double rank = q * static_cast<double>(samples.size() - 1);
  return samples[static_cast<std::size_t>(rank + 0.5)];
}

// Publishes p50, p99 and max of |samples| as counters named <prefix>p50_<unit> and so on.
inline void ReportPercentiles(benchmark::State& state, const std::vector<double>& samples,
                              const std::string& prefix, const std::string& unit) {
  if (samples.empty()) return;
  state.counters[prefix + "p50_" + unit] = Percentile(samples, 0.50);
  state.counters[prefix + "p99_" + unit] = Percentile(samples, 0.99);
  state.counters[prefix + "max_" + unit] = *std::max_element(samples.begin(), samples.end());
}

// Marks the run with whether the median met its target, so the figure and the goal
// are read side by side.
inline void LabelTarget(benchmark::State& state, double median, double target,
                        const std::string& unit) {
  state.counters["target_" + unit] = target;
  state.SetLabel(std::string("p50 target < ") + std::to_string(static_cast<long>(target)) + " " +
                 unit + (median < target ? ": met" : ": MISSED"));
}

// A fresh directory under the system's temporary folder, removed with its contents.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vanto-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern + "/";
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The directory, ending in '/'.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace vanto::bench

#endif  // VANTO_BENCH_BENCH_SUPPORT_H_
