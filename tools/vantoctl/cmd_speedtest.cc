// vantoctl speedtest: a test series over a server's nodes. Each batch is shown live while
// its probes run; the page of tested nodes ends as a table sorted by delay, loss and
// jitter. On a terminal the user pages on with next/more and a filter, as in the node
// list of the client's interface; otherwise --pages, --more, --all and --filter say what
// to test.
#include <fmt/core.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>

#include "catalogue_view.h"
#include "commands.h"
#include "game_steps.h"
#include "output.h"
#include "session.h"
#include "speed_series.h"

namespace vantoctl {
namespace {

struct SpeedTestOptions {
  int game = 0;
  int area = 0;
  std::string server;
  bool exclusive = false;
  bool collected_first = false;
  bool used_first = false;
  bool fast = false;
  std::string filter;
  unsigned pages = 1;
  bool more = false;
  bool all = false;
  bool prompt = false;
  bool no_prompt = false;
};

std::string ReadLine(const std::string& prompt) {
  fmt::print("{}", prompt);
  std::fflush(stdout);
  std::string line;
  if (!std::getline(std::cin, line)) return "\x04";  // end of input: quit
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  while (!line.empty() && line.front() == ' ') line.erase(line.begin());
  return line;
}

void ShowPage(const SpeedSeries& series, const std::string& filter) {
  const std::vector<SpeedRow> rows = series.PageRows();
  PrintTitle(fmt::format("Page of series {}: {} nodes{}, best first", series.series(),
                         rows.size(),
                         filter.empty() ? "" : fmt::format(" matching \"{}\"", filter)));
  PrintSpeedRows(rows);
}

// The user drives the series: next, more, filter, quit.
void Interact(SpeedSeries& series, std::string filter, std::uint32_t remaining) {
  ShowPage(series, filter);
  for (;;) {
    const std::string hint =
        remaining == 0 ? Paint(" (no further node matches the filter)", Tone::kDim) : "";
    const std::string choice =
        ReadLine(fmt::format("  {}{} > ", Paint("[n]ext  [m]ore  [f]ilter  [q]uit", Tone::kTitle),
                             hint));
    BatchOutcome outcome;
    if (choice == "n" || choice == "next") {
      outcome = series.Next(filter);
    } else if (choice == "m" || choice == "more") {
      outcome = series.More(filter);
    } else if (choice == "f" || choice == "filter") {
      filter = ReadLine("  filter (part of a node's name; empty: every node) > ");
      if (filter == "\x04") return;
      outcome = series.Next(filter);
    } else if (choice == "q" || choice == "quit" || choice == "\x04") {
      return;
    } else {
      continue;
    }
    if (outcome.result) remaining = outcome.result->remaining;
    ShowPage(series, filter);
  }
}

void RunSpeedTest(const KernelOptions& kernel_options, const SpeedTestOptions& options,
                  const CommonOptions& common) {
  auto started = OpenKernel(kernel_options, common);
  const KernelClient& kernel = started->client();
  const bool quiet = common.json;
  QueryDetail(kernel, options.game, quiet);
  CatalogueView view(kernel);
  const ServerRef server =
      ResolveServer(view, options.game, options.area, options.server, options.exclusive);
  DownloadNodes(kernel, server, options.exclusive, quiet);
  const bool interactive = !common.json && !options.no_prompt &&
                           (options.prompt || (isatty(STDIN_FILENO) && StdoutIsTerminal()));
  if (!quiet) {
    PrintTitle(fmt::format("Speed test of {} ({} nodes)", ServerLabel(view, server),
                           view.Nodes(server, u"", 0, options.exclusive).size()));
  }

  unsigned start_options = 0;
  if (options.collected_first) start_options |= VANTO_TEST_SPEED_COLLECTED_FIRST;
  if (options.used_first) start_options |= VANTO_TEST_SPEED_USED_FIRST;
  if (options.fast) start_options |= VANTO_TEST_SPEED_FAST;
  SpeedSeries series(kernel, server, options.exclusive, quiet);
  BatchOutcome last = series.Start(start_options);
  if (!last.result) {
    throw std::runtime_error("speed test: " + CodeText(kernel, last.code));
  }
  // A filter starts the list over with the nodes it matches.
  if (!options.filter.empty()) {
    BatchOutcome filtered = series.Next(options.filter);
    if (!filtered.result) {
      throw std::runtime_error(fmt::format("no node matches \"{}\"", options.filter));
    }
    last = filtered;
  }

  if (interactive) {
    Interact(series, options.filter, last.result->remaining);
    series.Stop();
    PrintField("series", fmt::format("{} stopped", series.series()), Tone::kGood);
    return;
  }

  for (unsigned batch = 1; options.all || batch < options.pages; ++batch) {
    if (last.result->remaining == 0) break;
    BatchOutcome outcome =
        options.more || options.all ? series.More(options.filter) : series.Next(options.filter);
    if (!outcome.result) break;
    last = outcome;
  }
  series.Stop();
  const int number = series.series();
  if (common.json) {
    Json::Value out(Json::objectValue);
    out["game"] = server.game;
    out["area"] = server.area;
    out["server"] = ToUtf8(server.server);
    out["series"] = number;
    Json::Value batches(Json::arrayValue);
    for (const VantoTestSpeedBatchResult& batch : series.batches()) batches.append(ToJson(batch));
    out["batches"] = batches;
    Json::Value page(Json::arrayValue);
    for (const SpeedRow& row : series.PageRows()) page.append(ToJson(row));
    out["page"] = page;
    PrintJson(out);
    return;
  }
  ShowPage(series, options.filter);
}

}  // namespace

void AddSpeedTestCommand(CLI::App& app, CommonOptions& common) {
  auto* cmd = app.add_subcommand(
      "speedtest", "Test a server's nodes in batches (live progress, sorted results, paging)");
  auto kernel_options = AddKernelOptions(cmd, common);
  auto options = std::make_shared<SpeedTestOptions>();
  cmd->add_option("--game", options->game, "Game id")->required();
  cmd->add_option("--area", options->area, "Area id (default: the first area offered)");
  cmd->add_option("--server", options->server, "Server name (default: the area's first server)");
  cmd->add_flag("--exip", options->exclusive, "Test the exclusive-IP nodes");
  cmd->add_flag("--collected-first", options->collected_first,
                "The server's collected nodes are tested first");
  cmd->add_flag("--used-first", options->used_first, "Then its recently used nodes");
  cmd->add_flag("--fast", options->fast, "One probe per node instead of up to ten");
  cmd->add_option("--filter", options->filter,
                  "Test only nodes whose name contains this (after the first batch)");
  cmd->add_option("--pages", options->pages, "Batches to test without prompting")
      ->check(CLI::Range(1u, 1000u))
      ->capture_default_str();
  cmd->add_flag("--more", options->more,
                "Later batches add to the page (more) instead of replacing it (next)");
  cmd->add_flag("--all", options->all, "Test every (matching) node, adding each batch to the page");
  auto* prompt = cmd->add_flag("--prompt", options->prompt,
                               "Ask for next/more/filter/quit after each batch even when the "
                               "input is not a terminal");
  cmd->add_flag("--no-prompt", options->no_prompt, "Never ask; run --pages batches")
      ->excludes(prompt);
  cmd->callback([kernel_options, options, &common] {
    RunSpeedTest(*kernel_options, *options, common);
  });
}

}  // namespace vantoctl
