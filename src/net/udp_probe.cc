/*
 * Implements the probe wire format, the sizing of a run, the per-address figures and the ProbeBook
 * bookkeeping, and reads the test ports from the local configuration. A driver builds a ProbeBook
 * and repeatedly takes a burst. It calls MarkSent before each write, or MarkUnsent when the write
 * fails, and feeds every received datagram to Accept. Statistics then runs ComputeSpeedStat once
 * per target. An answer counts only when its sender, sequence and sent_ms stamp match a slot that
 * was sent and is not yet answered.
 */
#include "net/udp_probe.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "common/json_file.h"

namespace vanto::net {
namespace {

// The smallest r >= 0 with r * r * denominator >= numerator: ceil(sqrt(numerator /
// denominator)) without the rounding slips of floating point.
std::int64_t CeilSqrtOfRatio(std::int64_t numerator, std::int64_t denominator) {
  if (numerator <= 0 || denominator <= 0) return 0;
  // The floating estimate is corrected in both directions. For 51/2, sqrt(25.5) gives 6; 5*5*2 =
  // 50 is below 51, so 6 stays. For 50/2 the result is exactly 5.
  auto r = static_cast<std::int64_t>(
      std::ceil(std::sqrt(static_cast<double>(numerator) / static_cast<double>(denominator))));
  while (r > 0 && (r - 1) * (r - 1) * denominator >= numerator) --r;
  while (r * r * denominator < numerator) ++r;
  return r;
}

// Mixes the wall and monotonic tick counts and folds the high 32 bits into the low; it only seeds
// the port choice.
std::uint32_t TimeSeed() {
  const auto now = std::chrono::system_clock::now().time_since_epoch().count() ^
                   std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<std::uint32_t>(now ^ (now >> 32));
}

}  // namespace

// Bytes 0-1 hold the magic, 2-3 the seq and 4-11 sent_ms, low byte first; seq 0x0102 gives
// bytes[2] = 0x02 and bytes[3] = 0x01.
ProbeBytes EncodeProbe(const ProbeDatagram& probe) {
  ProbeBytes bytes{};
  bytes[0] = static_cast<std::uint8_t>(probe.magic);
  bytes[1] = static_cast<std::uint8_t>(probe.magic >> 8);
  bytes[2] = static_cast<std::uint8_t>(probe.seq);
  bytes[3] = static_cast<std::uint8_t>(probe.seq >> 8);
  for (int i = 0; i < 8; ++i) bytes[4 + i] = static_cast<std::uint8_t>(probe.sent_ms >> (8 * i));
  return bytes;
}

std::optional<ProbeDatagram> DecodeProbe(const void* data, std::size_t size) {
  if (data == nullptr || size != kProbeSize) return std::nullopt;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  ProbeDatagram probe;
  probe.magic = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  if (probe.magic != kProbeMagic) return std::nullopt;
  probe.seq = static_cast<std::uint16_t>(bytes[2] | (bytes[3] << 8));
  probe.sent_ms = 0;
  for (int i = 0; i < 8; ++i) probe.sent_ms |= std::uint64_t{bytes[4 + i]} << (8 * i);
  return probe;
}

// The period cancels, leaving floor(1700 / n). One address gives 1700, clamped to 10; 200
// addresses give 8; 2000 give 0, raised to 1.
int ProbeRounds(std::size_t address_count) {
  if (address_count == 0) return 0;
  // (budget x period - final wait x period) / (n x period): the ticks left for sending
  // once the final wait is set aside, shared among the addresses.
  const std::size_t sendable = (static_cast<std::size_t>(kProbeBudgetMs) * kProbePeriodMs -
                                static_cast<std::size_t>(kProbeFinalWaitMs) * kProbePeriodMs) /
                               (address_count * kProbePeriodMs);
  return static_cast<int>(std::clamp<std::size_t>(sendable, 1, kMaxProbeRounds));
}

SpeedRun MakeSpeedRun(std::size_t address_count, bool fast) {
  SpeedRun run;
  // The max covers n = 0, where ProbeRounds is 0, so the fast-mode division always has at least 1.
  // With 200 addresses, fast mode sends burst ceil(30/8) = 4 with one round, while normal mode
  // sends burst 30 over 8 rounds.
  const int rounds = std::max(1, ProbeRounds(address_count));
  if (fast) {
    run.burst = static_cast<std::uint16_t>((kProbeBurst + rounds - 1) / rounds);
    run.rounds = 1;
  } else {
    run.burst = kProbeBurst;
    run.rounds = static_cast<std::uint16_t>(rounds);
  }
  return run;
}

SpeedStat ComputeSpeedStat(const SpeedTarget& target, std::uint16_t final_wait_ms) {
  SpeedStat stat;
  stat.address = target.address;
  stat.port = target.port;
  stat.ip = target.ip;
  std::int64_t sum_ms = 0;
  std::int64_t sum_ns = 0;
  for (const SpeedProbe& slot : target.slots) {
    ProbeSample sample;
    sample.seq = slot.seq;
    sample.sent = slot.sent_ms != 0;
    // rtt_us is filled for any answer, even a late one. rtt_ms rounds to the nearest millisecond:
    // 1.5 ms becomes 2.
    if (sample.sent && slot.recv_ns != 0) {
      const std::int64_t rtt_ns = slot.recv_ns - slot.sent_ns;
      sample.rtt_us = rtt_ns / 1000;
      if (rtt_ns >= 0) {
        const std::int64_t rtt_ms = (rtt_ns + 500'000) / 1'000'000;
        if (rtt_ms <= final_wait_ms) {
          sample.answered = true;
          sample.rtt_ms = static_cast<std::int32_t>(rtt_ms);
          sum_ms += rtt_ms;
          sum_ns += rtt_ns;
          stat.min_ms = std::min(stat.min_ms, sample.rtt_ms);
          stat.max_ms = std::max(stat.max_ms, sample.rtt_ms);
          ++stat.answered;
        }
      }
    }
    if (sample.sent) ++stat.sent;
    stat.samples.push_back(sample);
  }
  // avg_ms truncates, so round trips of 10 and 11 ms give 10. avg_us comes from the nanosecond sum
  // instead.
  if (stat.answered > 0) {
    stat.avg_ms = static_cast<std::int32_t>(sum_ms / stat.answered);
    stat.avg_us = sum_ns / stat.answered / 1000;
  }
  if (stat.sent == 0) {
    stat.loss = 100;
    stat.jitter = kNoAnswerMs;
    return stat;
  }
  const std::int64_t lost = stat.sent - stat.answered;
  // Rounds the percentage up: 1 lost of 3 gives (100 + 2) / 3 = 34.
  stat.loss = static_cast<std::int32_t>((100 * lost + stat.sent - 1) / stat.sent);
  std::int64_t squares = 0;
  for (const ProbeSample& sample : stat.samples) {
    if (!sample.sent) continue;
    // A lost probe counts as 999 ms. Answers of 10 ms and one loss give squares 0 + 989^2 = 978121
    // and jitter ceil(sqrt(978121 / 2)) = 700. With no answer avg_ms stays 9999, so jitter comes
    // out as 9000.
    const std::int64_t d = (sample.answered ? sample.rtt_ms : kLostProbeMs) - stat.avg_ms;
    squares += d * d;
  }
  stat.jitter = static_cast<std::int32_t>(CeilSqrtOfRatio(squares, stat.sent));
  return stat;
}

ProbeBook::ProbeBook(const std::vector<ProbeAddress>& addresses, const ProbeOptions& options,
                     Numbering numbering)
    : numbering_(numbering) {
  // Only accepted entries draw from the generator, so the same seed and address list always give
  // the same ports.
  std::mt19937 random(options.port_seed ? *options.port_seed : TimeSeed());
  for (const ProbeAddress& entry : addresses) {
    in_addr parsed{};
    if (entry.ports.empty() || inet_pton(AF_INET, entry.ip.c_str(), &parsed) != 1) continue;
    // A repeated address is skipped, so its first entry's ports decide. by_address_ maps the
    // network-order address to its index in targets_.
    if (by_address_.count(parsed.s_addr) != 0) continue;
    by_address_.emplace(parsed.s_addr, static_cast<std::uint32_t>(targets_.size()));
    SpeedTarget target;
    target.address = parsed.s_addr;
    target.port = entry.ports[random() % entry.ports.size()];
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &parsed, text, sizeof text);
    target.ip = text;
    targets_.push_back(std::move(target));
  }
  // Sized from the deduplicated count, so skipped entries do not shrink the rounds. Slot i gets
  // seq i, and total_ is targets times rounds.
  run_ = MakeSpeedRun(targets_.size(), options.fast);
  for (SpeedTarget& target : targets_) {
    target.slots.resize(run_.rounds);
    for (std::uint16_t i = 0; i < run_.rounds; ++i) target.slots[i].seq = i;
  }
  total_ = targets_.size() * run_.rounds;
}

std::vector<ProbeRef> ProbeBook::TakeBurst() {
  std::vector<ProbeRef> burst;
  const std::size_t n = targets_.size();
  // Probe k cycles through the targets before the next slot: with 3 targets a burst of 4 gives
  // (0,0), (1,0), (2,0), (0,1). An empty book has total_ 0, so k % n is never reached.
  while (burst.size() < run_.burst && sent_count_ < total_) {
    const std::size_t k = sent_count_++;
    burst.push_back({static_cast<std::uint32_t>(k % n), static_cast<std::uint16_t>(k / n)});
  }
  return burst;
}

ProbeBytes ProbeBook::MarkSent(ProbeRef probe, std::int64_t now_ns, std::uint16_t seq) {
  SpeedProbe& slot = targets_[probe.target].slots[probe.slot];
  // With per-socket numbering a number already in by_seq_ is repointed to this probe. recv_ns is
  // cleared so an earlier answer does not carry over.
  if (numbering_ == Numbering::kPerSocket) {
    slot.seq = seq;
    by_seq_[seq] = probe;
  }
  slot.sent_ns = now_ns;
  // 0 means "not sent"; only the first millisecond after boot could give it.
  slot.sent_ms = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(now_ns / 1'000'000));
  slot.recv_ns = 0;
  return EncodeProbe({slot.magic, slot.seq, slot.sent_ms});
}

