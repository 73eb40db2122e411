// vantoctl nodes, used and collect: a server's relay nodes in the order the kernel
// offers them (its batches), and the node cache (recently used and collected nodes).
#include <fmt/core.h>

#include <stdexcept>

#include "catalogue_view.h"
#include "commands.h"
#include "game_steps.h"
#include "output.h"
#include "session.h"
#include "steps.h"

namespace vantoctl {

// Area 0 means the first area offered, and an empty server name means the area's first server.
// With area 0 and no server, FirstServer's answer is returned as is. With area 0 and a named
// server, that name is looked up in the first area. A named server must match a listed name
// exactly, or this throws.
ServerRef ResolveServer(const CatalogueView& view, int game, int area, const std::string& server,
                        bool exclusive) {
  // Which servers are offered for exclusive IP is known only once their exclusive node
  // lists were downloaded; until then the server is named from the normal offer.
  if (exclusive && view.Areas(game, true).empty()) exclusive = false;
  const std::vector<AreaRow> areas = view.Areas(game, exclusive);
  if (area == 0) {
    const auto first = view.FirstServer(game, exclusive);
    if (!first) throw std::runtime_error(fmt::format("game {} offers no area", game));
    if (server.empty()) return *first;
    area = first->area;
  }
  for (const AreaRow& row : areas) {
    if (row.id != static_cast<std::uint32_t>(area)) continue;
    // With no server named, the area's first listed server is used.
    if (server.empty()) return {game, area, ToUtf16(row.servers.front().name)};
    for (const ServerRow& candidate : row.servers) {
      if (candidate.name == server) return {game, area, ToUtf16(server)};
    }
    throw std::runtime_error(fmt::format("area {} of game {} has no server \"{}\"", area, game,
                                         server));
  }
  // Reached when no offered area has the requested id.
  throw std::runtime_error(fmt::format("game {} offers no area {}", game, area));
}

// Looks up the area name in the game's areas and appends the server name when there is one, e.g.
// "area 2 East / S1". An area id that is not found leaves the name empty; if several rows match,
// the last one wins.
std::string ServerLabel(const CatalogueView& view, const ServerRef& server) {
  std::string area_name;
  for (const AreaRow& row : view.Areas(server.game)) {
    if (row.id == static_cast<std::uint32_t>(server.area)) area_name = row.name;
  }
  std::string label = fmt::format("area {} {}", server.area, area_name);
  if (!server.server.empty()) label += " / " + ToUtf8(server.server);
  return label;
}

// Downloads the server's normal or exclusive-IP node list as one step. Its summary asks the kernel
// for the server's node information with a null buffer and reports only the count written back.
void DownloadNodes(const KernelClient& kernel, const ServerRef& server, bool exclusive,
                   bool quiet) {
  RunStep(kernel,
          {exclusive ? "exclusive nodes" : "node list", quiet,
           [&](const AsyncOutcome&) {
             unsigned count = 0;
             VANTO_FN(kernel, Vanto_GetGameAreaServerRealInfo)(server.game, server.area,
                                                               server.server.c_str(), nullptr,
                                                               &count);
             return fmt::format("{} nodes listed for the server", count);
           }},
          [&](const void* context, AsyncCallback callback) {
            // Both downloads take the same arguments, so the choice is made once and called once.
            auto download = exclusive ? VANTO_FN(kernel, Vanto_DownloadNodeDataFromGameServerExip)
                                      : VANTO_FN(kernel, Vanto_DownloadNodeDataFromGameServer);
            return download(context, server.game, server.area, server.server.c_str(), callback);
          });
}

namespace {

struct ServerOptions {
  int game = 0;
  int area = 0;
  std::string server;
  bool exclusive = false;
};

// collect passes false, since it works only on the normal offer and has no --exip.
void AddServerOptions(CLI::App* cmd, ServerOptions& options, bool with_exclusive = true) {
  cmd->add_option("--game", options.game, "Game id")->required();
  cmd->add_option("--area", options.area, "Area id (default: the first area offered)");
  cmd->add_option("--server", options.server, "Server name (default: the area's first server)");
  if (with_exclusive) {
    cmd->add_flag("--exip", options.exclusive, "The exclusive-IP nodes");
  }
}

// The rank is the 1-based position in the list as the view returns it, printed next to the
// kernel's batch number.
void PrintNodes(const std::vector<NodeRow>& nodes) {
  std::vector<std::vector<std::string>> rows;
  std::size_t rank = 0;
  for (const NodeRow& node : nodes) {
    rows.push_back({std::to_string(++rank), std::to_string(node.batch), std::to_string(node.id),
                    node.name, fmt::format("{} ms", node.delay), std::to_string(node.loss),
                    std::to_string(node.load)});
  }
  PrintTable({"#", "batch", "id", "node", "delay", "loss", "load"}, rows,
             {"#", "batch", "id", "delay", "loss", "load"});
}

void PrintCached(const std::vector<CachedNodeRow>& nodes) {
  std::vector<std::vector<std::string>> rows;
  for (const CachedNodeRow& node : nodes) {
    rows.push_back({std::to_string(node.node_id), node.node_name, std::to_string(node.area_id),
                    node.server, LocalTimeText(node.save_time)});
  }
  PrintTable({"node", "name", "area", "server", "stored"}, rows, {"node", "area"});
}

struct NodesOptions {
  ServerOptions server;
  std::string filter;
  bool collected_first = false;
  bool used_first = false;
};

// Runs in a fixed order: game detail, resolve the server, download its nodes, then read them in
// batch order. ResolveServer reads areas from the view, so the detail has to be fetched before it
// runs.
void RunNodes(const KernelOptions& kernel_options, const NodesOptions& options,
              const CommonOptions& common) {
  auto started = OpenKernel(kernel_options, common);
  const KernelClient& kernel = started->client();
  QueryDetail(kernel, options.server.game, common.json);
  CatalogueView view(kernel);
  const ServerRef server = ResolveServer(view, options.server.game, options.server.area,
                                         options.server.server, options.server.exclusive);
  DownloadNodes(kernel, server, options.server.exclusive, common.json);
  // Both batch options can be set at once; the help text puts collected nodes first, then recently
  // used ones.
  unsigned batch_options = 0;
  if (options.collected_first) batch_options |= VANTO_NODE_BATCH_COLLECTED_FIRST;
  if (options.used_first) batch_options |= VANTO_NODE_BATCH_USED_FIRST;
  const std::vector<NodeRow> nodes =
      view.Nodes(server, ToUtf16(options.filter), batch_options, options.server.exclusive);
  if (common.json) {
    Json::Value out(Json::objectValue);
    out["game"] = server.game;
    out["area"] = server.area;
    out["server"] = ToUtf8(server.server);
    Json::Value list(Json::arrayValue);
    for (const NodeRow& node : nodes) list.append(ToJson(node));
    out["nodes"] = list;
    PrintJson(out);
    return;
  }
  // The filter is named in the title only when one was given, e.g. "Nodes of area 2 East / S1 (5,
  // names containing "hk"), in batch order".
  PrintTitle(fmt::format("Nodes of {} ({}{}), in batch order", ServerLabel(view, server),
                         nodes.size(),
                         options.filter.empty() ? "" : ", names containing \"" + options.filter + "\""));
  PrintNodes(nodes);
}

// Reads the node cache only; nothing is downloaded first.
void RunUsed(const KernelOptions& kernel_options, int game, const CommonOptions& common) {
  auto started = OpenKernel(kernel_options, common);
  CatalogueView view(started->client());
  const std::vector<CachedNodeRow> nodes = view.UsedNodes(game);
  if (common.json) {
    Json::Value out(Json::arrayValue);
    for (const CachedNodeRow& node : nodes) out.append(ToJson(node));
    PrintJson(out);
    return;
  }
  PrintTitle(fmt::format("Recently used nodes of game {} ({}), newest first", game, nodes.size()));
  PrintCached(nodes);
}

struct CollectOptions {
  ServerOptions server;
  int add = 0;
  int remove = 0;
};

// Always resolves against the normal offer. An add (--node) and a remove (--remove) can both run
// in one call, the add first; 0 means that action is skipped. The collected list is printed after
// both, so it shows their effect.
void RunCollect(const KernelOptions& kernel_options, const CollectOptions& options,
                const CommonOptions& common) {
  auto started = OpenKernel(kernel_options, common);
  const KernelClient& kernel = started->client();
  QueryDetail(kernel, options.server.game, common.json);
  CatalogueView view(kernel);
  const ServerRef server =
      ResolveServer(view, options.server.game, options.server.area, options.server.server, false);
  Json::Value out(Json::objectValue);
  if (options.add != 0) {
    // A node can be collected only while the server lists it.
    DownloadNodes(kernel, server, false, common.json);
    // The exclusive-IP list is downloaded as well as the normal one before the node is added.
    DownloadNodes(kernel, server, true, common.json);
    const bool added = VANTO_FN(kernel, Vanto_AddGameCollectNodeData)(
        server.game, server.area, server.server.c_str(), options.add);
    // The kernel's boolean answer is kept for the JSON output; the text message below gives both
    // reasons it can be false.
    out["added"] = added;
    if (!common.json) {
      PrintField("collect", added ? fmt::format("node {} collected", options.add)
                                  : fmt::format("node {} not added (not listed for the server, "
                                                "or collected already)",
                                                options.add),
                 added ? Tone::kGood : Tone::kBad);
    }
  }
  if (options.remove != 0) {
    const bool removed = VANTO_FN(kernel, Vanto_RemoveGameCollectNodeData)(
        server.game, server.area, server.server.c_str(), options.remove);
    out["removed"] = removed;
    if (!common.json) {
      PrintField("remove", removed ? fmt::format("node {} removed", options.remove)
                                   : fmt::format("node {} was not collected", options.remove),
                 removed ? Tone::kGood : Tone::kBad);
    }
  }
  // Read after any add and remove, so the list reflects them.
  const std::vector<CachedNodeRow> nodes = view.CollectedNodes(server);
  if (common.json) {
    Json::Value list(Json::arrayValue);
    for (const CachedNodeRow& node : nodes) list.append(ToJson(node));
    out["collected"] = list;
    PrintJson(out);
    return;
  }
  PrintTitle(fmt::format("Collected nodes of {} ({})", ServerLabel(view, server), nodes.size()));
  PrintCached(nodes);
}

}  // namespace

// Registers three top-level commands, nodes, used and collect, each with its own kernel options;
// option values sit behind shared_ptr so the [=] callbacks keep them.
void AddNodeCommands(CLI::App& app, CommonOptions& common) {
  auto* nodes = app.add_subcommand(
      "nodes", "A server's relay nodes, best first, in the kernel's batch order");
  auto nodes_kernel = AddKernelOptions(nodes, common);
  auto nodes_options = std::make_shared<NodesOptions>();
  AddServerOptions(nodes, nodes_options->server);
  nodes->add_option("--filter", nodes_options->filter, "Only nodes whose name contains this");
  nodes->add_flag("--collected-first", nodes_options->collected_first,
                  "The server's collected nodes lead");
  nodes->add_flag("--used-first", nodes_options->used_first,
                  "Then the nodes recently used on the server");
  nodes->callback([=, &common] { RunNodes(*nodes_kernel, *nodes_options, common); });

  auto* used = app.add_subcommand("used", "A game's recently used nodes (the node cache)");
  auto used_kernel = AddKernelOptions(used, common);
  auto used_game = std::make_shared<int>(0);
  used->add_option("--game", *used_game, "Game id")->required();
  used->callback([=, &common] { RunUsed(*used_kernel, *used_game, common); });

  auto* collect = app.add_subcommand(
      "collect", "A server's collected nodes: list, add (--node) or remove (--remove)");
  auto collect_kernel = AddKernelOptions(collect, common);
  auto collect_options = std::make_shared<CollectOptions>();
  AddServerOptions(collect, collect_options->server, false);
  collect->add_option("--node", collect_options->add, "Collect this node");
  collect->add_option("--remove", collect_options->remove, "Remove this collected node");
  collect->callback([=, &common] { RunCollect(*collect_kernel, *collect_options, common); });
}

}  // namespace vantoctl
