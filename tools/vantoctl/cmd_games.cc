// vantoctl games: the catalogue: categories, the default list, search, and the detail
// of a game with its areas and servers.
#include <fmt/core.h>

#include <algorithm>
#include <stdexcept>

#include "catalogue_view.h"
#include "commands.h"
#include "game_steps.h"
#include "output.h"
#include "session.h"
#include "steps.h"

namespace vantoctl {
namespace {

// The key our searches are kept under (the kernel holds ten keys).
constexpr unsigned kSearchKey = 1;
// "调用搜索游戏接口失败": the search failed or found nothing.
constexpr int kSearchFailed = 0x10010;

// Each word after the first non-empty result gets the separator in front, so {"a", "b"} gives "a,
// b", an empty list gives "", and a leading empty word adds no separator: {"", "b"} gives "b".
std::string Join(const std::vector<std::string>& words, const char* separator = ", ") {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
  return text;
}

// The acceleration modes are numbers the engine defines; 0 means none.
std::string ModeName(std::uint32_t mode) { return mode == 0 ? "none" : std::to_string(mode); }

// Runs the full catalogue download as one step named "catalogue". The braces leave the step's
// third field empty; QueryDetail fills that field with a text summary.
void DownloadAll(const KernelClient& kernel, bool quiet) {
  RunStep(kernel, {"catalogue", quiet, {}}, [&](const void* context, AsyncCallback callback) {
    return VANTO_FN(kernel, Vanto_DownloadAllGameDataList)(context, callback);
  });
}

// In JSON mode each game becomes its ToJson object plus a "tags" array read from the view.
// Otherwise a table is printed whose title carries the count, e.g. "Games of category 3/7 (12)",
// with the tags joined by commas.
void PrintGames(const CatalogueView& view, const std::vector<NamedRow>& games,
                const CommonOptions& common, const std::string& title) {
  if (common.json) {
    Json::Value out(Json::arrayValue);
    for (const NamedRow& game : games) {
      Json::Value item = ToJson(game);
      Json::Value tags(Json::arrayValue);
      // The view's tag lookup takes an int, so the unsigned game id is cast on each call.
      for (const std::string& tag : view.GameTags(static_cast<int>(game.id))) tags.append(tag);
      item["tags"] = tags;
      out.append(item);
    }
    PrintJson(out);
    return;
  }
  PrintTitle(fmt::format("{} ({})", title, games.size()));
  std::vector<std::vector<std::string>> rows;
  for (const NamedRow& game : games) {
    rows.push_back({std::to_string(game.id), game.name,
                    Join(view.GameTags(static_cast<int>(game.id)))});
  }
  PrintTable({"id", "game", "tags"}, rows, {"id"});
}

// Category and sub-category use 0 for "not given", which picks one of three modes. With both
// given, it lists that sub-category's games. With only the category, it prints the tree cut down
// to that one category. With neither, it prints the whole tree. AddGamesCommand makes --sub need
// --category, so a sub-category never arrives alone.
void RunCategories(const KernelOptions& options, const CommonOptions& common, int category,
                   int sub_category) {
  auto started = OpenKernel(options, common);
  const KernelClient& kernel = started->client();
  // The catalogue has to be downloaded before CatalogueView reads it; in JSON mode the step is
  // quiet so only the JSON reaches the output.
  DownloadAll(kernel, common.json);
  CatalogueView view(kernel);
  if (category != 0 && sub_category != 0) {
    PrintGames(view, view.GamesOf(category, sub_category), common,
               fmt::format("Games of category {}/{}", category, sub_category));
    return;
  }
  std::vector<NamedRow> categories = view.Categories();
  if (category != 0) {
    // Erase-remove keeps only the row whose id equals the requested category; an id that matches
    // no row leaves the list empty, which is reported as an error just below.
    categories.erase(std::remove_if(categories.begin(), categories.end(),
                                    [&](const NamedRow& row) {
                                      return row.id != static_cast<std::uint32_t>(category);
                                    }),
                     categories.end());
    if (categories.empty()) throw std::runtime_error(fmt::format("no category {}", category));
  }
  // The JSON tree and the table rows are built in the same pass, so each sub-category's games are
  // fetched once; only one of the two is printed.
  Json::Value out(Json::arrayValue);
  std::vector<std::vector<std::string>> rows;
  for (const NamedRow& first : categories) {
    Json::Value item = ToJson(first);
    Json::Value subs(Json::arrayValue);
    const std::vector<NamedRow> seconds = view.SubCategories(static_cast<int>(first.id));
    // A category row leaves the sub-category columns blank and each of its sub-category rows
    // leaves the first two blank, so a category with two sub-categories takes three rows.
    rows.push_back({std::to_string(first.id), first.name, "", "", ""});
    for (const NamedRow& second : seconds) {
      const auto games = view.GamesOf(static_cast<int>(first.id), static_cast<int>(second.id));
      Json::Value sub = ToJson(second);
      // The JSON gives only the number of games per sub-category, not the games themselves.
      sub["games"] = Json::UInt64(games.size());
      subs.append(sub);
      rows.push_back({"", "", std::to_string(second.id), second.name, std::to_string(games.size())});
    }
    item["subcategories"] = subs;
    out.append(item);
  }
  if (common.json) {
    PrintJson(out);
    return;
  }
  PrintTitle(fmt::format("Categories ({})", categories.size()));
  PrintTable({"id", "category", "sub id", "sub-category", "games"}, rows, {"id", "sub id", "games"});
}

// Downloads only the default list, not the whole catalogue, before reading the user's games
// together with the default ones.
void RunList(const KernelOptions& options, const CommonOptions& common) {
  auto started = OpenKernel(options, common);
  const KernelClient& kernel = started->client();
  RunStep(kernel, {"default list", common.json, {}},
          [&](const void* context, AsyncCallback callback) {
            return VANTO_FN(kernel, Vanto_DownloadDefaultGameDataList)(context, callback);
          });
  CatalogueView view(kernel);
  PrintGames(view, view.MyAndDefaultGames(), common, "My games and the default list");
}

void RunSearch(const KernelOptions& options, const CommonOptions& common,
               const std::string& text) {
  auto started = OpenKernel(options, common);
  const KernelClient& kernel = started->client();
  const std::u16string query = ToUtf16(text);
  // CallAsync is used here instead of RunStep so the failure code can be inspected before Require
  // sees it.
  const AsyncOutcome outcome = CallAsync([&](const void* context, AsyncCallback callback) {
    return VANTO_FN(kernel, Vanto_SearchGame)(context, kSearchKey, query.c_str(), callback);
  });
  // The kernel answers a search that found nothing as a failed one; both show no game.
  if (!outcome.ok() && outcome.code != kSearchFailed) Require(kernel, outcome, "search");
  CatalogueView view(kernel);
  // The result is read from the same key the search was made under; when the search failed with
  // kSearchFailed, an empty list is printed instead, e.g. "Games matching "abc" (0)".
  PrintGames(view, outcome.ok() ? view.SearchResult(kSearchKey) : std::vector<NamedRow>{}, common,
             fmt::format("Games matching \"{}\"", text));
}

}  // namespace

// The detail of a game: downloaded when needed, then read from the catalogue. Shared
// with the node commands and the demo.
GameDetailInfo QueryDetail(const KernelClient& kernel, int game, bool quiet) {
  // Indexed by the record's source field; the summary shows "?" for any source above 2.
  static const char* const kSources[] = {"memory", "service", "file kept on disk"};
  // The step asks for a record the size of GameDetailInfo, which both the summary and the caller
  // read back through As<GameDetailInfo>().
  const AsyncOutcome outcome = RunStep(
      kernel,
      {"game detail", quiet,
       [](const AsyncOutcome& done) {
         // With no record in the outcome the summary just says "loaded"; the caller below treats
         // the same case as an error.
         const auto info = done.As<GameDetailInfo>();
         if (!info) return std::string("loaded");
         // Packed fields are copied out: fmt binds its arguments by reference.
         const std::uint32_t areas = info->areaCount;
         const std::uint32_t servers = info->serverCount;
         const std::uint32_t source = info->source;
         // E.g. 4 areas, 9 servers and source 1 print "4 areas, 9 servers, from service".
         return fmt::format("{} areas, {} servers, from {}", areas, servers,
                            source <= 2 ? kSources[source] : "?");
       }},
      [&](const void* context, AsyncCallback callback) {
        return VANTO_FN(kernel, Vanto_QueryGameDetailInfo)(context, game, callback);
      },
      DataShape::kRecord, sizeof(GameDetailInfo));
  const auto info = outcome.As<GameDetailInfo>();
  // The outcome holding no record is turned into an error, so a returned detail always comes from
  // the kernel's record.
  if (!info) throw std::runtime_error("game detail: the kernel sent no record");
  return *info;
}

// Prints one row per server. The area id and name appear only on an area's first server row, so
// its servers group under it, and an area with no servers prints no row. Flag bit 1 adds "normal",
// bit 2 adds "exclusive", and all_servers adds "all-servers": flags 3 with all_servers gives
// "normal exclusive all-servers".
void PrintAreas(const std::vector<AreaRow>& areas) {
  std::vector<std::vector<std::string>> rows;
  for (const AreaRow& area : areas) {
    bool first = true;
    for (const ServerRow& server : area.servers) {
      std::vector<std::string> offers;
      if (server.flags & 1) offers.emplace_back("normal");
      if (server.flags & 2) offers.emplace_back("exclusive");
      if (server.all_servers) offers.emplace_back("all-servers");
      rows.push_back({first ? std::to_string(area.id) : "", first ? area.name : "",
                      server.name.empty() ? "(the area)" : server.name,
                      std::to_string(server.service_id), Join(offers, " "),
                      server.node_count == 0 ? "-" : std::to_string(server.node_count)});
      first = false;
    }
  }
  PrintTable({"area", "name", "server", "service id", "offered for", "nodes"}, rows,
             {"area", "service id", "nodes"});
}

// Fetches the game's detail before the view is read for areas, modes, tags and tips. The --exip
// flag only changes which areas and servers are listed, not the rest of the detail.
void RunShow(const KernelOptions& options, const CommonOptions& common, int game,
             bool exclusive) {
  auto started = OpenKernel(options, common);
  const KernelClient& kernel = started->client();
  const GameDetailInfo info = QueryDetail(kernel, game, common.json);
  CatalogueView view(kernel);
  const std::vector<AreaRow> areas = view.Areas(game, exclusive);
  std::vector<std::string> modes;
  // The text output gets mode names, where 0 becomes "none"; the JSON list below reads AccelModes
  // again and keeps the raw numbers.
  for (std::uint32_t mode : view.AccelModes(game)) modes.push_back(ModeName(mode));
  const std::string name = VANTOCTL_TEXT(info, name);
  if (common.json) {
    Json::Value out(Json::objectValue);
    out["id"] = info.id;
    out["name"] = name;
    out["source"] = info.source;
    Json::Value mode_list(Json::arrayValue);
    for (std::uint32_t mode : view.AccelModes(game)) mode_list.append(mode);
    out["accel_modes"] = mode_list;
    out["default_mode"] = info.defaultAccelMode;
    // isExip is stored as a number in the record; any non-zero value counts as offered.
    out["exclusive_ip"] = info.isExip != 0;
    out["tips"] = view.Tips(game);
    Json::Value tags(Json::arrayValue);
    for (const std::string& tag : view.GameTags(game)) tags.append(tag);
    out["tags"] = tags;
    Json::Value area_list(Json::arrayValue);
    for (const AreaRow& area : areas) area_list.append(ToJson(area));
    out["areas"] = area_list;
    PrintJson(out);
    return;
  }
  const std::uint32_t id = info.id;  // copied out of the packed record for fmt
  PrintTitle(fmt::format("{} ({})", name, id));
  PrintField("modes", modes.empty() ? "(none)" : Join(modes));
  PrintField("default mode", ModeName(info.defaultAccelMode));
  PrintField("tags", Join(view.GameTags(game)));
  // The exclusive-IP line is printed only when offered; there is no "not offered" line.
  if (info.isExip) PrintField("exclusive IP", "offered");
  const std::string tips = view.Tips(game);
  if (!tips.empty()) PrintField("tips", tips, Tone::kDim);
  // The prefix completes the word "reas": "Exclusive-IP areas and servers (3 areas)" or "Areas and
  // servers (3 areas)".
  PrintTitle(fmt::format("{}reas and servers ({} areas)", exclusive ? "Exclusive-IP a" : "A",
                         areas.size()));
  PrintAreas(areas);
}

// Registers the games command with four subcommands, of which exactly one must be given. Option
// values live behind shared_ptr so the callbacks, which copy the pointers with [=], still see them
// after this function returns. common is captured by reference and must outlive the app.
void AddGamesCommand(CLI::App& app, CommonOptions& common) {
  auto* games = app.add_subcommand("games", "The game catalogue: categories, lists, search, detail");
  games->require_subcommand(1);

  auto* categories = games->add_subcommand("categories", "The category tree, or a sub-category's games");
  auto categories_options = AddKernelOptions(categories, common);
  auto category = std::make_shared<int>(0);
  auto sub_category = std::make_shared<int>(0);
  categories->add_option("--category", *category, "Only this first-level category");
  categories->add_option("--sub", *sub_category, "List the games of this sub-category")
      ->needs(categories->get_option("--category"));
  categories->callback([=, &common] {
    RunCategories(*categories_options, common, *category, *sub_category);
  });

  auto* list = games->add_subcommand("list", "The user's own games and the default game list");
  auto list_options = AddKernelOptions(list, common);
  list->callback([=, &common] { RunList(*list_options, common); });

  auto* search = games->add_subcommand("search", "Search the games by name");
  auto search_options = AddKernelOptions(search, common);
  auto text = std::make_shared<std::string>();
  search->add_option("text", *text, "Text to find in the games' names")->required();
  search->callback([=, &common] { RunSearch(*search_options, common, *text); });

  auto* show = games->add_subcommand("show", "A game's detail with its areas and servers");
  auto show_options = AddKernelOptions(show, common);
  auto game = std::make_shared<int>(0);
  auto exclusive = std::make_shared<bool>(false);
  show->add_option("game", *game, "Game id")->required();
  show->add_flag("--exip", *exclusive, "The areas and servers offered for exclusive IP");
  show->callback([=, &common] { RunShow(*show_options, common, *game, *exclusive); });
}

}  // namespace vantoctl
