// The UDP speed test of relay nodes: each node echoes a 12-byte probe back unchanged,
// and the round trips give every tested address its delay, loss and jitter.
//
// One run tests all its addresses together within a budget of about two seconds,
// whatever their number: at most 10 probes per address, at most `burst` probes per
// `period_ms` tick, then a final wait of 300 ms that is also the longest round trip
// accepted. Two ways to run share the rules below (ProbeBook):
//   - RunSpeedTest: a libuv loop on the calling thread with one UDP socket bound to
//     port 0 and a repeating timer (udp_probe_loop.cc). This is the engine of the
//     node lists' test series.
//   - ProbeSocket: one socket with a sender and a receiver thread (udp_probe_socket.cc),
//     for the acceleration start. Its sequence numbers count per socket from 1.
//
// Round trips are microseconds of the monotonic clock: the send time is read just
// before each write, the receive time is the kernel's receive stamp of the answer
// (moved onto the monotonic clock), not a loop's cached time. The figures keep their
// whole-millisecond form; each round trip is rounded to the nearest millisecond (the
// difference of two millisecond clock readings is, on average, the true value).
//
// Candidate ports of a node: the "test_speed_ports" of the local configuration file
// (config/ + CONFIG_FILE_NAME_CONFIG) in file order, integers from 1 to 65535 only,
// each once; when that leaves none, the single `test_speed_port` of the acceleration
// configuration (8000 by default). Each run picks one candidate per address at random.
//
// Threads: a ProbeBook is not locked (the loop owns its book; ProbeSocket locks its own).
// Separate runs share nothing and may go on at once on separate threads.
#ifndef VANTO_NET_UDP_PROBE_H_
#define VANTO_NET_UDP_PROBE_H_

#include <json/json.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/result_codes.h"

namespace vanto::net {

inline constexpr std::uint16_t kProbeMagic = 0x5995;
inline constexpr std::size_t kProbeSize = 12;
inline constexpr int kProbeBudgetMs = 2000;
inline constexpr std::uint16_t kProbeBurst = 30;
inline constexpr std::uint16_t kProbePeriodMs = 30;
inline constexpr std::uint16_t kProbeFinalWaitMs = 300;
inline constexpr int kMaxProbeRounds = 10;
// Figures of an address without an answer (avg_ms, min_ms) or without a probe (jitter).
inline constexpr std::int32_t kNoAnswerMs = 9999;
// What an unanswered probe counts as in the jitter sum.
inline constexpr std::int32_t kLostProbeMs = 999;
inline constexpr std::uint16_t kDefaultTestSpeedPort = 8000;

// The datagram, little-endian on the wire: magic u16, seq u16, sent_ms u64.
struct ProbeDatagram {
  std::uint16_t magic = kProbeMagic;
  std::uint16_t seq = 0;
  std::uint64_t sent_ms = 0;  // the sender's monotonic clock in milliseconds
};
using ProbeBytes = std::array<std::uint8_t, kProbeSize>;

ProbeBytes EncodeProbe(const ProbeDatagram& probe);
// Nothing unless |size| is 12 and the magic is 0x5995.
std::optional<ProbeDatagram> DecodeProbe(const void* data, std::size_t size);

// The parameters of one run.
struct SpeedRun {
  std::uint16_t burst = kProbeBurst;         // probes per tick
  std::uint16_t period_ms = kProbePeriodMs;  // tick
  std::uint16_t rounds = 1;                  // probes per address
  std::uint16_t final_wait_ms = kProbeFinalWaitMs;
};

// floor(1700 / n) held within 1..10; 0 for n = 0.
int ProbeRounds(std::size_t address_count);
// Normal mode: burst 30 and ProbeRounds(n). Fast mode: burst ceil(30 / ProbeRounds(n))
// and one probe per address.
SpeedRun MakeSpeedRun(std::size_t address_count, bool fast);

// One probe slot of an address.
struct SpeedProbe {
  std::uint16_t magic = kProbeMagic;
  std::uint16_t seq = 0;      // as written in the datagram
  std::uint64_t sent_ms = 0;  // as written in the datagram; 0 = not sent
  std::int64_t sent_ns = 0;   // monotonic send time
  std::int64_t recv_ns = 0;   // monotonic receive time of the first valid answer; 0 = none
};

// One tested address.
struct SpeedTarget {
  std::uint32_t address = 0;  // IPv4, network order
  std::uint16_t port = 0;     // destination port, host order
  std::string ip;             // dotted text
  std::vector<SpeedProbe> slots;
};

// One probe of a result, for display.
struct ProbeSample {
  std::uint16_t seq = 0;
  bool sent = false;
  bool answered = false;     // a valid answer within the final wait
  std::int64_t rtt_us = -1;  // round trip of a valid answer, also of one too late; else -1
  std::int32_t rtt_ms = -1;  // the whole milliseconds the figures use; -1 unless answered
};

// The result of one address. The figures are whole milliseconds; loss is a percentage.
struct SpeedStat {
  std::int32_t min_ms = kNoAnswerMs;  // kNoAnswerMs when none answered
  std::int32_t max_ms = 0;
  std::int32_t avg_ms = kNoAnswerMs;  // truncated mean; kNoAnswerMs when none answered
  std::int32_t sent = 0;
  std::int32_t answered = 0;
  std::int32_t jitter = kNoAnswerMs;  // kNoAnswerMs when nothing was sent
  std::int32_t loss = 100;            // ceil(100 x lost / sent); 100 when nothing was sent
  std::uint32_t address = 0;          // IPv4, network order
  std::uint16_t port = 0;             // host order
  std::string ip;
  std::int64_t avg_us = -1;          // untruncated mean of the answered round trips
  std::vector<ProbeSample> samples;  // one per slot, in slot order
};

// The figures of one address from its slots. A slot counts as answered when it was
// sent, has an answer and its round trip in whole milliseconds lies within 0 ..
// |final_wait_ms|. jitter = ceil(sqrt(sum of d^2 / sent)) over the sent slots, d = rtt -
// avg_ms when answered and 999 - avg_ms when not.
SpeedStat ComputeSpeedStat(const SpeedTarget& target,
                           std::uint16_t final_wait_ms = kProbeFinalWaitMs);

// One address to test.
struct ProbeAddress {
  std::string ip;                    // dotted IPv4
  std::vector<std::uint16_t> ports;  // candidate test ports (see the top of this file)
};

struct ProbeOptions {
  bool fast = false;  // "fast_udp_ping"
  // Fixes the random port choice; by default it is seeded with the current time.
  std::optional<std::uint32_t> port_seed;
};

struct ProbeRef {
  std::uint32_t target = 0;
  std::uint16_t slot = 0;
};

// The targets, slots and counters of one run, and the rules that fill them.
class ProbeBook {
 public:
  enum class Numbering {
    kPerAddress,  // slot i of every address carries seq i
    kPerSocket,   // the sender numbers its datagrams; the book maps numbers to slots
  };

