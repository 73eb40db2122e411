// HTTPS round trips on loopback against the service simulator: the kernel's web calls
// in this process, next to the curl command-line tool making the same request from a
// child process, and a bare process start to tell the two costs of a tool apart.
//
//   bench_web [benchmark flags]
//
// The transport keeps nothing from one request to the next, so every kernel request
// pays a full TCP and TLS handshake, just as every curl process does. What separates
// them is the tool's process start and set-up on one side and, on the other, the TLS
// context the transport builds for each request with the system's CA bundle in it
// (BM_TlsContextWithSystemBundle times that part alone). The curl rows are skipped
// when no curl is found on PATH.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <json/json.h>
#include <openssl/ssl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "net/http_transport.h"
#include "net/web_api.h"
#include "sim/simulator.h"

extern char** environ;

namespace vanto::bench {
namespace {

constexpr int kRequestsPerRow = 200;

enum class Method { kGet, kPost };

// The simulator this process measures against, with a CA the transport trusts; started
// on first use.
class WebTarget {
 public:
  static WebTarget& Get() {
    if (instance_ == nullptr) instance_ = new WebTarget();
    return *instance_;
  }
  static void Release() {
    delete instance_;
    instance_ = nullptr;
  }
  const std::string& ca_file() const { return ca_file_; }
  const std::string& echo_url() const { return echo_url_; }

