/*
 * Generates the simulated game catalogue from the world's seed and renders it as the service's
 * JSON answers. MakeGame builds each game from a random stream keyed on its id, so a game's
 * content does not depend on how many games come before it. Placement into sub-categories and the
 * home-page pick each draw from a stream of their own. GenerateCatalogue keeps games in ascending
 * id order, and FindGame's binary search and PutGame's sorted insert depend on that. GameJson
 * renders a game at one of three depths for the list, search and detail answers.
 */
#include "sim/world.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vanto::sim {
namespace {

// SplitMix64's finalizing mix: a fixed increment, then two xor-shift-multiply rounds and a last
// xor-shift, so nearby inputs give unrelated outputs.
std::uint64_t SplitMix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// 64-bit FNV-1a over the bytes of |text|: each byte is xored into the hash, which is then
// multiplied; Stream uses it to turn a purpose name into a number.
std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001B3ULL;
  }
  return hash;
}

// A value in [0, n) (n > 0).
std::size_t Below(std::mt19937_64& rng, std::size_t n) {
  // Consumes exactly one draw whatever n is, so later draws depend on how many calls came before,
  // not on their n.
  return static_cast<std::size_t>(rng() % n);
}

// True with a chance of about 1/n; OneIn(rng, 1) is always true and still consumes a draw.
bool OneIn(std::mt19937_64& rng, std::size_t n) { return Below(rng, n) == 0; }

constexpr std::array<const char*, 24> kNameSyllables = {
    "星", "际", "战", "神", "传", "奇", "王", "者", "荣", "耀", "英", "雄",
    "联", "盟", "天", "涯", "明", "月", "刀", "剑", "侠", "客", "幻", "想"};

constexpr std::array<const char*, 10> kAreaPrefixes = {"电信", "网通", "联通", "移动", "亚服",
                                                       "美服", "欧服", "日服", "韩服", "港澳台"};

constexpr std::array<const char*, 6> kSubCategoryNames = {"热门", "新游", "竞技",
                                                          "休闲", "网游", "单机"};

// The speed patterns a game can offer, in id order; MakeGame always keeps the first and each later
// one with even chance.
const SimSpeedPattern kPatterns[] = {
    {1, "模式一", "游戏模式"},
    {2, "模式二", "路由模式"},
    {4, "模式四", "进程模式"},
    {5, "模式五", "网卡模式"},
};

constexpr int kDefaultModes[] = {0, 2, 3, 4, 5};

// Draws |length| syllables; when the caller draws the length, that draw happens before this call's
// draws.
std::string SyllableName(std::mt19937_64& rng, std::size_t length) {
  std::string name;
  for (std::size_t i = 0; i < length; ++i)
    name += kNameSyllables[Below(rng, kNameSyllables.size())];
  return name;
}

// First-level ids: the three tagged categories first (national, overseas, console), so a
// catalogue of any size exercises the tags; console sub-categories carry the platform tags.
std::uint32_t CategoryId(std::size_t index) {
  constexpr std::uint32_t kTagged[] = {9, 11, 13};
  // Indices 0..2 map to 9, 11 and 13; any later index maps to 20 + index, e.g. index 3 gives 23.
  return index < 3 ? kTagged[index] : static_cast<std::uint32_t>(20 + index);
}

std::string CategoryName(std::size_t index) {
  constexpr const char* kTagged[] = {"国服游戏", "外服游戏", "主机游戏"};
  // Later categories get a generic name numbered from one, e.g. index 3 is numbered 4.
  return index < 3 ? kTagged[index] : "分类" + std::to_string(index + 1);
}

std::uint32_t SubCategoryId(std::size_t category, std::size_t index) {
  constexpr std::uint32_t kConsole[] = {47, 48, 49, 59};
  // Only the category with id 13 (index 2) gets the fixed console ids, and only for its first four
  // sub-categories; a fifth and any later one use the formula below.
  if (CategoryId(category) == 13 && index < 4) return kConsole[index];
  // E.g. category 0, sub-category 2 gives 1002; category 3, sub-category 1 gives 1301.
  return static_cast<std::uint32_t>(1000 + category * 100 + index);
}