  // Builds the targets: one per IPv4 address (the first entry of an address decides its
  // ports); entries whose address is not IPv4 text or that have no candidate port are
  // left out. Slot i gets magic 0x5995, seq i, times 0.
  ProbeBook(const std::vector<ProbeAddress>& addresses, const ProbeOptions& options,
            Numbering numbering = Numbering::kPerAddress);

  bool empty() const { return targets_.empty(); }
  const SpeedRun& run() const { return run_; }
  const std::vector<SpeedTarget>& targets() const { return targets_; }
  std::size_t total() const { return total_; }  // rounds x addresses
  std::size_t sent_count() const { return sent_count_; }
  bool done() const { return sent_count_ >= total_; }

  // The probes of the next tick, at most `burst`: probe k = sent_count + i goes to
  // address k mod n, slot k div n. Counts them as sent.
  std::vector<ProbeRef> TakeBurst();
  // Records that |probe| leaves now (|now_ns|, monotonic) and returns its datagram. With
  // per-socket numbering |seq| is the sender's number for it, otherwise ignored.
  ProbeBytes MarkSent(ProbeRef probe, std::int64_t now_ns, std::uint16_t seq = 0);
  // The write of |probe| failed: it never left, so it counts as not sent.
  void MarkUnsent(ProbeRef probe);
  const SpeedTarget& TargetOf(ProbeRef probe) const { return targets_[probe.target]; }

  // A datagram from |sender| (IPv4, network order) received at |recv_ns| (monotonic).
  // True when it answered a slot: 12 bytes with the magic, a sequence of this run, a
  // sender that is the slot's address, and the time stamp the slot was sent with. The
  // first valid answer of a slot stands; everything else is ignored and counted.
  bool Accept(std::uint32_t sender, const void* data, std::size_t size, std::int64_t recv_ns);
  std::uint64_t ignored() const { return ignored_; }

