// vantoctl demo: the main job. Runs the service simulator on loopback (HTTPS with its own
// CA) and echo responders for the relay nodes, lays out a fresh base directory pointed
// at them, and walks the kernel through what the client's interface does: sign in,
// download the catalogue, show a game's areas and servers, test a server's nodes, keep
// the best one, then shut everything down.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "catalogue_view.h"
#include "commands.h"
#include "echo_nodes.h"
#include "game_steps.h"
#include "layout.h"
#include "output.h"
#include "service_setup.h"
#include "session.h"
#include "speed_series.h"
#include "steps.h"
#include "user_view.h"
#include "sim/simulator.h"
#include "sim/world_accounts.h"

namespace vantoctl {
namespace {

using Clock = std::chrono::steady_clock;
namespace sim = vanto::sim;

struct DemoOptions {
  std::string dir;
  std::uint64_t seed = 7;
};

std::size_t CountLines(const std::string& path) {
  std::ifstream in(path);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

// The first game of the home-page list whose detail offers a server.
std::optional<ServerRef> PickServer(const KernelClient& kernel, const CatalogueView& view,
                                    GameDetailInfo& detail) {
  for (const NamedRow& game : view.MyAndDefaultGames()) {
    detail = QueryDetail(kernel, static_cast<int>(game.id), false);
    if (auto server = view.FirstServer(static_cast<int>(game.id))) return server;
  }
  return std::nullopt;
}

void RunDemo(const DemoOptions& options, const CommonOptions& common) {
  const auto demo_start = Clock::now();
  PrintTitle("VantoKernel demo");

  // The service on loopback.
  sim::SimulatorOptions sim_options;
  sim_options.seed = options.seed;
  sim::Simulator simulator(sim_options);
  if (!simulator.Start()) throw std::runtime_error("the simulator did not start: " + simulator.error());
  PrintField("service", fmt::format("simulator at {} (HTTPS, own CA), seed {}",
                                    simulator.HttpsUrl(), options.seed));

  // A fresh base directory pointed at it.
  const std::string base =
      options.dir.empty() ? MakeTempDir("vantoctl-demo") : NormalizeDir(options.dir);
  LayOutBaseDir(base, common.library_dir, true);
  WriteUrlFile(base, simulator.UrlOverridesJson());
  TrustCa(base, simulator.CaCertificatePem());
  PrintField("base directory", base);

  const auto init_start = Clock::now();
  auto started = std::make_unique<StartedKernel>(base);
  const KernelClient& kernel = started->client();
  const KernelStatus status = started->status();
  PrintField("Vanto_Init", DurationText(Clock::now() - init_start));
  const bool pool_ok = status.pool_threads == 40 && status.live_threads == 40;
  PrintField("worker pool",
             fmt::format("{} of {} threads live", status.live_threads, status.pool_threads),
             pool_ok ? Tone::kGood : Tone::kBad);
  if (!pool_ok) throw std::runtime_error("the worker pool did not start");
  EventReceiver events(kernel);

  // Sign in with a token the service knows.
  const std::u16string credential = ToUtf16(sim::kAccountCredential);
  RunStep(kernel,
          {"sign-in",
           false,
           [&](const AsyncOutcome&) {
             const auto user = ReadUser(kernel);
             return user ? fmt::format("{} (user {}), {} minutes left", user->nick_name,
                                       user->user_id, user->left_minutes)
                         : std::string("no user record");
           }},
          [&](const void* context, AsyncCallback callback) {
            return VANTO_FN(kernel, Vanto_UserLoginFromToken)(context, credential.c_str(),
                                                              u"token", callback);
          });
  if (!ReadUser(kernel)) throw std::runtime_error("signed in, but the kernel holds no user");

  // The catalogue.
  CatalogueView view(kernel);
  RunStep(kernel,
          {"catalogue", false,
           [&](const AsyncOutcome&) {
             std::size_t games = 0;
             const auto categories = view.Categories();
             for (const NamedRow& first : categories) {
               for (const NamedRow& second : view.SubCategories(static_cast<int>(first.id))) {
                 games += view.GamesOf(static_cast<int>(first.id), static_cast<int>(second.id)).size();
               }
             }
             return fmt::format("{} categories, {} game entries", categories.size(), games);
           }},
          [&](const void* context, AsyncCallback callback) {
            return VANTO_FN(kernel, Vanto_DownloadAllGameDataList)(context, callback);
          });
  RunStep(kernel,
          {"default list", false,
           [&](const AsyncOutcome&) {
             return fmt::format("{} games", view.MyAndDefaultGames().size());
           }},
          [&](const void* context, AsyncCallback callback) {
            return VANTO_FN(kernel, Vanto_DownloadDefaultGameDataList)(context, callback);
          });

  // A game's areas and servers.
  GameDetailInfo detail{};
  const std::optional<ServerRef> server = PickServer(kernel, view, detail);
  if (!server) throw std::runtime_error("no game of the default list offers a server");
  const std::string game_name = VANTOCTL_TEXT(detail, name);
  const std::uint32_t game_id = detail.id;  // copied out of the packed record for fmt
  PrintField("game", fmt::format("{} ({})", game_name, game_id));
  PrintAreas(view.Areas(server->game));

  // The server's nodes, answered by echo responders.
  DownloadNodes(kernel, *server, false, false);
  GameAreaServerRealData real{};
  VANTO_FN(kernel, Vanto_GetGameAreaServerRealData)(server->game, server->area,
                                                    server->server.c_str(), &real);
  EchoNodes echo = StartEchoNodes(simulator, real.serverId);
  WriteTestPort(base, echo.port);
  PrintField("echo nodes", fmt::format("{} responders on 127.0.x.y port {} for {}",
                                       echo.nodes.size(), echo.port, ServerLabel(view, *server)));

  // A test series over every node of the server, shown live, then the best nodes.
  const std::size_t node_count = view.Nodes(*server, u"", 0).size();
  if (node_count == 0) throw std::runtime_error("the server's node list is empty");
  PrintTitle(fmt::format("Speed test of {} ({} nodes)", ServerLabel(view, *server), node_count));
  SpeedSeries series(kernel, *server, false, false);
  BatchOutcome batch = series.Start(0);
  if (!batch.result) throw std::runtime_error("speed test: " + CodeText(kernel, batch.code));
  while (batch.result && batch.result->remaining != 0) batch = series.More("");
  series.Stop();
  const std::vector<SpeedRow> rows = series.PageRows();
  std::size_t answered = 0;
  for (const SpeedRow& row : rows) answered += row.answered ? 1 : 0;
  PrintField("speed test", fmt::format("series {}: {} of {} nodes answered in {} batches",
                                       series.series(), answered, rows.size(),
                                       series.batches().size()),
             answered != 0 ? Tone::kGood : Tone::kBad);
  if (answered == 0) throw std::runtime_error("no node answered the probes");
  PrintTitle("Best nodes");
  PrintSpeedRows(std::vector<SpeedRow>(rows.begin(), rows.begin() + std::min<std::size_t>(5, rows.size())));

  // Keep the best node: collected for the server, in the node cache on disk.
  const SpeedRow& best = rows.front();
  const bool collected = VANTO_FN(kernel, Vanto_AddGameCollectNodeData)(
      server->game, server->area, server->server.c_str(), static_cast<int>(best.id));
  PrintField("collected", fmt::format("node {} {}: {}", best.id, best.name,
                                      collected ? "kept in speed/node_cache.json" : "refused"),
             collected ? Tone::kGood : Tone::kBad);
  if (!collected) throw std::runtime_error("the kernel did not keep the node");
  const std::vector<NodeRow> offered =
      view.NodePage(*server, u"", VANTO_NODE_BATCH_COLLECTED_FIRST, 0, 1);
  if (offered.empty() || offered.front().id != best.id) {
    throw std::runtime_error("the collected node does not lead the node list");
  }
  PrintField("collected first", fmt::format("node {} leads the server's node list", offered.front().id),
             Tone::kGood);

  // Used nodes are recorded by the acceleration start, which this demo does not run.
  PrintField("used nodes",
             fmt::format("{} for game {} (a node becomes used when an acceleration starts "
                         "through it)",
                         view.UsedNodes(server->game).size(), server->game),
             Tone::kDim);

  // Each event id with the number of times it came, in the order first seen.
  std::vector<std::pair<int, int>> counts;
  for (const auto& [event, parameter] : events.Events()) {
    auto it = std::find_if(counts.begin(), counts.end(),
                           [&](const auto& seen) { return seen.first == event; });
    if (it == counts.end()) {
      counts.emplace_back(event, 1);
    } else {
      ++it->second;
    }
  }
  std::string seen;
  for (const auto& [event, count] : counts) {
    seen += fmt::format("{}{}x{}", seen.empty() ? "" : " ", event, count);
  }
  PrintField("events", seen.empty() ? "(none)" : seen);

  // Shut down: the kernel's loops, then the responders and the service.
  const std::string log_file = status.log_file;
  started->Stop();
  PrintField("Vanto_UnInit", "done");
  echo.fleet->Stop();
  const std::size_t served = simulator.RequestCount();
  simulator.Stop();
  PrintField("service", fmt::format("stopped after {} requests", served));
  if (log_file.empty()) {
    PrintField("log file", "(no log library)", Tone::kDim);
  } else {
    PrintField("log file", fmt::format("{} ({} lines)", log_file, CountLines(log_file)));
  }
  fmt::print("{}\n", Paint(fmt::format("demo finished in {}",
                                       DurationText(Clock::now() - demo_start)),
                           Tone::kGood));
}

}  // namespace

void AddDemoCommand(CLI::App& app, CommonOptions& common) {
  auto* cmd = app.add_subcommand(
      "demo", "The main job: the kernel against a simulated service, start to finish");
  auto options = std::make_shared<DemoOptions>();
  cmd->add_option("--dir", options->dir,
                  "Base directory to use (emptied first; default: a new temporary one)");
  cmd->add_option("--seed", options->seed, "Seed of the simulated world")->capture_default_str();
  cmd->callback([options, &common] { RunDemo(*options, common); });
}

}  // namespace vantoctl
