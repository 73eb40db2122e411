// Echo nodes on loopback for the probe engine's tests, and the check of a result against
// what each node did to each probe.
#ifndef VANTO_TESTS_NET_UDP_PROBE_FIXTURE_H_
#define VANTO_TESTS_NET_UDP_PROBE_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/udp_probe.h"
#include "sim/udp_echo.h"

namespace vanto::net::testing {

// A round trip may exceed the node's drawn wait by the way there and back and by the
// scheduling of three threads; this bound is loose enough for sanitizer builds.
inline constexpr std::chrono::microseconds kRoundTripMargin{150'000};

class EchoNodes {
 public:
  EchoNodes(const std::string& first, const std::vector<sim::UdpEchoProfile>& profiles,
            std::uint64_t seed = 5) {
    sim::UdpEchoFleetOptions options;
    options.seed = seed;
    const std::vector<std::string> addresses =
        sim::UdpEchoFleet::AddressRange(first, profiles.size());
    for (std::size_t i = 0; i < profiles.size(); ++i) {
      options.nodes.push_back({addresses[i], 0, profiles[i]});
    }
    fleet_ = std::make_unique<sim::UdpEchoFleet>(options);
    EXPECT_TRUE(fleet_->Start()) << fleet_->error();
  }

  sim::UdpEchoFleet& fleet() { return *fleet_; }

  // Every node with its own port as the only candidate.
  std::vector<ProbeAddress> Addresses() const {
    std::vector<ProbeAddress> addresses;
    for (std::size_t i = 0; i < fleet_->size(); ++i) {
      addresses.push_back({fleet_->address(i), {fleet_->port(i)}});
    }
    return addresses;
  }

  void ClearRecords() {
    for (std::size_t i = 0; i < fleet_->size(); ++i) fleet_->ClearRecords(i);
  }

  // What node |i| did with each probe it received, by sequence number.
  std::map<std::uint16_t, sim::UdpEchoRecord> RecordsBySeq(std::size_t i) const {
    std::map<std::uint16_t, sim::UdpEchoRecord> records;
    for (const sim::UdpEchoRecord& record : fleet_->Records(i)) {
      std::optional<ProbeDatagram> probe =
          DecodeProbe(record.payload.data(), record.payload.size());
      EXPECT_TRUE(probe.has_value()) << "node " << i << " received junk";
      if (probe) records[probe->seq] = record;
    }
    return records;
  }

 private:
  std::unique_ptr<sim::UdpEchoFleet> fleet_;
};

// Checks every probe of |stat| against node |i|'s record of it: a dropped probe has no
// answer; an echoed one came back no sooner than the wait drawn for it and not much
// later; it counts as answered when that is well within the final wait and never when
// the wait alone passes it. Returns the
// mean drawn wait of the echoed probes in microseconds (-1 when none).
inline double ExpectMatchesTruth(const SpeedStat& stat, const EchoNodes& nodes, std::size_t i) {
  const auto records = nodes.RecordsBySeq(i);
  double wait_sum = 0;
  int echoed = 0;
  for (const ProbeSample& sample : stat.samples) {
    SCOPED_TRACE("node " + std::to_string(i) + " seq " + std::to_string(sample.seq));
    EXPECT_TRUE(sample.sent);
    const auto found = records.find(sample.seq);
    if (found == records.end()) {
      ADD_FAILURE() << "the node never received this probe";
      continue;
    }
    const sim::UdpEchoRecord& record = found->second;
    if (record.dropped) {
      EXPECT_FALSE(sample.answered);
      EXPECT_EQ(sample.rtt_us, -1);
      continue;
    }
    wait_sum += static_cast<double>(record.delay.count());
    ++echoed;
    if (sample.rtt_us != -1) {
      EXPECT_GE(sample.rtt_us, record.delay.count());
    }
    if (record.delay > std::chrono::microseconds(kProbeFinalWaitMs * 1000 + 500)) {
      EXPECT_FALSE(sample.answered);  // later than the final wait, however fast the way
      continue;
    }
    EXPECT_NE(sample.rtt_us, -1);
    EXPECT_LE(sample.rtt_us, (record.delay + kRoundTripMargin).count());
    if (record.delay + kRoundTripMargin < std::chrono::milliseconds(kProbeFinalWaitMs)) {
      EXPECT_TRUE(sample.answered);
      EXPECT_EQ(sample.rtt_ms, (sample.rtt_us + 500) / 1000);
    }
  }
  return echoed > 0 ? wait_sum / echoed : -1;
}

}  // namespace vanto::net::testing

#endif  // VANTO_TESTS_NET_UDP_PROBE_FIXTURE_H_
