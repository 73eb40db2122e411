// The UDP speed-test engine against echo nodes whose delay, jitter and loss are known:
// for 1, 10, 200, 1,700 and 2,000 addresses, the wall time of a run against its two-second
// budget, the error of the measured delay and loss against what the nodes did, and the
// engine's CPU time. Both ways to run: the event loop and the socket with two threads.
//
//   bench_probe [benchmark flags]            loopback nodes (127.0.0.0/8), in-process
//   bench_probe --addresses FILE [--runs N] [--socket]
//                                            a run over the addresses of FILE, whose lines
//                                            are "ip port [delay_ms jitter_ms loss_pct]"
//                                            (the injected truth); prints the errors
//   bench_probe --serve FILE                 echo nodes (no impairment of their own) on
//                                            the addresses of FILE until killed
//
// Truth on loopback is exact: every node records which probes it dropped and how long it
// really held each echo (the wait it drew plus its own lateness). The delay error compares
// each address's avg_ms (the figure the engine reports, a truncated mean of whole
// milliseconds) and its untruncated mean with the mean hold of that address's echoed
// probes; the loss error compares the reported
// percentage with the share the node really dropped. Given a FILE, truth is the injected
// expectation (delay + jitter / 2, the loss share), so sampling noise is part of it.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "net/udp_probe.h"
#include "sim/udp_echo.h"