std::string SubCategoryName(std::size_t category, std::size_t index) {
  constexpr const char* kConsole[] = {"PlayStation", "Xbox", "Switch", "Steam Deck"};
  if (CategoryId(category) == 13 && index < 4) return kConsole[index];
  // Cycles the six names and adds a round number: index 7 gives the second name with suffix 2 (7 %
  // 6 = 1, 7 / 6 + 1 = 2).
  return std::string(kSubCategoryNames[index % kSubCategoryNames.size()]) +
         std::to_string(index / kSubCategoryNames.size() + 1);
}

void AddAreas(SimGame& game, const CatalogueSize& size, std::mt19937_64& rng) {
  // Drawn once per game: in about one game of eight the first area becomes the all-server area,
  // and all its entries get is_all_server 1.
  const bool all_server_first = OneIn(rng, 8);
  // Counts entries, not areas, so an area split into two entries uses two ids.
  std::uint32_t next_entry = 1;
  for (std::size_t a = 0; a < size.areas_per_game; ++a) {
    std::string area = a == 0 && all_server_first
                           ? std::string("全区全服")
                           : kAreaPrefixes[a % kAreaPrefixes.size()] +
                                 std::to_string(a / kAreaPrefixes.size() + 1) + "区";
    const int all_server = a == 0 && all_server_first ? 1 : 0;
    // Only virtual games get independent IPs, 1 to 4, drawn once per area and shared by all of
    // that area's entries; non-virtual games draw nothing here.
    const int ip_num = game.is_virtual != 0 ? static_cast<int>(1 + Below(rng, 4)) : 0;
    auto entry = [&](const std::string& name) {
      SimAreaEntry e;
      // E.g. game 7's entries get 700001, 700002, ... in order.
      e.id = game.id * 100000u + next_entry++;
      e.name = name;
      e.is_all_server = all_server;
      e.independent_ip_num = ip_num;
      game.areas.push_back(std::move(e));
    };
    // No servers: one bare-name entry per area. Below, the one-in-three split draw happens only
    // with two or more servers, so servers_per_area changes how many draws the later steps of this
    // game see.
    if (size.servers_per_area == 0) {
      entry(area);
      continue;
    }
    // Some areas come as two entries of the same area name, as the service sends them
    // when servers were added later.
    const std::size_t split = size.servers_per_area >= 2 && OneIn(rng, 3)
                                  ? size.servers_per_area / 2
                                  : size.servers_per_area;
    std::string servers;
    for (std::size_t s = 0; s < size.servers_per_area; ++s) {
      // When no split was drawn, split equals servers_per_area and this never fires, so one entry
      // carries every server; with 5 servers and a split, split is 2 and the entries hold servers
      // 1-2 and 3-5.
      if (s == split) {
        entry(area + "|" + servers);
        servers.clear();
      }
      // Servers are joined by '/' and numbered from 1 across the whole area, so the second entry
      // of a split continues the count.
      if (!servers.empty()) servers += "/";
      servers += "服务器" + std::to_string(s + 1);
    }
    entry(area + "|" + servers);
  }
}

