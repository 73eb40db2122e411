// A relay node's stand-in: echoes every UDP datagram back to its sender after a delay with
// jitter, dropping a share of them, all drawn from a seeded random source.
#ifndef VANTO_TOOLS_SIM_UDP_ECHO_H_
#define VANTO_TOOLS_SIM_UDP_ECHO_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vanto::sim {

struct UdpEchoProfile {
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds jitter{0};  // each echo waits delay + uniform [0, jitter]
  double loss = 0.0;                    // share of datagrams dropped, 0 to 1
};

struct UdpEchoOptions {
  std::string address = "127.0.0.1";  // any of 127.0.0.0/8 (or ::1)
  std::uint16_t port = 0;             // 0: an ephemeral port
  UdpEchoProfile profile;
  std::uint64_t seed = 1;
};

class UdpEchoResponder {
 public:
  explicit UdpEchoResponder(UdpEchoOptions options = {});
  ~UdpEchoResponder();  // stops
  UdpEchoResponder(const UdpEchoResponder&) = delete;
  UdpEchoResponder& operator=(const UdpEchoResponder&) = delete;

  // Binds and starts echoing; false (see error()) when the address cannot be bound.
  bool Start();
  // Stops the thread and closes the socket; echoes still waiting are dropped.
  void Stop();
  const std::string& error() const { return error_; }

  const std::string& address() const { return options_.address; }
  std::uint16_t port() const { return port_; }
  // Applies to datagrams received from now on.
  void SetProfile(const UdpEchoProfile& profile);

  std::uint64_t received() const { return received_; }
  std::uint64_t echoed() const { return echoed_; }
  std::uint64_t dropped() const { return dropped_; }

 private:
  void Run();
  UdpEchoProfile Profile() const;

  UdpEchoOptions options_;
  std::string error_;
  int socket_ = -1;
  int wake_[2] = {-1, -1};  // a pipe: Stop writes, the thread wakes and leaves
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex profile_mutex_;
  UdpEchoProfile profile_;
  std::atomic<std::uint64_t> received_{0};
  std::atomic<std::uint64_t> echoed_{0};
  std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace vanto::sim

#endif  // VANTO_TOOLS_SIM_UDP_ECHO_H_