  // One result per target, in the order the addresses were first given.
  std::vector<SpeedStat> Statistics() const;

 private:
  SpeedProbe* FindSlot(std::uint32_t sender, const ProbeDatagram& datagram);

  Numbering numbering_;
  SpeedRun run_;
  std::vector<SpeedTarget> targets_;
  std::unordered_map<std::uint32_t, std::uint32_t> by_address_;
  std::unordered_map<std::uint16_t, ProbeRef> by_seq_;  // per-socket numbering only
  std::size_t total_ = 0;
  std::size_t sent_count_ = 0;
  std::uint64_t ignored_ = 0;
};

// The outcome of a run.
struct SpeedTestResult {
  // 0; kResultNoNodeData when there is nothing to test; kResultStartTaskFailed when the
  // socket or the loop could not be set up (no probe left).
  int code = kResultOk;
  std::vector<SpeedStat> stats;  // one per tested address
  std::uint64_t ignored = 0;     // datagrams that answered no slot
  std::int64_t elapsed_us = 0;   // wall time of the run
  std::int64_t cpu_us = 0;       // CPU time of the engine's own threads
};

// The event-loop run on the calling thread (blocks for about two seconds).
SpeedTestResult RunSpeedTest(const std::vector<ProbeAddress>& addresses,
                             const ProbeOptions& options = {});

// The socket variant: one IPv4 UDP socket (SO_REUSEADDR, port 0), a sender thread that
// writes the probes on the same schedule as the loop, numbered per socket from 1, and a
// receiver thread. The receiver stops `final_wait_ms` after the sender's last tick (the
// acceptance window is over then), or at Stop.
class ProbeSocket {
 public:
  ProbeSocket();
  ~ProbeSocket();  // Stop and Close
  ProbeSocket(const ProbeSocket&) = delete;
  ProbeSocket& operator=(const ProbeSocket&) = delete;

  // Opens and binds the socket; true when it is open.
  bool Open();
  bool is_open() const { return fd_ >= 0; }
  std::uint16_t local_port() const { return local_port_; }

  // Starts a run over |addresses|: kResultOk, kResultNoNodeData (nothing to test, no
  // thread started) or kResultStartTaskFailed (not open, or a run still going).
  int Start(const std::vector<ProbeAddress>& addresses, const ProbeOptions& options = {});
  // Waits until the run has ended or |timeout| has passed; true when it has ended.
  bool Wait(std::chrono::milliseconds timeout);
  // Ends the run now (both threads are joined); answers not read by then are lost.
  void Stop();
  void Close();

  // The figures of the current or last run (final once Wait returned true).
  SpeedTestResult Results() const;

 private:
  void SendLoop();
  void ReceiveLoop();
  void Join();

  int fd_ = -1;
  int wake_ = -1;  // an eventfd that ends the receiver's wait
  std::uint16_t local_port_ = 0;
  std::atomic<std::uint16_t> sequence_{0};  // the last number used; the first sent is 1

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  std::optional<ProbeBook> book_;
  bool stop_ = false;
  bool sending_done_ = false;
  bool ended_ = false;
  std::int64_t receive_until_ns_ = 0;  // 0 until the sender's last tick
  std::int64_t started_ns_ = 0;
  std::int64_t ended_ns_ = 0;
  std::int64_t cpu_ns_ = 0;

  std::thread sender_;
  std::thread receiver_;
};

// Open, Start, Wait and Close in one call.
SpeedTestResult RunSpeedTestOnSocket(const std::vector<ProbeAddress>& addresses,
                                     const ProbeOptions& options = {});

// The test ports and fast flag of the local configuration file.
struct ProbeSettings {
  std::vector<std::uint16_t> test_speed_ports;  // valid, each once, in file order
  bool fast = false;                            // "fast_udp_ping"
};
ProbeSettings ParseProbeSettings(const Json::Value& local_config);
// Reads |path| (a missing or unreadable file gives no ports and normal mode).
ProbeSettings LoadProbeSettings(const std::string& path);
// The candidate ports of a node (see the top of this file).
std::vector<std::uint16_t> CandidatePorts(const ProbeSettings& settings,
                                          std::uint16_t test_speed_port = kDefaultTestSpeedPort);

}  // namespace vanto::net

#endif  // VANTO_NET_UDP_PROBE_H_