namespace vanto::bench {
namespace {

using net::ProbeAddress;
using net::SpeedStat;
using net::SpeedTestResult;

constexpr double kBudgetMs = net::kProbeBudgetMs * 1.05;
constexpr double kMaeTargetMs = 1.0;

// The loopback nodes of one size: node i waits 5 + (7 i mod 40) ms plus up to i mod 5 ms
// of jitter and drops 0, 0, 10 or 30 percent.
sim::UdpEchoProfile ProfileOf(std::size_t i) {
  static const double kLoss[] = {0.0, 0.0, 0.1, 0.3};
  sim::UdpEchoProfile profile;
  profile.delay = std::chrono::milliseconds(5 + (7 * i) % 40);
  profile.jitter = std::chrono::milliseconds(i % 5);
  profile.loss = kLoss[i % 4];
  return profile;
}

sim::UdpEchoFleet& NodesOf(std::size_t count) {
  static std::map<std::size_t, std::unique_ptr<sim::UdpEchoFleet>> fleets;
  auto& fleet = fleets[count];
  if (fleet == nullptr) {
    sim::UdpEchoFleetOptions options;
    options.seed = 2024 + count;
    // Each size on its own /16 so sizes never share a node.
    const std::string first = "127." + std::to_string(100 + fleets.size()) + ".0.1";
    const std::vector<std::string> addresses = sim::UdpEchoFleet::AddressRange(first, count);
    for (std::size_t i = 0; i < count; ++i)
      options.nodes.push_back({addresses[i], 0, ProfileOf(i)});
    fleet = std::make_unique<sim::UdpEchoFleet>(options);
    if (!fleet->Start()) throw std::runtime_error(fleet->error());
  }
  return *fleet;
}

// The errors of one run against the nodes' records.
struct RunFigures {
  double wall_ms = 0;
  double cpu_ms = 0;
  double mae_ms = 0;          // |avg_ms - mean wait|, over the addresses with an answer
  double mae_precise_ms = 0;  // |avg_us - mean wait|
  double loss_error = 0;      // |loss - 100 x dropped / received|, percentage points
  double answered_share = 0;  // answered / (sent - dropped)
  double late_mean_ms = 0;    // how late the nodes wrote their echoes, on average
};

RunFigures Measure(sim::UdpEchoFleet& fleet, const SpeedTestResult& result) {
  RunFigures figures;
  figures.wall_ms = result.elapsed_us / 1000.0;
  figures.cpu_ms = result.cpu_us / 1000.0;
  int with_answers = 0;
  double late_total_us = 0;
  double echoed_total = 0;
  double answered_total = 0;
  for (std::size_t i = 0; i < fleet.size() && i < result.stats.size(); ++i) {
    const SpeedStat& stat = result.stats[i];
    double wait_sum = 0;
    int echoed = 0;
    int dropped = 0;
    const std::vector<sim::UdpEchoRecord> records = fleet.Records(i);
    for (const sim::UdpEchoRecord& record : records) {
      if (record.dropped) {
        ++dropped;
      } else if (record.held.count() >= 0) {
        wait_sum += static_cast<double>(record.held.count()) / 1000.0;
        late_total_us += static_cast<double>((record.held - record.delay).count());
        ++echoed;
      }
    }
    echoed_total += echoed;
    answered_total += stat.answered;
    if (!records.empty()) {
      figures.loss_error +=
          std::abs(stat.loss - 100.0 * dropped / static_cast<double>(records.size()));
    }
    if (echoed > 0 && stat.answered > 0) {
      const double truth = wait_sum / echoed;
      figures.mae_ms += std::abs(stat.avg_ms - truth);
      figures.mae_precise_ms += std::abs(stat.avg_us / 1000.0 - truth);
      ++with_answers;
    }
  }
  if (with_answers > 0) {
    figures.mae_ms /= with_answers;
    figures.mae_precise_ms /= with_answers;
  }
  if (!result.stats.empty()) figures.loss_error /= static_cast<double>(result.stats.size());
  figures.answered_share = echoed_total > 0 ? answered_total / echoed_total : 0;
  figures.late_mean_ms = echoed_total > 0 ? late_total_us / echoed_total / 1000.0 : 0;
  return figures;
}

struct Row {
  std::string variant;
  std::size_t nodes = 0;
  int rounds = 0;
  std::vector<RunFigures> runs;
};
std::vector<Row>& Rows() {
  static std::vector<Row> rows;
  return rows;
}

double Mean(const std::vector<RunFigures>& runs, double RunFigures::*field) {
  double sum = 0;
  for (const RunFigures& run : runs) sum += run.*field;
  return runs.empty() ? 0 : sum / static_cast<double>(runs.size());
}

void BM_ProbeRun(benchmark::State& state) {
  const bool socket = state.range(0) != 0;
  const auto count = static_cast<std::size_t>(state.range(1));
  sim::UdpEchoFleet& fleet = NodesOf(count);
  std::vector<ProbeAddress> addresses;
  for (std::size_t i = 0; i < fleet.size(); ++i)
    addresses.push_back({fleet.address(i), {fleet.port(i)}});

  Row row{socket ? "socket" : "loop", count, net::ProbeRounds(count), {}};
  for (auto _ : state) {
    for (std::size_t i = 0; i < fleet.size(); ++i) fleet.ClearRecords(i);
    const SpeedTestResult result =
        socket ? net::RunSpeedTestOnSocket(addresses) : net::RunSpeedTest(addresses);
    if (result.code != 0) {
      state.SkipWithError("the run failed");
      return;
    }
    // The nodes' records of the last answers are complete once the final wait is over.
    row.runs.push_back(Measure(fleet, result));
    state.SetIterationTime(result.elapsed_us / 1e6);
  }
  state.counters["wall_ms"] = Mean(row.runs, &RunFigures::wall_ms);
  state.counters["cpu_ms"] = Mean(row.runs, &RunFigures::cpu_ms);
  state.counters["mae_ms"] = Mean(row.runs, &RunFigures::mae_ms);
  state.counters["mae_precise_ms"] = Mean(row.runs, &RunFigures::mae_precise_ms);
  state.counters["loss_err_pts"] = Mean(row.runs, &RunFigures::loss_error);
  state.counters["answered_share"] = Mean(row.runs, &RunFigures::answered_share);
  state.counters["node_late_ms"] = Mean(row.runs, &RunFigures::late_mean_ms);
  const double wall = Mean(row.runs, &RunFigures::wall_ms);
  std::string label = "wall ";
  if (count <= 1700)
    label += wall <= kBudgetMs ? "within 2.1 s: met" : "within 2.1 s: MISSED";
  else
    label += "(over 1700 addresses: no budget)";
  if (count == 200) {
    label += Mean(row.runs, &RunFigures::mae_ms) < kMaeTargetMs ? ", MAE < 1 ms: met"
                                                                : ", MAE < 1 ms: MISSED";
  }
  state.SetLabel(label);
  Rows().push_back(std::move(row));
}

void PrintTable() {
  if (Rows().empty()) return;
  std::printf("\nUDP speed test against loopback echo nodes (mean over the runs of each row)\n");
  std::printf("%-7s %6s %6s %4s %9s %8s %8s %11s %9s %9s %9s %9s\n", "engine", "nodes", "rounds",
              "runs", "wall ms", "budget", "cpu ms", "MAE avg_ms", "MAE mean", "loss err",
              "answered", "node late");
  for (const Row& row : Rows()) {
    const double wall = Mean(row.runs, &RunFigures::wall_ms);
    std::printf("%-7s %6zu %6d %4zu %9.1f %8s %8.1f %11.3f %9.3f %9.3f %8.1f%% %9.3f\n",
                row.variant.c_str(), row.nodes, row.rounds, row.runs.size(), wall,
                row.nodes > 1700 ? "n/a" : (wall <= kBudgetMs ? "met" : "MISSED"),
                Mean(row.runs, &RunFigures::cpu_ms), Mean(row.runs, &RunFigures::mae_ms),
                Mean(row.runs, &RunFigures::mae_precise_ms),
                Mean(row.runs, &RunFigures::loss_error),
                100 * Mean(row.runs, &RunFigures::answered_share),
                Mean(row.runs, &RunFigures::late_mean_ms));
  }
  std::printf(
      "MAE avg_ms: |reported avg_ms - mean time the node held the echoes| (ms), over\n"
      "the addresses; MAE mean: the same for the untruncated mean; loss err: |reported\n"
      "loss %% - share the node dropped| (points); node late: how far past its drawn\n"
      "wait a node wrote an echo, on average (ms; part of the truth, not of the error);\n"
      "budget: wall time within 2 s + 5%% (n <= 1700).\n");
}

// One line of an address file.
struct FileAddress {
  ProbeAddress address;
  double delay_ms = -1;
  double jitter_ms = 0;
  double loss_pct = 0;
};

std::vector<FileAddress> ReadAddressFile(const std::string& path) {
  std::vector<FileAddress> entries;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    FileAddress entry;
    int port = 0;
    if (!(fields >> entry.address.ip >> port)) continue;
    entry.address.ports = {static_cast<std::uint16_t>(port)};
    fields >> entry.delay_ms >> entry.jitter_ms >> entry.loss_pct;
    entries.push_back(entry);
  }
  return entries;
}

int RunFromFile(const std::string& path, int runs, bool socket) {
  const std::vector<FileAddress> entries = ReadAddressFile(path);
  std::vector<ProbeAddress> addresses;
  for (const FileAddress& entry : entries) addresses.push_back(entry.address);
  if (addresses.empty()) {
    std::fprintf(stderr, "bench_probe: no addresses in %s\n", path.c_str());
    return 1;
  }
  double wall = 0, cpu = 0, mae = 0, mae_precise = 0, loss_error = 0;
  int mae_count = 0, loss_count = 0;
  for (int run = 0; run < runs; ++run) {
    const SpeedTestResult result =
        socket ? net::RunSpeedTestOnSocket(addresses) : net::RunSpeedTest(addresses);
    if (result.code != 0) {
      std::fprintf(stderr, "bench_probe: run failed with code %#x\n", result.code);
      return 1;
    }
    wall += result.elapsed_us / 1000.0;
    cpu += result.cpu_us / 1000.0;
    for (std::size_t i = 0; i < result.stats.size() && i < entries.size(); ++i) {
      const FileAddress& truth = entries[i];
      const SpeedStat& stat = result.stats[i];
      if (truth.delay_ms < 0) continue;
      if (stat.answered > 0) {
        const double expected = truth.delay_ms + truth.jitter_ms / 2;
        mae += std::abs(stat.avg_ms - expected);
        mae_precise += std::abs(stat.avg_us / 1000.0 - expected);
        ++mae_count;
      }
      loss_error += std::abs(stat.loss - truth.loss_pct);
      ++loss_count;
    }
  }
  std::printf(
      "RESULT engine=%s addresses=%zu runs=%d rounds=%d wall_ms=%.1f cpu_ms=%.1f "
      "mae_ms=%.3f mae_precise_ms=%.3f loss_err_pts=%.2f\n",
      socket ? "socket" : "loop", addresses.size(), runs, net::ProbeRounds(addresses.size()),
      wall / runs, cpu / runs, mae_count ? mae / mae_count : -1,
      mae_count ? mae_precise / mae_count : -1, loss_count ? loss_error / loss_count : -1);
  return 0;
}

volatile sig_atomic_t g_stop = 0;

int Serve(const std::string& path) {
  sim::UdpEchoFleetOptions options;
  for (const FileAddress& entry : ReadAddressFile(path)) {
    options.nodes.push_back({entry.address.ip, entry.address.ports.front(), {}});
  }
  sim::UdpEchoFleet fleet(options);
  if (!fleet.Start()) {
    std::fprintf(stderr, "bench_probe: %s\n", fleet.error().c_str());
    return 1;
  }
  std::printf("serving %zu echo nodes\n", fleet.size());
  std::fflush(stdout);
  signal(SIGTERM, [](int) { g_stop = 1; });
  signal(SIGINT, [](int) { g_stop = 1; });
  while (!g_stop) pause();
  return 0;
}

}  // namespace
}  // namespace vanto::bench

int main(int argc, char** argv) {
  using namespace vanto::bench;
  std::string addresses, serve;
  int runs = 3;
  bool socket = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--addresses" && i + 1 < argc) {
      addresses = argv[++i];
    } else if (arg == "--serve" && i + 1 < argc) {
      serve = argv[++i];
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--socket") {
      socket = true;
    }
  }
  if (!serve.empty()) return Serve(serve);
  if (!addresses.empty()) return RunFromFile(addresses, runs, socket);

  benchmark::Initialize(&argc, argv);
  for (int variant : {0, 1}) {
    for (int count : {1, 10, 200, 1700, 2000}) {
      const std::string name = std::string("BM_ProbeRun/") + (variant ? "socket" : "loop") +
                               "/nodes:" + std::to_string(count);
      benchmark::RegisterBenchmark(name.c_str(), BM_ProbeRun)
          ->Args({variant, count})
          ->Iterations(count >= 200 ? 3 : 5)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable();
  return 0;
}