void ProbeBook::MarkUnsent(ProbeRef probe) {
  SpeedProbe& slot = targets_[probe.target].slots[probe.slot];
  // With sent_ms 0, FindSlot rejects any answer to this slot. The map entry is erased only while
  // it still points at this probe, because a later send may have taken the number.
  slot.sent_ms = 0;
  slot.sent_ns = 0;
  slot.recv_ns = 0;
  if (numbering_ == Numbering::kPerSocket) {
    auto it = by_seq_.find(slot.seq);
    if (it != by_seq_.end() && it->second.target == probe.target && it->second.slot == probe.slot) {
      by_seq_.erase(it);
    }
  }
}

SpeedProbe* ProbeBook::FindSlot(std::uint32_t sender, const ProbeDatagram& datagram) {
  SpeedProbe* slot = nullptr;
  if (numbering_ == Numbering::kPerAddress) {
    // The seq is bounds-checked before indexing the slots. Per-socket lookups also require the
    // map's target to be the sender. The final sent_ms comparison ties the answer to this very
    // send.
    if (datagram.seq >= run_.rounds) return nullptr;
    auto it = by_address_.find(sender);
    if (it == by_address_.end()) return nullptr;
    slot = &targets_[it->second].slots[datagram.seq];
  } else {
    auto it = by_seq_.find(datagram.seq);
    if (it == by_seq_.end() || targets_[it->second.target].address != sender) return nullptr;
    slot = &targets_[it->second.target].slots[it->second.slot];
  }
  if (slot->sent_ms == 0 || slot->sent_ms != datagram.sent_ms) return nullptr;
  return slot;
}

