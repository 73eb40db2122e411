// Relay nodes' stand-ins: UDP responders that echo every datagram back to its sender
// after a delay with jitter, dropping a share of them, all drawn from a seeded random
// source, so a test knows what each echo went through.
//
// UdpEchoFleet serves many addresses at once (all of 127.0.0.0/8 is loopback, so
// 127.0.1.1, 127.0.1.2 ... need no set-up), each with its own profile, on two threads
// whatever their number: one receives and draws, one sends each echo when it falls due.
// A delay counts from the datagram's arrival in the kernel, and the sender waits on a
// queue ordered by due time with a tight timer slack, so two thousand addresses still
// echo on time. UdpEchoResponder is the one-address form.
#ifndef VANTO_TOOLS_SIM_UDP_ECHO_H_
#define VANTO_TOOLS_SIM_UDP_ECHO_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vanto::sim {

struct UdpEchoProfile {
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds jitter{0};  // each echo waits delay + uniform [0, jitter] (in us)
  double loss = 0.0;                    // share of datagrams dropped, 0 to 1
  // Junk datagrams sent to the sender at once on each arrival, before the echo (or in
  // place of a dropped one): random bytes of random length, the datagram cut short or
  // grown, copies with the top bit of the 16-bit word at offset 2 set, and copies whose
  // 64-bit word at offset 4 is changed. For testing that a client ignores what it did
  // not ask for.
  std::uint32_t junk = 0;
};

// What became of one datagram (kept per address, oldest first).
struct UdpEchoRecord {
  std::string payload;  // its first bytes (at most 64)
  bool dropped = false;
  std::chrono::microseconds delay{0};  // the wait drawn for it (from arrival to echo)
  // How long it was really held, from its arrival in the kernel to the echo's write: the
  // drawn wait plus the sender thread's lateness; -1 until written (or when dropped).
  std::chrono::microseconds held{-1};
};

struct UdpEchoStats {
  std::uint64_t received = 0;
  std::uint64_t echoed = 0;
  std::uint64_t dropped = 0;
  std::uint64_t junk_sent = 0;
  std::chrono::microseconds late_max{0};    // the latest an echo left after it was due
  std::chrono::microseconds late_total{0};  // summed over the echoes written
};

struct UdpEchoNode {
  std::string address = "127.0.0.1";  // any of 127.0.0.0/8 (or ::1, or a local address)
  std::uint16_t port = 0;             // 0: an ephemeral port
  UdpEchoProfile profile;
};

struct UdpEchoFleetOptions {
  std::vector<UdpEchoNode> nodes;
  std::uint64_t seed = 1;           // node i draws from a source seeded with (seed, i)
  std::size_t record_limit = 4096;  // records kept per node; older ones are dropped
};

class UdpEchoFleet {
 public:
  explicit UdpEchoFleet(UdpEchoFleetOptions options);
  ~UdpEchoFleet();  // stops
  UdpEchoFleet(const UdpEchoFleet&) = delete;
  UdpEchoFleet& operator=(const UdpEchoFleet&) = delete;

  // Binds every node and starts echoing; false (see error()) when one cannot be bound,
  // and then none is.
  bool Start();
  // Stops both threads and closes the sockets; echoes still waiting are dropped. The
  // ports stay readable.
  void Stop();
  const std::string& error() const { return error_; }
  bool running() const { return receiver_.joinable(); }

  std::size_t size() const { return nodes_.size(); }
  const std::string& address(std::size_t node) const;
  std::uint16_t port(std::size_t node) const;
  // Applies to datagrams received from now on.
  void SetProfile(std::size_t node, const UdpEchoProfile& profile);
  UdpEchoProfile Profile(std::size_t node) const;

  UdpEchoStats Stats(std::size_t node) const;
  std::vector<UdpEchoRecord> Records(std::size_t node) const;
  void ClearRecords(std::size_t node);

  // |count| consecutive IPv4 addresses from |first| on, skipping those whose last byte is
  // 0 or 255 (so they also suit a routed subnet), e.g. 127.0.1.1 ... 127.0.1.254,
  // 127.0.2.1 ...; empty when |first| is not IPv4 text.
  static std::vector<std::string> AddressRange(const std::string& first, std::size_t count);

 private:
  struct Node;
  struct PendingEcho;
  struct LaterFirst {
    bool operator()(const PendingEcho& a, const PendingEcho& b) const;
  };

  void Receive();
  void Send();
  void Drain(Node& node);

  UdpEchoFleetOptions options_;
  std::string error_;
  std::vector<std::unique_ptr<Node>> nodes_;
  int epoll_ = -1;
  int wake_ = -1;  // an eventfd: Stop writes, the receiver wakes and leaves
  std::thread receiver_;
  std::thread sender_;

  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::vector<PendingEcho> queue_;  // a heap under LaterFirst
  bool stopping_ = false;
  std::uint64_t arrivals_ = 0;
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
  // Stops the threads and closes the socket; echoes still waiting are dropped.
  void Stop();
  const std::string& error() const { return error_; }

  const std::string& address() const { return options_.address; }
  std::uint16_t port() const { return port_; }
  // Applies to datagrams received from now on.
  void SetProfile(const UdpEchoProfile& profile);

  std::uint64_t received() const;
  std::uint64_t echoed() const;
  std::uint64_t dropped() const;
  std::vector<UdpEchoRecord> Records() const;

 private:
  UdpEchoOptions options_;
  std::string error_;
  std::uint16_t port_ = 0;
  std::unique_ptr<UdpEchoFleet> fleet_;
};

}  // namespace vanto::sim

#endif  // VANTO_TOOLS_SIM_UDP_ECHO_H_