SimGame MakeGame(const World& world, std::uint32_t id) {
  // Each game draws from a stream keyed by its id, so its fields stay the same whatever game_count
  // is; the draws below must keep their order, because moving one shifts every later field of this
  // game.
  std::mt19937_64 rng = world.Stream("game/" + std::to_string(id));
  const CatalogueSize& size = world.catalogue_size;
  SimGame game;
  game.id = id;
  // One game in 40 has a name past the 99-byte limit (three bytes per character).
  game.name = OneIn(rng, 40) ? SyllableName(rng, 40) : SyllableName(rng, 2 + Below(rng, 4));
  // The id suffix makes every name unique even when the syllables repeat.
  game.name += " " + std::to_string(id);
  // Keywords carry "game" plus the id and the full name, so a search by either finds the game.
  game.keywords = "game" + std::to_string(id) + "," + game.name;
  game.is_free = static_cast<int>(Below(rng, 3));
  game.tips = "进入游戏前请先启动加速(" + std::to_string(id) + ")";
  game.route_table = "10.0." + std::to_string(id % 256) + ".0/24";
  game.is_cdn = OneIn(rng, 5) ? 1 : 0;
  game.default_mode = kDefaultModes[Below(rng, std::size(kDefaultModes))];
  game.message = OneIn(rng, 4) ? "版本更新公告" : "";
  game.message_url = game.message.empty() ? "" : "https://news.example.com/" + std::to_string(id);
  game.is_virtual = OneIn(rng, 6) ? 1 : 0;
  // The inner draws happen only when the outer OneIn succeeds, so these optional fields shift the
  // later draws only in games that have them.
  if (OneIn(rng, 3)) game.home_type = static_cast<int>(Below(rng, 3));
  if (OneIn(rng, 4)) game.free_day = OneIn(rng, 2) ? 0 : 7;
  for (const SimSpeedPattern& pattern : kPatterns) {
    // The emptiness test short-circuits, so the first pattern is always kept without a draw and
    // every game has at least one.
    if (game.speed_patterns.empty() || OneIn(rng, 2)) game.speed_patterns.push_back(pattern);
  }
  AddAreas(game, size, rng);
  // Depends on the id alone, not on a draw: every ninth game has a setting.
  if (id % 9 == 0) {
    game.game_setting =
        "1*1*开启游戏界面汉化*D:\\Games\\game" + std::to_string(id) + "\\settings.yaml|zh_CN";
  }
  game.process_num = static_cast<int>(1 + Below(rng, 4));
  game.up_stream = static_cast<int>(Below(rng, 2048));
  game.down_stream = static_cast<int>(Below(rng, 8192));
  const std::size_t launchers = 1 + Below(rng, 2);
  for (std::size_t i = 0; i < launchers; ++i) {
    SimStartUrl url;
    // E.g. game 7's launchers get ids 71 and 72 and platform ids 1 and 2.
    url.id = id * 10u + static_cast<std::uint32_t>(i + 1);
    url.platform_id = static_cast<std::uint32_t>(i + 1);
    url.startup =
        "D:\\Games\\game" + std::to_string(id) + "\\launcher" + std::to_string(i + 1) + ".exe";
    url.run_param = "-id " + std::to_string(id);
    game.start_urls.push_back(std::move(url));
  }
  return game;
}

// Renders the ids as a JSON array of strings without indentation, e.g. ["9","1002"]; GameJson
// sends this text as a string value, not as an array.
std::string IdListText(const std::vector<std::string>& ids) {
  Json::Value array(Json::arrayValue);
  for (const std::string& id : ids) array.append(id);
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, array);
}

