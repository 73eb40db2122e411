// The simulated world (games, areas, servers, nodes, accounts), generated from one seed so a
// scenario sees the same world on every run.
#ifndef VANTO_TOOLS_SIM_WORLD_H_
#define VANTO_TOOLS_SIM_WORLD_H_

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim/world_entitlements.h"
#include "sim/world_nodes.h"
#include "sim/world_accounts.h"

namespace vanto::sim {

// --- the game catalogue ---

struct SimSpeedPattern {
  std::uint32_t id = 0;
  std::string name;
  std::string remark;
};

// One entry of a game's server list. Its name packs an area and its servers the way the
// service sends them: "area|server1/server2", or a bare area name without servers. An
// area's servers may be spread over several entries of the same area name.
struct SimAreaEntry {
  std::uint32_t id = 0;
  std::string name;
  int is_all_server = 0;
  int independent_ip_num = 0;
};

struct SimStartUrl {
  std::uint32_t id = 0;
  std::uint32_t platform_id = 0;
  std::string startup;
  std::string run_param;
};

struct SimGame {
  std::uint32_t id = 0;
  std::string name;
  std::string keywords;
  int is_free = 0;
  std::string tips;
  std::string route_table;
  std::vector<std::string> first_ids;  // sent as the JSON text of an array of strings
  std::vector<std::string> second_ids;
  int is_cdn = 0;
  int default_mode = 0;
  std::string message;
  std::string message_url;
  int is_virtual = 0;
  std::optional<int> home_type;  // the key is left out when absent
  std::optional<int> free_day;
  std::vector<SimSpeedPattern> speed_patterns;
  std::vector<SimAreaEntry> areas;
  std::optional<std::string> game_setting;  // detail only; left out when absent
  int process_num = 0;
  int up_stream = 0;
  int down_stream = 0;
  std::vector<SimStartUrl> start_urls;
};

struct SimSubCategory {
  std::uint32_t id = 0;
  std::string name;
  std::vector<std::uint32_t> game_ids;
};

struct SimCategory {
  std::uint32_t id = 0;
  std::string name;
  std::vector<SimSubCategory> subcategories;
};

// How big a catalogue GenerateCatalogue makes. Benchmarks raise these (5,000 games, a
// game with 300 areas of 10 servers).
struct CatalogueSize {
  std::size_t game_count = 40;  // game ids 1 .. game_count
  std::size_t category_count = 4;
  std::size_t subcategories_per_category = 3;
  std::size_t areas_per_game = 3;
  std::size_t servers_per_area = 2;
  std::size_t default_count = 10;  // games of the home-page list
};

// How much of a game object an answer carries: the full list stops at "free_day"; the
// default list and search add speed patterns and areas; the detail carries everything.
enum class GameDepth { kList, kListWithAreas, kDetail };

struct World {
  std::uint64_t seed = 1;

  CatalogueSize catalogue_size;
  std::vector<SimCategory> categories;
  std::vector<SimGame> games;  // ordered by id; ids 1 .. game_count
  std::vector<std::uint32_t> default_ids;
  EntitlementsWorld entitlements;  // users' entitlements, own games, products, codes
  WorldNodes nodes;  // relay nodes and the nodes each server entry lists
  AccountsWorld accounts;  // users, sessions, cafes, SMS codes, analytics received

  static World Generate(std::uint64_t seed, const CatalogueSize& size = {});

  // A random source of its own for each purpose ("games", "nodes", ...), so what one
  // generator draws never shifts what another sees.
  std::mt19937_64 Stream(std::string_view purpose) const;

  // Rebuilds the catalogue from the seed and catalogue_size (tests edit games afterwards).
  void GenerateCatalogue();

  SimGame* FindGame(std::uint32_t id);
  const SimGame* FindGame(std::uint32_t id) const;
  // Adds |game|, or replaces the game of the same id.
  void PutGame(SimGame game);

  // The "data" member of each catalogue answer.
  Json::Value FullListData() const;
  Json::Value DefaultListData() const;
  // Games whose name or keywords contain |text| (byte-wise, as UTF-8), in id order; an
  // empty text finds nothing.
  Json::Value SearchData(std::string_view text) const;
  // Null for an unknown game.
  Json::Value DetailData(std::uint32_t id) const;
};

// One game as the service sends it.
Json::Value GameJson(const SimGame& game, GameDepth depth);

}  // namespace vanto::sim

#endif  // VANTO_TOOLS_SIM_WORLD_H_
