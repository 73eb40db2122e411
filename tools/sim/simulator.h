// The service simulator: the web services the kernel calls, on loopback, over HTTPS (with a
// CA of its own) and plain HTTP, with a request log and per-path fault injection. Tests run
// it in-process; vanto-sim runs it from the command line.
//
//   vanto::sim::Simulator sim;
//   ASSERT_TRUE(sim.Start()) << sim.error();
//   sim.WriteCaCertificate(dir + "ca.pem");
//   sim.WriteUrlOverrideFile(dir + "vantourl.json");
//   sim.InjectFault("/api/v1/game/time", Fault::Status(500).Times(1));
//   ... drive the client ...
//   ASSERT_TRUE(sim.WaitForRequests(1, 5s, "/api/v1/game/time"));
#ifndef VANTO_TOOLS_SIM_SIMULATOR_H_
#define VANTO_TOOLS_SIM_SIMULATOR_H_

#include <json/json.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/endpoint.h"
#include "sim/envelope.h"
#include "sim/fault.h"
#include "sim/request_log.h"
#include "sim/url_overrides.h"
#include "sim/world.h"

namespace vanto::sim {

struct SimulatorOptions {
  std::string host = "127.0.0.1";  // address both listeners bind
  int https_port = 0;              // 0: an ephemeral port
  int http_port = 0;
  // Serve HTTPS with a certificate signed by a throw-away CA that is never written out, so
  // a client trusting CaCertificatePem() must refuse it.
  bool untrusted_certificate = false;
  // When not empty, Start() writes the CA certificate (PEM) here.
  std::string ca_file;
  std::uint64_t seed = 1;  // the world's seed
};

class Simulator {
 public:
  // Makes the CA and the server certificates (they stay the same across restarts).
  explicit Simulator(SimulatorOptions options = {});
  ~Simulator();  // stops
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Binds both listeners and returns once both are running; false (see error()) if not.
  bool Start();
  // Stops both listeners, cuts delays short and joins; safe to call twice.
  void Stop();
  bool running() const;
  std::string error() const;

  int https_port() const;
  int http_port() const;
  const std::string& host() const;
  // "https://127.0.0.1:<port>" followed by `path_and_query`.
  std::string HttpsUrl(const std::string& path_and_query = "") const;
  std::string HttpUrl(const std::string& path_and_query = "") const;

  // --- TLS ---
  const std::string& CaCertificatePem() const;
  bool WriteCaCertificate(const std::string& path) const;

  // --- URL override file: every service host at HttpsUrl(), the bare host key at host() ---
  Json::Value UrlOverrides() const;
  std::string UrlOverridesJson() const;
  bool WriteUrlOverrideFile(const std::string& path) const;

  // --- endpoints (may be added while running; same method and path replaces) ---
  void AddEndpoint(Endpoint endpoint);
  void AddEndpoints(std::vector<Endpoint> endpoints);

  // --- request log ---
  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> RequestsTo(const std::string& path,
                                          const std::string& method = "") const;
  std::size_t RequestCount(const std::string& path = "") const;
  void ClearRequests();
  // Waits until RequestCount(path) >= count (all paths when empty); false on timeout.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout,
                       const std::string& path = "") const;
  // Called (serialised) for every request as it arrives, before it is answered.
  void SetRequestObserver(std::function<void(const RecordedRequest&)> observer);

  // --- faults ---
  // `method` empty: every method of the path.
  void InjectFault(const std::string& path, Fault fault, const std::string& method = "");
  void ClearFault(const std::string& path, const std::string& method = "");
  void ClearFaults();
  // Every endpoint with an envelope answers its family's failure form while this is on.
  void SetEnvelopeFailure(bool on);

  // --- state the endpoints serve ---
  // Server time = local time + skew (so the client's offset, local minus server, is -skew).
  void SetServerClockSkew(std::int64_t seconds);
  std::int64_t ServerTime() const;                           // seconds since 1970-01-01 UTC
  void PutFile(const std::string& name, std::string bytes);  // served at /sim/file/<name>
  void RemoveFile(const std::string& name);
  std::optional<std::string> GetFile(const std::string& name) const;

  // Runs `f(World&)` under the world's lock and returns its result.
  template <typename F>
  auto WithWorld(F&& f) {
    std::lock_guard<std::mutex> lock(world_mutex_);
    return f(world_);
  }

  // For handlers: waits, but returns false at once when the simulator is stopping.
  bool SleepUnlessStopping(std::chrono::milliseconds duration) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::mutex world_mutex_;
  World world_;
};

}  // namespace vanto::sim

#endif  // VANTO_TOOLS_SIM_SIMULATOR_H_
