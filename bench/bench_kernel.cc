// The real libraries, loaded as the user interface loads them: a copy of
// libVantoKernel.so (and libVantoDebug.so) in a fresh base directory, bound by dlsym.
//
//   bench_kernel [benchmark flags]      runs the benchmarks
//   bench_kernel --init-child <dir>     loads <dir>/libVantoKernel.so, times one
//                                       Vanto_Init and prints the figures
//
// The kernel's objects live for the process, so only a new process shows what the
// first Vanto_Init costs; the parent re-executes itself once per sample.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "vanto/vanto_kernel.h"
#include "vanto/vanto_kernel_internal.h"

extern char** environ;

namespace vanto::bench {
namespace {

constexpr double kEchoTargetUs = 50.0;
constexpr double kFirstInitTargetMs = 20.0;
constexpr int kFirstInitSamples = 20;

// Copies the built libraries into |dir|, which then is the kernel's base directory.
void PopulateBaseDirectory(const std::string& dir) {
  std::filesystem::copy_file(VANTO_KERNEL_LIB, dir + "libVantoKernel.so");
  std::filesystem::copy_file(VANTO_DEBUG_LIB, dir + "libVantoDebug.so");
}

struct KernelExports {
  decltype(&Vanto_Init) init = nullptr;
  decltype(&Vanto_InternalEcho) echo = nullptr;
  decltype(&Vanto_InternalPoolState) pool_state = nullptr;
  decltype(&Vanto_InternalLogFilePath) log_file_path = nullptr;
};

template <typename Fn>
void Bind(void* handle, const char* name, Fn& slot) {
  void* address = dlsym(handle, name);
  if (address == nullptr) throw std::runtime_error(std::string("missing export ") + name);
  slot = reinterpret_cast<Fn>(address);
}

KernelExports LoadKernel(const std::string& dir) {
  const std::string path = dir + "libVantoKernel.so";
  // Stays loaded: the kernel's detached workers run until the process ends.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error(dlerror());
  KernelExports k;
  Bind(handle, "Vanto_Init", k.init);
  Bind(handle, "Vanto_InternalEcho", k.echo);
  Bind(handle, "Vanto_InternalPoolState", k.pool_state);
  Bind(handle, "Vanto_InternalLogFilePath", k.log_file_path);
  return k;
}

// The kernel this process benchmarks against, loaded and started on first use.
class SharedKernel {
 public:
  static SharedKernel& Get() {
    if (instance_ == nullptr) instance_ = new SharedKernel();
    return *instance_;
  }
  // Only the directory goes; the library stays mapped and its workers stay idle.
  static void RemoveDirectory() {
    if (instance_ != nullptr) instance_->dir_.reset();
  }
  const KernelExports& exports() const { return exports_; }