// Keeps the order of first insertion and drops repeats, so a game placed twice in one category
// lists that category's id once.
void AddUnique(std::vector<std::string>& list, const std::string& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

// The catalogue comes first because the node and account generators get the world with its games
// already in place; the account generator copies the first game ids.
World World::Generate(std::uint64_t seed, const CatalogueSize& size) {
  World world;
  world.seed = seed;
  world.catalogue_size = size;
  world.GenerateCatalogue();
  world.nodes.Generate(world);
  world.accounts.Generate(world);
  return world;
}

std::mt19937_64 World::Stream(std::string_view purpose) const {
  // The purpose's hash is mixed, xored with the seed and mixed again, so different purposes or
  // seeds give unrelated streams, and the same purpose gives the same stream on every call.
  return std::mt19937_64(SplitMix64(seed ^ SplitMix64(Fnv1a(purpose))));
}

void World::GenerateCatalogue() {
  const CatalogueSize& size = catalogue_size;
  // Clears first, so calling this again rebuilds from scratch and drops any games added with
  // PutGame.
  categories.clear();
  games.clear();
  default_ids.clear();
  for (std::size_t c = 0; c < size.category_count; ++c) {
    SimCategory category;
    category.id = CategoryId(c);
    category.name = CategoryName(c);
    for (std::size_t s = 0; s < size.subcategories_per_category; ++s) {
      category.subcategories.push_back({SubCategoryId(c, s), SubCategoryName(c, s), {}});
    }
    categories.push_back(std::move(category));
  }
  // Every (category, sub-category) pair, in order; placement picks among them uniformly.
  std::vector<std::pair<std::size_t, std::size_t>> slots;  // (category, sub-category)
  for (std::size_t c = 0; c < categories.size(); ++c) {
    for (std::size_t s = 0; s < categories[c].subcategories.size(); ++s) slots.emplace_back(c, s);
  }
  // One stream serves all placements, drawn game after game, so games added at the end leave the
  // earlier placements unchanged.
  std::mt19937_64 placement = Stream("catalogue/placement");
  games.reserve(size.game_count);
  for (std::size_t i = 0; i < size.game_count; ++i) {
    SimGame game = MakeGame(*this, static_cast<std::uint32_t>(i + 1));
    if (!slots.empty()) {
      // Every game sits in one sub-category; one in five also in a second one.
      const std::size_t places = OneIn(placement, 5) && slots.size() > 1 ? 2 : 1;
      for (std::size_t p = 0; p < places; ++p) {
        auto [c, s] = slots[Below(placement, slots.size())];
        SimSubCategory& sub = categories[c].subcategories[s];
        // If the same slot is drawn twice, the game stays in that slot once, so a two-place game
        // can end up in only one sub-category.
        if (std::find(sub.game_ids.begin(), sub.game_ids.end(), game.id) != sub.game_ids.end()) {
          continue;
        }
        // Games are visited in ascending id, so each sub-category's game_ids stay ascending.
        sub.game_ids.push_back(game.id);
        AddUnique(game.first_ids, std::to_string(categories[c].id));
        AddUnique(game.second_ids, std::to_string(sub.id));
      }
    }
    games.push_back(std::move(game));
  }
  std::vector<std::uint32_t> ids;
  for (const SimGame& game : games) ids.push_back(game.id);
  std::mt19937_64 shuffle = Stream("catalogue/default");
  // This stream is separate from placement, so the home-page pick does not shift when placement
  // changes; the kept ids stay in shuffled order.
  std::shuffle(ids.begin(), ids.end(), shuffle);
  // Keeps at most default_count ids; when default_count is above game_count, every game is kept.
  ids.resize(std::min(ids.size(), size.default_count));
  default_ids = std::move(ids);
}

SimGame* World::FindGame(std::uint32_t id) {
  // Binary search, valid only while games stays sorted by id, as GenerateCatalogue and PutGame
  // keep it.
  auto it = std::lower_bound(games.begin(), games.end(), id,
                             [](const SimGame& g, std::uint32_t key) { return g.id < key; });
  return it != games.end() && it->id == id ? &*it : nullptr;
}

const SimGame* World::FindGame(std::uint32_t id) const {
  // Delegates to the non-const overload, which only reads, and returns its pointer as const.
  return const_cast<World*>(this)->FindGame(id);
}

void World::PutGame(SimGame game) {
  auto it = std::lower_bound(games.begin(), games.end(), game.id,
                             [](const SimGame& g, std::uint32_t key) { return g.id < key; });
  // A game with the same id is replaced in place; otherwise the new game goes in at its sorted
  // position, so the order holds.
  if (it != games.end() && it->id == game.id) {
    *it = std::move(game);
  } else {
    games.insert(it, std::move(game));
  }
}

// Builds the object in three layers and returns after the one |depth| asks for: list fields, then
// speed patterns and areas, then detail fields.
Json::Value GameJson(const SimGame& game, GameDepth depth) {
  Json::Value o(Json::objectValue);
  o["id"] = game.id;
  o["game_name"] = game.name;
  o["keywords"] = game.keywords;
  o["is_free"] = game.is_free;
  o["tips"] = game.tips;
  o["route_table_new"] = game.route_table;
  // Both id lists go out as JSON text inside a string, not as arrays.
  o["first_ids"] = IdListText(game.first_ids);
  o["second_ids"] = IdListText(game.second_ids);
  o["is_cdn"] = game.is_cdn;
  o["default_mode"] = game.default_mode;
  o["message"] = game.message;
  o["message_url"] = game.message_url;
  o["is_virtual"] = game.is_virtual;
  // An absent optional leaves its key out instead of sending null or zero.
  if (game.home_type) o["home_type"] = *game.home_type;
  if (game.free_day) o["free_day"] = *game.free_day;
  if (depth == GameDepth::kList) return o;

  Json::Value& patterns = o["speed_pattern_list"] = Json::Value(Json::arrayValue);
  for (const SimSpeedPattern& p : game.speed_patterns) {
    Json::Value item(Json::objectValue);
    item["id"] = p.id;
    item["name"] = p.name;
    item["remark"] = p.remark;
    patterns.append(std::move(item));
  }
  Json::Value& areas = o["game_server_list"] = Json::Value(Json::arrayValue);
  for (const SimAreaEntry& a : game.areas) {
    Json::Value item(Json::objectValue);
    item["id"] = a.id;
    item["name"] = a.name;
    item["is_all_server"] = a.is_all_server;
    item["independent_ip_num"] = a.independent_ip_num;
    areas.append(std::move(item));
  }
  if (depth == GameDepth::kListWithAreas) return o;

  if (game.game_setting) o["game_setting"] = *game.game_setting;
  o["process_num"] = game.process_num;
  o["up_stream"] = game.up_stream;
  o["down_stream"] = game.down_stream;
  Json::Value& urls = o["start_url_group_list"] = Json::Value(Json::arrayValue);
  for (const SimStartUrl& u : game.start_urls) {
    Json::Value item(Json::objectValue);
    item["id"] = u.id;
    item["platform_id"] = u.platform_id;
    item["startup"] = u.startup;
    item["run_param"] = u.run_param;
    urls.append(std::move(item));
  }
  return o;
}

Json::Value World::FullListData() const {
  Json::Value data(Json::arrayValue);
  for (const SimCategory& category : categories) {
    Json::Value first(Json::objectValue);
    first["id"] = category.id;
    first["name"] = category.name;
    Json::Value& seconds = first["second_game_list"] = Json::Value(Json::arrayValue);
    for (const SimSubCategory& sub : category.subcategories) {
      Json::Value second(Json::objectValue);
      second["id"] = sub.id;
      second["name"] = sub.name;
      Json::Value& list = second["game_list"] = Json::Value(Json::arrayValue);
      // A game placed in two sub-categories appears under both; ids with no game in games are
      // skipped.
      for (std::uint32_t id : sub.game_ids) {
        if (const SimGame* game = FindGame(id)) list.append(GameJson(*game, GameDepth::kList));
      }
      seconds.append(std::move(second));
    }
    data.append(std::move(first));
  }
  return data;
}

Json::Value World::DefaultListData() const {
  Json::Value data(Json::arrayValue);
  for (std::uint32_t id : default_ids) {
    // Follows the shuffled order of default_ids, not id order; unknown ids are skipped.
    if (const SimGame* game = FindGame(id)) data.append(GameJson(*game, GameDepth::kListWithAreas));
  }
  return data;
}

Json::Value World::SearchData(std::string_view text) const {
  Json::Value data(Json::arrayValue);
  // With an empty text, find would match every game, hence the early return.
  if (text.empty()) return data;
  for (const SimGame& game : games) {
    // A case-sensitive byte substring match, so "game7" also finds games 70 to 79 through their
    // keywords.
    if (game.name.find(text) != std::string::npos ||
        game.keywords.find(text) != std::string::npos) {
      data.append(GameJson(game, GameDepth::kListWithAreas));
    }
  }
  return data;
}

Json::Value World::DetailData(std::uint32_t id) const {
  const SimGame* game = FindGame(id);
  return game != nullptr ? GameJson(*game, GameDepth::kDetail) : Json::Value();
}

}  // namespace vanto::sim
