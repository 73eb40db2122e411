// The catalogue, nodes and node cache as the client reads them: the kernel's packed
// records turned into plain rows with UTF-8 text, through the two-call list convention.
#ifndef VANTOCTL_CATALOGUE_VIEW_H_
#define VANTOCTL_CATALOGUE_VIEW_H_

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "kernel_client.h"

namespace vantoctl {

// The text of a fixed VantoChar array inside a packed record, read bytewise (a packed
// field may sit at an odd address, so no pointer to it is formed).
std::string TextAt(const void* record, std::size_t offset, std::size_t units);
#define VANTOCTL_TEXT(record, field)                                          \
  ::vantoctl::TextAt(&(record), offsetof(std::decay_t<decltype(record)>, field), \
                     sizeof((record).field) / sizeof(VantoChar))

// Convention 4: asks for the count, then fills an array of that size.
template <typename Item, typename List>
std::vector<Item> ReadList(List&& list) {
  unsigned count = 0;
  list(static_cast<Item*>(nullptr), &count);
  if (count == 0) return {};
  std::vector<Item> items(count);
  if (!list(items.data(), &count)) return {};
  items.resize(count);
  return items;
}

struct NamedRow {
  std::uint32_t id = 0;
  std::string name;
};

struct ServerRow {
  std::string name;
  std::uint32_t service_id = 0;  // the number node requests carry
  std::uint32_t flags = 0;       // availability bits: 1 normal, 2 exclusive IP
  bool all_servers = false;
  std::string test_ip;
  std::size_t node_count = 0;  // known once the server's node list was downloaded
};

struct AreaRow {
  std::uint32_t id = 0;
  std::string name;
  std::vector<ServerRow> servers;  // an area without servers has one row with an empty name
};

struct NodeRow {
  std::uint32_t id = 0;
  std::string name;
  std::uint32_t delay = 0;
  std::uint32_t loss = 0;
  std::uint32_t load = 0;
  unsigned batch = 0;  // the page it came on
};

struct CachedNodeRow {
  int game_id = 0;
  int area_id = 0;
  std::string server;
  int node_id = 0;
  std::string node_name;
  std::uint64_t save_time = 0;
};

// A game server as the kernel's node functions name it.
struct ServerRef {
  int game = 0;
  int area = 0;
  std::u16string server;  // empty: the first server of the area
};

class CatalogueView {
 public:
  explicit CatalogueView(const KernelClient& kernel) : kernel_(kernel) {}

  std::optional<std::string> GameName(int game) const;
  std::vector<NamedRow> Categories() const;
  std::vector<NamedRow> SubCategories(int category) const;
  std::vector<NamedRow> GamesOf(int category, int sub_category) const;
  std::vector<NamedRow> MyAndDefaultGames() const;
  std::vector<NamedRow> SearchResult(unsigned key) const;
  std::vector<std::uint32_t> AccelModes(int game) const;
  std::string Tips(int game) const;
  // A game's areas with their servers (exclusive: the exclusive-IP offer).
  std::vector<AreaRow> Areas(int game, bool exclusive = false) const;
  // The first available area and its first server; nullopt when none is offered.
  std::optional<ServerRef> FirstServer(int game, bool exclusive = false) const;
  // Every page of a server's nodes in the kernel's order, up to an empty page.
  std::vector<NodeRow> Nodes(const ServerRef& server, const std::u16string& filter,
                             unsigned options, bool exclusive = false) const;
  std::vector<NodeRow> NodePage(const ServerRef& server, const std::u16string& filter,
                                unsigned options, unsigned batch, unsigned batch_size,
                                bool exclusive = false) const;
  std::vector<CachedNodeRow> UsedNodes(int game) const;
  std::vector<CachedNodeRow> CollectedNodes(const ServerRef& server) const;

  // Game properties as short words ("free", "cdn", "national" ...).
  std::vector<std::string> GameTags(int game) const;

 private:
  const KernelClient& kernel_;
};

// Rows as JSON for --json.
Json::Value ToJson(const NamedRow& row);
Json::Value ToJson(const AreaRow& row);
Json::Value ToJson(const NodeRow& row);
Json::Value ToJson(const CachedNodeRow& row);

// "2026-12-12 19:50:01" in local time.
std::string LocalTimeText(std::uint64_t seconds);

}  // namespace vantoctl

#endif  // VANTOCTL_CATALOGUE_VIEW_H_