 private:
  WebTarget() : ca_file_(dir_.path() + "ca.pem"), sim_(Options(ca_file_)) {
    if (!sim_.Start()) throw std::runtime_error("the simulator did not start: " + sim_.error());
    echo_url_ = sim_.HttpsUrl("/sim/echo");
    net::SetCaBundlePath(ca_file_);
  }
  static sim::SimulatorOptions Options(const std::string& ca_file) {
    sim::SimulatorOptions options;
    options.ca_file = ca_file;
    return options;
  }
  static inline WebTarget* instance_ = nullptr;
  ScratchDir dir_;  // before sim_: the simulator writes its CA here on start
  std::string ca_file_;
  sim::Simulator sim_;
  std::string echo_url_;
};

// A small request object, in the form every kernel post sends.
const std::string& PostBody() {
  static const std::string body = [] {
    Json::Value request(Json::objectValue);
    request["game_id"] = 1024;
    request["region"] = "east";
    return net::RequestBody(request);
  }();
  return body;
}

// One web call as the kernel's callers make it: common headers, the request, the
// answer parsed. False when no acceptable answer came.
bool KernelRequest(Method method, const std::string& url) {
  Json::Value answer;
  if (method == Method::kGet) {
    net::HeaderMap headers;
    net::AddCommonHeaders({}, headers);
    return net::ApiGetJson(url, answer, headers);
  }
  return net::ApiPostJson(url, PostBody(), answer);
}

// The first executable file named |name| in a PATH folder; empty when there is none.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  std::size_t begin = 0;
  while (begin <= folders.size()) {
    std::size_t end = folders.find(':', begin);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(begin, end - begin);
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return {};
}

// The curl command making the same request: the same common headers (empty ones left
// out, as the transport leaves them out), no ~/.curlrc, the body thrown away, and a
// failing HTTP status turned into a failing exit status.
std::vector<std::string> CurlCommand(const std::string& curl, Method method,
                                     const WebTarget& target) {
  std::vector<std::string> command = {curl,       "-q", "-sS", "--fail", "--cacert",
                                      target.ca_file(), "-o", "/dev/null"};
  net::HeaderMap headers;
  net::AddCommonHeaders({}, headers);
  for (const auto& [name, value] : headers) {
    if (value.empty()) continue;
    command.push_back("-H");
    command.push_back(name + ": " + value);
  }
  if (method == Method::kPost) {
    command.insert(command.end(), {"-X", "POST", "-H", "Content-Type: application/json",
                                   "--data", PostBody()});
  }
  command.push_back(target.echo_url());
  return command;
}

// Starts |command| and waits for it. Returns the wait status, or minus the error
// number when it could not be started or waited for.
int RunToCompletion(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (spawned != 0) return -spawned;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -errno;
  }
  return status;
}

bool ExitedCleanly(int status) {
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string DescribeFailure(const std::string& what, int status) {
  if (status < 0) return what + " could not be run: " + std::strerror(-status);
  if (WIFEXITED(status)) return what + " exited with " + std::to_string(WEXITSTATUS(status));
  return what + " was killed by signal " + std::to_string(WTERMSIG(status));
}

// Seconds taken by |request|, or a negative value when it failed.
template <typename Request>
double TimeOnce(Request request) {
  const std::int64_t begin = NowNs();
  const bool ok = request();
  const std::int64_t end = NowNs();
  return ok ? static_cast<double>(end - begin) * 1e-9 : -1.0;
}

// ---------------------------------------------------------------- kernel

// The median of the kernel row of |method| in this run, for the curl row's ratio; 0
// until that row has run.
double& KernelP50Ms(Method method) {
  static double medians[2] = {0.0, 0.0};
  return medians[method == Method::kGet ? 0 : 1];
}

// From the call of ApiGetJson / ApiPostJson (with its common headers) to the parsed
// answer: connect, TLS handshake, request, answer, close.
void BM_WebKernel(benchmark::State& state, Method method) {
  const WebTarget* target = nullptr;
  try {
    target = &WebTarget::Get();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const std::string& url = target->echo_url();
  // Once outside the figures: the first request loads the TLS library's tables.
  if (!KernelRequest(method, url)) {
    state.SkipWithError("the kernel's request was not answered");
    return;
  }
  std::vector<double> samples_ms;
  samples_ms.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    const double seconds = TimeOnce([&] { return KernelRequest(method, url); });
    if (seconds < 0) {
      state.SkipWithError("the kernel's request was not answered");
      break;
    }
    state.SetIterationTime(seconds);
    samples_ms.push_back(seconds * 1e3);
  }
  if (samples_ms.empty()) return;
  ReportPercentiles(state, samples_ms, "", "ms");
  KernelP50Ms(method) = Percentile(samples_ms, 0.5);
}
BENCHMARK_CAPTURE(BM_WebKernel, GET, Method::kGet)
    ->Iterations(kRequestsPerRow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WebKernel, POST, Method::kPost)
    ->Iterations(kRequestsPerRow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- curl

// From posix_spawn of curl to waitpid returning: the whole tool, start-up included.
// ratio_p50 divides by the kernel row of the same method in this run, which runs just
// before; a filter that leaves that row out leaves the ratio out.
void BM_WebCurl(benchmark::State& state, Method method) {
  const std::string curl = FindOnPath("curl");
  if (curl.empty()) {
    state.SkipWithError("curl not found on PATH");
    return;
  }
  const WebTarget* target = nullptr;
  try {
    target = &WebTarget::Get();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const std::vector<std::string> command = CurlCommand(curl, method, *target);
  // Once outside the figures, for the page cache.
  const int first = RunToCompletion(command);
  if (!ExitedCleanly(first)) {
    state.SkipWithError(DescribeFailure("curl", first).c_str());
    return;
  }
  std::vector<double> samples_ms;
  samples_ms.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    int status = 0;
    const double seconds = TimeOnce([&] {
      status = RunToCompletion(command);
      return ExitedCleanly(status);
    });
    if (seconds < 0) {
      state.SkipWithError(DescribeFailure("curl", status).c_str());
      break;
    }
    state.SetIterationTime(seconds);
    samples_ms.push_back(seconds * 1e3);
  }
  if (samples_ms.empty()) return;
  ReportPercentiles(state, samples_ms, "", "ms");
  const double kernel_p50 = KernelP50Ms(method);
  if (kernel_p50 > 0) {
    state.counters["kernel_p50_ms"] = kernel_p50;
    state.counters["ratio_p50"] = Percentile(samples_ms, 0.5) / kernel_p50;
  } else {
    state.SetLabel("no kernel row in this run: no ratio");
  }
}
BENCHMARK_CAPTURE(BM_WebCurl, GET, Method::kGet)
    ->Iterations(kRequestsPerRow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WebCurl, POST, Method::kPost)
    ->Iterations(kRequestsPerRow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- process start

// posix_spawn of /bin/true to waitpid returning: what any tool pays before it does
// anything, to subtract from the curl rows.
void BM_SpawnTrue(benchmark::State& state) {
  const std::vector<std::string> command = {"/bin/true"};
  const int first = RunToCompletion(command);
  if (!ExitedCleanly(first)) {
    state.SkipWithError(DescribeFailure("/bin/true", first).c_str());
    return;
  }
  std::vector<double> samples_ms;
  samples_ms.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    int status = 0;
    const double seconds = TimeOnce([&] {
      status = RunToCompletion(command);
      return ExitedCleanly(status);
    });
    if (seconds < 0) {
      state.SkipWithError(DescribeFailure("/bin/true", status).c_str());
      break;
    }
    state.SetIterationTime(seconds);
    samples_ms.push_back(seconds * 1e3);
  }
  ReportPercentiles(state, samples_ms, "", "ms");
}
BENCHMARK(BM_SpawnTrue)
    ->Iterations(kRequestsPerRow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- TLS set-up

// A fresh TLS client context loaded with libcurl's default CA bundle, as libcurl builds
// one for every connection before the transport adds the simulator's CA: a part of
// every kernel request. The curl rows do not pay it, as --cacert replaces that bundle.
void BM_TlsContextWithSystemBundle(benchmark::State& state) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  const std::string bundle = info != nullptr && info->cainfo != nullptr ? info->cainfo : "";
  if (bundle.empty() || access(bundle.c_str(), R_OK) != 0) {
    state.SkipWithError("libcurl has no readable default CA bundle");
    return;
  }
  const auto load = [&] {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    const bool ok = context != nullptr && SSL_CTX_load_verify_file(context, bundle.c_str()) == 1;
    SSL_CTX_free(context);
    return ok;
  };
  std::vector<double> samples_ms;
  samples_ms.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    const double seconds = TimeOnce(load);
    if (seconds < 0) {
      state.SkipWithError(("the CA bundle did not load: " + bundle).c_str());
      break;
    }
    state.SetIterationTime(seconds);
    samples_ms.push_back(seconds * 1e3);
  }
  ReportPercentiles(state, samples_ms, "", "ms");
}
BENCHMARK(BM_TlsContextWithSystemBundle)
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vanto::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vanto::bench::WebTarget::Release();
  return 0;
}