 private:
  SharedKernel() : dir_(std::make_unique<ScratchDir>()) {
    PopulateBaseDirectory(dir_->path());
    exports_ = LoadKernel(dir_->path());
    exports_.init(u"");
    unsigned live = 0;
    while (live < 40) {
      exports_.pool_state(nullptr, &live);
      std::this_thread::yield();
    }
  }
  static inline SharedKernel* instance_ = nullptr;  // never destroyed
  std::unique_ptr<ScratchDir> dir_;
  KernelExports exports_;
};

// ---------------------------------------------------------------- echo round trip

// The callback side of a spin-waited round trip: a stamp the benchmark thread polls.
struct SpinSignal {
  std::atomic<std::int64_t> callback_ns{0};
  std::atomic<int> code{-1};
};

void SpinCallback(const void* context, int code, const void* /*data*/) {
  auto* signal = static_cast<SpinSignal*>(const_cast<void*>(context));
  const std::int64_t now = NowNs();
  signal->code.store(code, std::memory_order_relaxed);
  signal->callback_ns.store(now, std::memory_order_release);
}

// Both round trips take gap_us: 0 sends the next request as soon as the previous one
// has been answered, so the worker that answered is often still awake and takes it
// straight from the queue; 200 waits that long first, so every worker is asleep again
// and the hand-over includes waking one (requests arriving now and then).

// From the call of Vanto_InternalEcho(…, 0, 0, cb) to the first line of the callback on
// the worker. The benchmark thread spins on the stamp (yielding after 50 us), so its
// own wake-up is not in the figure: this is the kernel's part of the round trip.
void BM_EchoRoundTripSpin(benchmark::State& state) {
  const KernelExports& k = SharedKernel::Get().exports();
  const auto gap = std::chrono::microseconds(state.range(0));
  static SpinSignal* const signal = new SpinSignal();  // workers may outlive this frame
  std::vector<double> samples_us;
  samples_us.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    signal->callback_ns.store(0, std::memory_order_relaxed);
    const std::int64_t call_ns = NowNs();
    if (!k.echo(signal, 0, 0, &SpinCallback)) {
      state.SkipWithError("Vanto_InternalEcho refused the request");
      break;
    }
    const std::int64_t callback_ns =
        SpinUntil([] { return signal->callback_ns.load(std::memory_order_acquire); });
    if (signal->code.load(std::memory_order_relaxed) != 0) {
      state.SkipWithError("the echo reported a failure");
      break;
    }
    const double seconds = static_cast<double>(callback_ns - call_ns) * 1e-9;
    state.SetIterationTime(seconds);
    samples_us.push_back(seconds * 1e6);
    if (gap.count() != 0) std::this_thread::sleep_for(gap);
  }
  ReportPercentiles(state, samples_us, "", "us");
  if (!samples_us.empty()) LabelTarget(state, Percentile(samples_us, 0.5), kEchoTargetUs, "us");
}
BENCHMARK(BM_EchoRoundTripSpin)
    ->ArgName("gap_us")
    ->Arg(0)
    ->Arg(200)
    ->Iterations(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The callback side of a blocking round trip: the benchmark thread sleeps on a
// condition variable until the callback signals it.
struct BlockingSignal {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  int code = -1;
  std::int64_t callback_ns = 0;
};

void BlockingCallback(const void* context, int code, const void* /*data*/) {
  auto* signal = static_cast<BlockingSignal*>(const_cast<void*>(context));
  const std::int64_t now = NowNs();
  {
    std::lock_guard<std::mutex> lock(signal->mutex);
    signal->callback_ns = now;
    signal->code = code;
    signal->done = true;
  }
  signal->changed.notify_one();
}

// The whole round trip as a blocking caller sees it: from the call to the benchmark
// thread running again after the callback's notify. The callback's own stamp is
// reported next to it (callback_p50_us), so the cost of waking the caller is the
// difference.
void BM_EchoRoundTripCondVar(benchmark::State& state) {
  const KernelExports& k = SharedKernel::Get().exports();
  const auto gap = std::chrono::microseconds(state.range(0));
  static BlockingSignal* const signal = new BlockingSignal();  // notify may follow our return
  std::vector<double> wake_us;
  std::vector<double> callback_us;
  wake_us.reserve(static_cast<std::size_t>(state.max_iterations));
  callback_us.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(signal->mutex);
      signal->done = false;
    }
    const std::int64_t call_ns = NowNs();
    if (!k.echo(signal, 0, 0, &BlockingCallback)) {
      state.SkipWithError("Vanto_InternalEcho refused the request");
      break;
    }
    std::int64_t callback_ns;
    int code;
    {
      std::unique_lock<std::mutex> lock(signal->mutex);
      signal->changed.wait(lock, [] { return signal->done; });
      callback_ns = signal->callback_ns;
      code = signal->code;
    }
    const std::int64_t woken_ns = NowNs();
    if (code != 0) {
      state.SkipWithError("the echo reported a failure");
      break;
    }
    const double seconds = static_cast<double>(woken_ns - call_ns) * 1e-9;
    state.SetIterationTime(seconds);
    wake_us.push_back(seconds * 1e6);
    callback_us.push_back(static_cast<double>(callback_ns - call_ns) * 1e-3);
    if (gap.count() != 0) std::this_thread::sleep_for(gap);
  }
  ReportPercentiles(state, wake_us, "", "us");
  if (!callback_us.empty()) state.counters["callback_p50_us"] = Percentile(callback_us, 0.5);
  if (!wake_us.empty()) LabelTarget(state, Percentile(wake_us, 0.5), kEchoTargetUs, "us");
}
BENCHMARK(BM_EchoRoundTripCondVar)
    ->ArgName("gap_us")
    ->Arg(0)
    ->Arg(200)
    ->Iterations(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- Vanto_Init

struct ChildFigures {
  double init_us = 0.0;
  double dlopen_us = 0.0;
  unsigned configured_threads = 0;
  int log_open = 0;
};

// Runs this executable with --init-child |dir| and reads back what it measured.
ChildFigures RunInitChild(const std::string& dir) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  std::string self = "/proc/self/exe";
  std::string flag = "--init-child";
  std::string where = dir;
  char* argv[] = {self.data(), flag.data(), where.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(spawned));
  }
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ChildFigures figures;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text.c_str(), "init_us=%lf dlopen_us=%lf threads=%u log=%d", &figures.init_us,
                  &figures.dlopen_us, &figures.configured_threads, &figures.log_open) != 4) {
    throw std::runtime_error("the init child failed: " + text);
  }
  return figures;
}

