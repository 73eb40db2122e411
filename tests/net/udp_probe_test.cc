// The probe engine's rules without a network: the datagram, the schedule, slot matching,
// the figures of a run and of the rolling window, the port settings.
#include "net/udp_probe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <set>

#include "common/json_file.h"
#include "support/temp_dir.h"

namespace vanto::net {
namespace {

constexpr std::int64_t kMs = 1'000'000;          // nanoseconds
constexpr std::int64_t kBase = 5'000'000 * kMs;  // a plausible monotonic time

std::uint32_t Ipv4(const char* text) {
  in_addr address{};
  EXPECT_EQ(inet_pton(AF_INET, text, &address), 1) << text;
  return address.s_addr;
}

std::vector<ProbeAddress> Addresses(std::size_t count, std::uint16_t port = 9000) {
  std::vector<ProbeAddress> addresses;
  for (std::size_t i = 0; i < count; ++i) {
    addresses.push_back(
        {"10.9." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250), {port}});
  }
  return addresses;
}

TEST(UdpProbe, DatagramIsTwelveLittleEndianBytes) {
  const ProbeBytes bytes = EncodeProbe({kProbeMagic, 0x0102, 0x0807060504030201ULL});
  const ProbeBytes expected = {0x95, 0x59, 0x02, 0x01, 0x01, 0x02,
                               0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  EXPECT_EQ(bytes, expected);

  std::optional<ProbeDatagram> back = DecodeProbe(bytes.data(), bytes.size());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->seq, 0x0102);
  EXPECT_EQ(back->sent_ms, 0x0807060504030201ULL);

  EXPECT_FALSE(DecodeProbe(bytes.data(), 11).has_value());
  EXPECT_FALSE(DecodeProbe(nullptr, 12).has_value());
  const std::string longer(reinterpret_cast<const char*>(bytes.data()), 12);
  EXPECT_FALSE(DecodeProbe((longer + "x").data(), 13).has_value());
  ProbeBytes wrong_magic = bytes;
  wrong_magic[1] = 0x5a;
  EXPECT_FALSE(DecodeProbe(wrong_magic.data(), wrong_magic.size()).has_value());
}

TEST(UdpProbe, RoundsAndBurstFollowTheAddressCount) {
  struct Case {
    std::size_t n;
    int rounds;
    std::uint16_t fast_burst;
  };
  for (const Case& c :
       {Case{0, 0, 30}, Case{1, 10, 3}, Case{170, 10, 3}, Case{171, 9, 4}, Case{200, 8, 4},
        Case{567, 2, 15}, Case{1700, 1, 30}, Case{1701, 1, 30}, Case{2000, 1, 30}}) {
    EXPECT_EQ(ProbeRounds(c.n), c.rounds) << c.n;
    if (c.n == 0) continue;
    const SpeedRun normal = MakeSpeedRun(c.n, false);
    EXPECT_EQ(normal.burst, 30) << c.n;
    EXPECT_EQ(normal.rounds, c.rounds) << c.n;
    EXPECT_EQ(normal.period_ms, 30);
    EXPECT_EQ(normal.final_wait_ms, 300);
    const SpeedRun fast = MakeSpeedRun(c.n, true);
    EXPECT_EQ(fast.burst, c.fast_burst) << c.n;
    EXPECT_EQ(fast.rounds, 1) << c.n;
  }
}

// Runs a book's schedule to the end: the bursts in tick order.
std::vector<std::vector<ProbeRef>> Ticks(ProbeBook& book) {
  std::vector<std::vector<ProbeRef>> ticks;
  while (!book.done()) ticks.push_back(book.TakeBurst());
  EXPECT_TRUE(book.TakeBurst().empty());
  return ticks;
}

TEST(UdpProbe, ScheduleSpreadsProbesOverTicks) {
  struct Case {
    std::size_t n;
    bool fast;
    std::size_t total;
    std::size_t ticks;
    std::size_t first_burst;
  };
  // 1 address: all ten probes in the first tick. 200: eight rounds, 1600 probes at 30 a
  // tick. 2000: one probe each. Fast mode with 200: one each, four a tick.
  for (const Case& c : {Case{1, false, 10, 1, 10}, Case{200, false, 1600, 54, 30},
                        Case{2000, false, 2000, 67, 30}, Case{200, true, 200, 50, 4}}) {
    ProbeBook book(Addresses(c.n), {c.fast, 1});
    ASSERT_EQ(book.targets().size(), c.n);
    EXPECT_EQ(book.total(), c.total);
    const auto ticks = Ticks(book);
    ASSERT_EQ(ticks.size(), c.ticks) << c.n;
    EXPECT_EQ(ticks.front().size(), c.first_burst) << c.n;
    // Probe k goes to address k mod n, slot k div n: every slot exactly once.
    std::size_t k = 0;
    std::set<std::pair<std::uint32_t, std::uint16_t>> seen;
    for (const auto& tick : ticks) {
      EXPECT_LE(tick.size(), book.run().burst);
      for (const ProbeRef& probe : tick) {
        EXPECT_EQ(probe.target, k % c.n);
        EXPECT_EQ(probe.slot, k / c.n);
        seen.insert({probe.target, probe.slot});
        ++k;
      }
    }
    EXPECT_EQ(seen.size(), c.total);
    EXPECT_EQ(book.sent_count(), c.total);
  }
}

TEST(UdpProbe, TargetsAreOnePerAddressWithAPortFromTheirCandidates) {
  const std::vector<ProbeAddress> addresses = {
      {"10.1.0.1", {7001, 7002, 7003}},
      {"10.1.0.2", {8000}},
      {"10.1.0.1", {9999}},        // same address again: tested once, first ports
      {"not-an-address", {8000}},  // left out
      {"10.1.0.3", {}},            // no candidate port: left out
      {"::1", {8000}},             // not IPv4: left out
  };
  std::set<std::uint16_t> chosen;
  for (std::uint32_t seed = 0; seed < 64; ++seed) {
    ProbeBook book(addresses, {false, seed});
    ASSERT_EQ(book.targets().size(), 2u);
    EXPECT_EQ(book.targets()[0].ip, "10.1.0.1");
    EXPECT_EQ(book.targets()[0].address, Ipv4("10.1.0.1"));
    EXPECT_EQ(book.targets()[1].port, 8000);
    EXPECT_EQ(book.targets()[0].slots.size(), 10u);
    chosen.insert(book.targets()[0].port);
    // The same seed picks the same port.
    EXPECT_EQ(ProbeBook(addresses, {false, seed}).targets()[0].port, book.targets()[0].port);
  }
  EXPECT_EQ(chosen, (std::set<std::uint16_t>{7001, 7002, 7003}));

  EXPECT_TRUE(ProbeBook({}, {}).empty());
  EXPECT_TRUE(ProbeBook({{"bad", {1}}, {"10.0.0.1", {}}}, {}).empty());
  EXPECT_EQ(RunSpeedTest({}).code, kResultNoNodeData);
  EXPECT_EQ(RunSpeedTest({{"bad", {1}}}).code, kResultNoNodeData);
  EXPECT_EQ(RunSpeedTestOnSocket({}).code, kResultNoNodeData);
}

// A target whose slots were sent at kBase + i ms and answered after the given round
// trips (microseconds; -1: no answer; -2: not sent).
SpeedTarget Pattern(const std::vector<std::int64_t>& rtts_us) {
  SpeedTarget target;
  target.ip = "10.2.0.1";
  for (std::size_t i = 0; i < rtts_us.size(); ++i) {
    SpeedProbe slot;
    slot.seq = static_cast<std::uint16_t>(i);
    if (rtts_us[i] != -2) {
      slot.sent_ns = kBase + static_cast<std::int64_t>(i) * kMs;
      slot.sent_ms = static_cast<std::uint64_t>(slot.sent_ns / kMs);
      if (rtts_us[i] >= 0) slot.recv_ns = slot.sent_ns + rtts_us[i] * 1000;
    }
    target.slots.push_back(slot);
  }
  return target;
}

TEST(UdpProbe, FiguresOfKnownProbePatterns) {
  constexpr std::int64_t kLost = -1;
  constexpr std::int64_t kUnsent = -2;
  struct Case {
    const char* what;
    std::vector<std::int64_t> rtts_us;
    std::int32_t min, max, avg, sent, answered, jitter, loss;
  };
  const Case cases[] = {
      // jitter: ceil(sqrt((100 + 0 + 100) / 3)) = 9
      {"all answered", {10'000, 20'000, 30'000}, 10, 30, 20, 3, 3, 9, 0},
      // d = -5, 5, 999 - 15: ceil(sqrt(968306 / 3)) = 569; loss ceil(33.3)
      {"one of three lost", {10'000, 20'000, kLost}, 10, 20, 15, 3, 2, 569, 34},
      // 301 ms is past the final wait: lost, d = 999 - 100; ceil(sqrt(808201 / 2)) = 636
      {"an answer after 301 ms is lost", {100'000, 301'000}, 100, 100, 100, 2, 1, 636, 50},
      {"300 ms is still accepted", {300'000}, 300, 300, 300, 1, 1, 0, 0},
      // round trips round to the nearest millisecond: 300.4 -> 300, 300.6 -> 301
      {"the window's edge in microseconds", {300'400, 300'600}, 300, 300, 300, 2, 1, 495, 50},
      // 10.4 -> 10 and 10.6 -> 11; the mean truncates: 21 / 2 = 10
      {"rounding and the truncated mean", {10'400, 10'600}, 10, 11, 10, 2, 2, 1, 0},
      {"nothing answered", {kLost, kLost}, 9999, 0, 9999, 2, 0, 9000, 100},
      {"nothing sent", {kUnsent, kUnsent}, 9999, 0, 9999, 0, 0, 9999, 100},
      {"unsent slots do not count", {kUnsent, 50'000}, 50, 50, 50, 1, 1, 0, 0},
      {"one lost of ten",
       {5'000, 5'000, 5'000, 5'000, 5'000, 5'000, 5'000, 5'000, 5'000, kLost},
       5,
       5,
       5,
       10,
       9,
       315,
       10},
  };
  for (const Case& c : cases) {
    const SpeedStat stat = ComputeSpeedStat(Pattern(c.rtts_us));
    EXPECT_EQ(stat.min_ms, c.min) << c.what;
    EXPECT_EQ(stat.max_ms, c.max) << c.what;
    EXPECT_EQ(stat.avg_ms, c.avg) << c.what;
    EXPECT_EQ(stat.sent, c.sent) << c.what;
    EXPECT_EQ(stat.answered, c.answered) << c.what;
    EXPECT_EQ(stat.jitter, c.jitter) << c.what;
    EXPECT_EQ(stat.loss, c.loss) << c.what;
    ASSERT_EQ(stat.samples.size(), c.rtts_us.size()) << c.what;
    for (std::size_t i = 0; i < c.rtts_us.size(); ++i) {
      EXPECT_EQ(stat.samples[i].sent, c.rtts_us[i] != kUnsent) << c.what << " " << i;
      EXPECT_EQ(stat.samples[i].rtt_us, c.rtts_us[i] >= 0 ? c.rtts_us[i] : -1) << c.what;
    }
  }
  EXPECT_EQ(ComputeSpeedStat(Pattern({10'400, 10'600})).avg_us, 10'500);
  EXPECT_EQ(ComputeSpeedStat(Pattern({kLost})).avg_us, -1);
}

// A book over two addresses with every probe sent, slot i of target t at a distinct
// millisecond.
struct SentBook {
  explicit SentBook(ProbeBook::Numbering numbering = ProbeBook::Numbering::kPerAddress)
      : book({{"10.3.0.1", {9000}}, {"10.3.0.2", {9000}}}, {false, 1}, numbering) {
    std::uint16_t seq = 0;
    std::int64_t now = kBase;
    while (!book.done()) {
      for (const ProbeRef& probe : book.TakeBurst()) {
        now += 3 * kMs;
        bytes[{probe.target, probe.slot}] = book.MarkSent(probe, now, ++seq);
      }
    }
  }
  const ProbeBytes& Of(std::uint32_t target, std::uint16_t slot) { return bytes[{target, slot}]; }
  const SpeedProbe& Slot(std::uint32_t target, std::uint16_t slot) {
    return book.targets()[target].slots[slot];
  }

  ProbeBook book;
  std::map<std::pair<std::uint32_t, std::uint16_t>, ProbeBytes> bytes;
};

ProbeBytes Changed(ProbeBytes bytes, std::size_t offset, std::uint8_t delta) {
  bytes[offset] = static_cast<std::uint8_t>(bytes[offset] + delta);
  return bytes;
}

TEST(UdpProbe, AnAnswerFillsOnlyItsOwnSlot) {
  SentBook sent;
  ProbeBook& book = sent.book;
  const std::uint32_t a = Ipv4("10.3.0.1");
  const std::uint32_t b = Ipv4("10.3.0.2");
  const SpeedProbe& slot = sent.Slot(0, 4);
  const std::int64_t answer_at = slot.sent_ns + 42 * kMs;

  const ProbeBytes& good = sent.Of(0, 4);
  struct Bad {
    const char* what;
    std::uint32_t sender;
    std::string bytes;
  };
  auto text = [](const ProbeBytes& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  ProbeBytes out_of_range = EncodeProbe({kProbeMagic, 10, slot.sent_ms});
  ProbeBytes stale = EncodeProbe({kProbeMagic, 4, slot.sent_ms - 1});  // an earlier run's
  ProbeBytes unsent_time = EncodeProbe({kProbeMagic, 4, 0});
  const Bad bad[] = {
      {"11 bytes", a, text(good).substr(0, 11)},
      {"13 bytes", a, text(good) + "x"},
      {"empty", a, ""},
      {"wrong magic", a, text(Changed(good, 0, 1))},
      {"sequence out of range", a, text(out_of_range)},
      {"stale send time", a, text(stale)},
      {"time stamp 0", a, text(unsent_time)},
      {"sender outside the run", Ipv4("10.3.0.9"), text(good)},
      {"the other target's address", b, text(good)},
  };
  for (const Bad& c : bad) {
    EXPECT_FALSE(book.Accept(c.sender, c.bytes.data(), c.bytes.size(), answer_at)) << c.what;
  }
  EXPECT_EQ(book.ignored(), std::size(bad));
  for (const SpeedTarget& target : book.targets()) {
    for (const SpeedProbe& probe : target.slots) EXPECT_EQ(probe.recv_ns, 0);
  }

  EXPECT_TRUE(book.Accept(a, good.data(), good.size(), answer_at));
  // A later copy of the same answer does not move the first.
  EXPECT_FALSE(book.Accept(a, good.data(), good.size(), answer_at + 100 * kMs));
  EXPECT_EQ(slot.recv_ns, answer_at);
  // A receive stamp before the send (clock conversion) reads as a zero round trip.
  const ProbeBytes& other = sent.Of(1, 2);
  EXPECT_TRUE(book.Accept(b, other.data(), other.size(), sent.Slot(1, 2).sent_ns - 1000));

  const std::vector<SpeedStat> stats = book.Statistics();
  ASSERT_EQ(stats.size(), 2u);
  EXPECT_EQ(stats[0].answered, 1);
  EXPECT_EQ(stats[0].samples[4].rtt_ms, 42);
  EXPECT_EQ(stats[0].sent, 10);
  EXPECT_EQ(stats[0].loss, 90);
  EXPECT_EQ(stats[1].samples[2].rtt_ms, 0);
}

TEST(UdpProbe, PerSocketNumbersMapToTheirSlots) {
  SentBook sent(ProbeBook::Numbering::kPerSocket);
  ProbeBook& book = sent.book;
  const std::uint32_t a = Ipv4("10.3.0.1");
  // Numbers run 1, 2, ... over the bursts: probe k (from 0) carries k + 1.
  const SpeedProbe& slot = sent.Slot(0, 3);
  EXPECT_EQ(slot.seq, 7);
  const ProbeBytes& good = sent.Of(0, 3);
  const ProbeBytes unknown = EncodeProbe({kProbeMagic, 99, slot.sent_ms});
  EXPECT_FALSE(book.Accept(a, unknown.data(), unknown.size(), slot.sent_ns + kMs));
  EXPECT_FALSE(book.Accept(Ipv4("10.3.0.2"), good.data(), good.size(), slot.sent_ns + kMs));
  EXPECT_TRUE(book.Accept(a, good.data(), good.size(), slot.sent_ns + kMs));

  // A probe whose write failed is not sent, and its number answers nothing.
  const ProbeBytes& failed = sent.Of(1, 5);
  book.MarkUnsent({1, 5});
  EXPECT_FALSE(book.Accept(Ipv4("10.3.0.2"), failed.data(), failed.size(), kBase + 500 * kMs));
  const std::vector<SpeedStat> stats = book.Statistics();
  EXPECT_EQ(stats[1].sent, 9);
  EXPECT_FALSE(stats[1].samples[5].sent);
}

TEST(UdpProbe, AFloodOfJunkAnswersNothing) {
  SentBook sent;
  ProbeBook& book = sent.book;
  const std::uint32_t senders[] = {Ipv4("10.3.0.1"), Ipv4("10.3.0.2"), Ipv4("10.3.0.3"), 0};
  std::mt19937_64 random(20240611);
  constexpr int kJunk = 200'000;
  for (int i = 0; i < kJunk; ++i) {
    const std::uint32_t sender = senders[random() % std::size(senders)];
    ProbeBytes base = sent.Of(random() % 2, random() % 10);
    std::string junk(reinterpret_cast<const char*>(base.data()), base.size());
    switch (random() % 5) {
      case 0:  // random bytes, random length
        junk.resize(random() % 40);
        for (char& c : junk) c = static_cast<char>(random());
        break;
      case 1:  // random 12 bytes behind a good magic
        for (std::size_t j = 2; j < junk.size(); ++j) junk[j] = static_cast<char>(random());
        break;
      case 2:  // a real probe with a time at least 65 s away (a nearer one could be
               // exactly the other address's probe of that slot, which is no junk)
        junk[6 + random() % 6] ^= static_cast<char>(1 + random() % 255);
        break;
      case 3:  // a real probe numbered past the rounds
        junk[3] = static_cast<char>(1 + random() % 255);
        break;
      default:  // a real probe cut or grown
        junk.resize(random() % 2 == 0 ? random() % 12 : 13 + random() % 20, '\x5a');
        break;
    }
    ASSERT_FALSE(book.Accept(sender, junk.data(), junk.size(), kBase + 400 * kMs)) << i;
  }
  EXPECT_EQ(book.ignored(), static_cast<std::uint64_t>(kJunk));
  for (const SpeedStat& stat : book.Statistics()) EXPECT_EQ(stat.answered, 0);
}

TEST(UdpProbe, LocalConfigurationGivesPortsAndFastMode) {
  Json::Value config;
  ASSERT_TRUE(ParseJsonText(
      R"({"test_speed_ports": [7001, "7002", 7003.5, 0, 70000, -1, true, 7004, 7001],
          "fast_udp_ping": true})",
      config));
  ProbeSettings settings = ParseProbeSettings(config);
  EXPECT_EQ(settings.test_speed_ports, (std::vector<std::uint16_t>{7001, 7004}));
  EXPECT_TRUE(settings.fast);
  EXPECT_EQ(CandidatePorts(settings, 8000), (std::vector<std::uint16_t>{7001, 7004}));

  // Without a usable list, the acceleration configuration's single port.
  ASSERT_TRUE(ParseJsonText(R"({"test_speed_ports": ["x"], "fast_udp_ping": 1})", config));
  settings = ParseProbeSettings(config);
  EXPECT_TRUE(settings.test_speed_ports.empty());
  EXPECT_FALSE(settings.fast);
  EXPECT_EQ(CandidatePorts(settings), (std::vector<std::uint16_t>{kDefaultTestSpeedPort}));
  EXPECT_EQ(CandidatePorts(settings, 7100), (std::vector<std::uint16_t>{7100}));
  EXPECT_TRUE(CandidatePorts(settings, 0).empty());

  testing::TempDir dir;
  std::ofstream(dir.path() + "config.json") << R"({"test_speed_ports": [6001]})";
  EXPECT_EQ(LoadProbeSettings(dir.path() + "config.json").test_speed_ports,
            (std::vector<std::uint16_t>{6001}));
  EXPECT_TRUE(LoadProbeSettings(dir.path() + "missing.json").test_speed_ports.empty());
}

}  // namespace
}  // namespace vanto::net