bool ProbeBook::Accept(std::uint32_t sender, const void* data, std::size_t size,
                       std::int64_t recv_ns) {
  // Malformed datagrams and those that match no slot are counted alike in ignored_.
  std::optional<ProbeDatagram> datagram = DecodeProbe(data, size);
  SpeedProbe* slot = datagram ? FindSlot(sender, *datagram) : nullptr;
  // A copy arriving after the first answer (a duplicate on the way, or a replay) would
  // only make the round trip look longer than it was.
  if (slot == nullptr || slot->recv_ns != 0) {
    ++ignored_;
    return false;
  }
  // An answer cannot come before its probe left; a stamp that says so is the clocks'
  // conversion, not the network.
  slot->recv_ns = std::max(recv_ns, slot->sent_ns);
  return true;
}

std::vector<SpeedStat> ProbeBook::Statistics() const {
  std::vector<SpeedStat> stats;
  stats.reserve(targets_.size());
  for (const SpeedTarget& target : targets_) {
    // The run's final wait is the acceptance limit for every target.
    stats.push_back(ComputeSpeedStat(target, run_.final_wait_ms));
  }
  return stats;
}

ProbeSettings ParseProbeSettings(const Json::Value& local_config) {
  ProbeSettings settings;
  if (const Json::Value* ports = GetArray(local_config, "test_speed_ports")) {
    for (const Json::Value& element : *ports) {
      // Non-integers, values outside 1..65535 and repeats are dropped: [8000, "x", 70000, 8000,
      // 9000] gives [8000, 9000]. A missing or non-boolean "fast_udp_ping" gives normal mode.
      if (!element.isInt()) continue;
      const int port = element.asInt();
      if (port < 1 || port > 65535) continue;
      const auto value = static_cast<std::uint16_t>(port);
      if (std::find(settings.test_speed_ports.begin(), settings.test_speed_ports.end(), value) ==
          settings.test_speed_ports.end()) {
        settings.test_speed_ports.push_back(value);
      }
    }
  }
  settings.fast = GetBool(local_config, "fast_udp_ping").value_or(false);
  return settings;
}

ProbeSettings LoadProbeSettings(const std::string& path) {
  Json::Value root;
  if (!ReadJsonFile(path, root)) return {};
  return ParseProbeSettings(root);
}

std::vector<std::uint16_t> CandidatePorts(const ProbeSettings& settings,
                                          std::uint16_t test_speed_port) {
  // The configured list wins. Otherwise a port of 0 gives no candidates, and the ProbeBook then
  // leaves that address out.
  if (!settings.test_speed_ports.empty()) return settings.test_speed_ports;
  if (test_speed_port == 0) return {};
  return {test_speed_port};
}

}  // namespace vanto::net