// The first Vanto_Init of a process on a base directory holding only the two
// libraries: it loads the log library, opens the log and starts the 40 workers; the
// child checks that both happened. One child process per
// sample; the library copy and the process start are outside the figure.
void BM_InitFirstInProcess(benchmark::State& state) {
  std::vector<double> init_ms;
  std::vector<double> dlopen_ms;
  for (auto _ : state) {
    ChildFigures figures;
    try {
      ScratchDir dir;
      PopulateBaseDirectory(dir.path());
      figures = RunInitChild(dir.path());
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    if (figures.configured_threads != 40 || figures.log_open != 1) {
      state.SkipWithError("the child's kernel did not start its pool or open its log");
      break;
    }
    state.SetIterationTime(figures.init_us * 1e-6);
    init_ms.push_back(figures.init_us * 1e-3);
    dlopen_ms.push_back(figures.dlopen_us * 1e-3);
  }
  if (init_ms.empty()) return;
  state.counters["p50_ms"] = Percentile(init_ms, 0.5);
  state.counters["min_ms"] = *std::min_element(init_ms.begin(), init_ms.end());
  state.counters["max_ms"] = *std::max_element(init_ms.begin(), init_ms.end());
  state.counters["dlopen_p50_ms"] = Percentile(dlopen_ms, 0.5);
  LabelTarget(state, Percentile(init_ms, 0.5), kFirstInitTargetMs, "ms");
}
BENCHMARK(BM_InitFirstInProcess)
    ->Iterations(kFirstInitSamples)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Vanto_Init again on a kernel that is already running: it re-reads its files on the
// existing objects (and writes one log line).
void BM_InitRepeated(benchmark::State& state) {
  const KernelExports& k = SharedKernel::Get().exports();
  std::vector<double> samples_us;
  samples_us.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    const std::int64_t begin = NowNs();
    k.init(u"");
    const double seconds = static_cast<double>(NowNs() - begin) * 1e-9;
    state.SetIterationTime(seconds);
    samples_us.push_back(seconds * 1e6);
  }
  ReportPercentiles(state, samples_us, "", "us");
}
BENCHMARK(BM_InitRepeated)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The child side of BM_InitFirstInProcess.
int InitChildMain(const std::string& dir) {
  const std::int64_t load_begin = NowNs();
  const KernelExports k = LoadKernel(dir);
  const std::int64_t init_begin = NowNs();
  k.init(u"");
  const std::int64_t init_end = NowNs();
  unsigned configured = 0;
  k.pool_state(&configured, nullptr);
  char log_path[4096] = "";
  k.log_file_path(log_path, sizeof log_path);
  std::printf("init_us=%.1f dlopen_us=%.1f threads=%u log=%d\n",
              static_cast<double>(init_end - init_begin) * 1e-3,
              static_cast<double>(init_begin - load_begin) * 1e-3, configured,
              log_path[0] != '\0' && std::filesystem::exists(log_path) ? 1 : 0);
  std::fflush(stdout);
  // The kernel's detached workers are still running; leave without running
  // destructors under their feet.
  std::_Exit(0);
}

}  // namespace
}  // namespace vanto::bench

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--init-child") == 0) {
    std::string dir = argv[2];
    if (!dir.empty() && dir.back() != '/') dir.push_back('/');
    try {
      return vanto::bench::InitChildMain(dir);
    } catch (const std::exception& e) {
      std::printf("error: %s\n", e.what());
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vanto::bench::SharedKernel::RemoveDirectory();
  return 0;
}
