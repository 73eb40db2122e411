/*
 * Turns the kernel's packed catalogue, area, node and node-cache records into plain rows with
 * UTF-8 text, and turns those rows into JSON. Each CatalogueView method looks up a kernel function
 * through VANTO_FN on the shared kernel_ reference. It then hands ReadList a lambda that forwards
 * ReadList's array and count, so every list costs a count call and then a fill call. Text fields
 * are copied out with VANTOCTL_TEXT, which reaches TextAt, because a packed field cannot be
 * referenced directly. Areas nests a server list and two per-server queries inside each area, and
 * Nodes repeats NodePage until a page comes back empty.
 */
#include "catalogue_view.h"

#include <cstring>
#include <ctime>

namespace vantoctl {

// Copies one char16_t at a time with memcpy from a byte address, since the field may be
// misaligned. It stops at the first zero unit or after units units, whichever comes first, so a
// field that fills its whole array without a terminator is still read to its capacity. For a
// 32-unit name holding "abc" followed by zeros, three units are copied and the loop breaks on the
// fourth.
std::string TextAt(const void* record, std::size_t offset, std::size_t units) {
  const auto* bytes = static_cast<const unsigned char*>(record) + offset;
  std::u16string text;
  for (std::size_t i = 0; i < units; ++i) {
    char16_t unit = 0;
    std::memcpy(&unit, bytes + i * sizeof unit, sizeof unit);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return ToUtf8(text);
}

namespace {

// Serves any record type with an id and a fixed VantoChar name array; the name goes through
// VANTOCTL_TEXT and the id is copied as is.
template <typename Record>
NamedRow Named(const Record& record) {
  return {record.id, VANTOCTL_TEXT(record, name)};
}

template <typename Record>
std::vector<NamedRow> NamedRows(const std::vector<Record>& records) {
  std::vector<NamedRow> rows;
  for (const Record& record : records) rows.push_back(Named(record));
  return rows;
}

// Copies each field into its own row member, so the row holds no reference into the packed record;
// the two text fields go through VANTOCTL_TEXT.
CachedNodeRow Cached(const CachedNodeData& record) {
  CachedNodeRow row;
  row.game_id = record.gameId;
  row.area_id = record.areaId;
  row.server = VANTOCTL_TEXT(record, serverName);
  row.node_id = record.nodeId;
  row.node_name = VANTOCTL_TEXT(record, nodeName);
  row.save_time = record.saveTime;
  return row;
}

}  // namespace

// The record is zeroed before the lookup, and a false return yields nullopt, so callers can tell
// an unknown game from one whose name is empty.
std::optional<std::string> CatalogueView::GameName(int game) const {
  GameData data{};
  if (!VANTO_FN(kernel_, Vanto_GetGameDataFromGameID)(game, &data)) return std::nullopt;
  return VANTOCTL_TEXT(data, name);
}

std::vector<NamedRow> CatalogueView::Categories() const {
  // The function pointer is fetched once and captured by reference. ReadList calls the lambda
  // twice: first with a null array to learn the count, then with a vector of that size.
  auto list = VANTO_FN(kernel_, Vanto_GetGameCategoryDataList);
  return NamedRows(ReadList<GameCategoryData>(
      [&](GameCategoryData* items, unsigned* count) { return list(items, count); }));
}

std::vector<NamedRow> CatalogueView::SubCategories(int category) const {
  auto list = VANTO_FN(kernel_, Vanto_GetGameSubCategoryDataList);
  // Sub-categories come back as GameCategoryData records, the same type as the top level, so Named
  // reads the same id and name fields.
  return NamedRows(ReadList<GameCategoryData>(
      [&](GameCategoryData* items, unsigned* count) { return list(category, items, count); }));
}

std::vector<NamedRow> CatalogueView::GamesOf(int category, int sub_category) const {
  auto list = VANTO_FN(kernel_, Vanto_GetGameDataListFromSubCategoryID);
  return NamedRows(ReadList<GameData>([&](GameData* items, unsigned* count) {
    return list(category, sub_category, items, count);
  }));
}

std::vector<NamedRow> CatalogueView::MyAndDefaultGames() const {
  auto list = VANTO_FN(kernel_, Vanto_GetGameListFromMyDefault);
  return NamedRows(
      ReadList<GameData>([&](GameData* items, unsigned* count) { return list(items, count); }));
}

std::vector<NamedRow> CatalogueView::SearchResult(unsigned key) const {
  auto list = VANTO_FN(kernel_, Vanto_GetGameListFromSearch);
  return NamedRows(ReadList<GameData>(
      [&](GameData* items, unsigned* count) { return list(key, items, count); }));
}

std::vector<std::uint32_t> CatalogueView::AccelModes(int game) const {
  auto list = VANTO_FN(kernel_, Vanto_GetGameSupportAccelMode);
  return ReadList<std::uint32_t>(
      [&](std::uint32_t* items, unsigned* count) { return list(game, items, count); });
}

// Follows the two-call pattern by hand. The first call passes no buffer and asks for the length in
// units. The result is empty if that call fails or reports zero; otherwise a buffer of that many
// zero units is filled.
std::string CatalogueView::Tips(int game) const {
  auto tips = VANTO_FN(kernel_, Vanto_GetGameTips);
  unsigned length = 0;
  if (!tips(game, nullptr, &length) || length == 0) return "";
  std::u16string text(length, u'\0');
  if (!tips(game, text.data(), &length)) return "";
  // Cuts the string at the first zero unit, so a length that counts a terminator leaves no
  // trailing NULs in the UTF-8 text; a length of 6 holding "hello" and a NUL drops to 5.
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return ToUtf8(text);
}

// All four kernel functions are picked once before the loops. The exclusive flag switches only the
// area and server lists; the real-data and real-info queries are the same for both offers.
std::vector<AreaRow> CatalogueView::Areas(int game, bool exclusive) const {
  auto area_list = exclusive ? VANTO_FN(kernel_, Vanto_GetGameAreaDataListExip)
                             : VANTO_FN(kernel_, Vanto_GetGameAreaDataList);
  auto server_list = exclusive ? VANTO_FN(kernel_, Vanto_GetGameServerDataListExip)
                               : VANTO_FN(kernel_, Vanto_GetGameServerDataList);
  auto real_data = VANTO_FN(kernel_, Vanto_GetGameAreaServerRealData);
  auto real_info = VANTO_FN(kernel_, Vanto_GetGameAreaServerRealInfo);

  std::vector<AreaRow> rows;
  for (const GameAreaData& area : ReadList<GameAreaData>([&](GameAreaData* items, unsigned* count) {
         return area_list(game, items, count);
       })) {
    AreaRow row;
    row.id = area.id;
    row.name = VANTOCTL_TEXT(area, name);
    const int area_id = static_cast<int>(area.id);
    // Server names are kept as UTF-16 because the per-server kernel calls below take UTF-16
    // strings, so each UTF-8 name from VANTOCTL_TEXT is converted back.
    std::vector<std::u16string> names;
    for (const GameServerData& server :
         ReadList<GameServerData>([&](GameServerData* items, unsigned* count) {
           return server_list(game, area_id, items, count);
         })) {
      names.push_back(ToUtf16(VANTOCTL_TEXT(server, name)));
    }
    if (names.empty()) names.emplace_back();  // the area stands for itself
    for (const std::u16string& name : names) {
      ServerRow server;
      server.name = ToUtf8(name);
      GameAreaServerRealData real{};
      // When this query fails, the server row keeps its defaults: service id 0, flags 0,
      // all_servers false and an empty test IP.
      if (real_data(game, area_id, name.c_str(), &real)) {
        server.service_id = real.serverId;
        server.flags = real.flags;
        server.all_servers = real.isAllServer > 0;
        server.test_ip = VANTOCTL_TEXT(real, ip);
      }
      unsigned count = 0;
      // Performs only the count half of the two-call convention: a null array asks how many nodes
      // the kernel holds for this server. The return value is not checked, so the count stays 0
      // when nothing is reported.
      real_info(game, area_id, name.c_str(), nullptr, &count);
      server.node_count = count;
      row.servers.push_back(std::move(server));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<ServerRef> CatalogueView::FirstServer(int game, bool exclusive) const {
  auto first = exclusive ? VANTO_FN(kernel_, Vanto_GetGameFirstAreaServerIDExip)
                         : VANTO_FN(kernel_, Vanto_GetGameFirstAreaServerID);
  std::uint32_t area = 0;
  // The buffer starts zeroed, so the u16string ends at the first zero unit even when the kernel
  // writes a short name; the area id is narrowed from uint32 to int for ServerRef.
  VantoChar name[VANTO_SERVER_NAME_CAPACITY] = {};
  if (!first(game, &area, name)) return std::nullopt;
  return ServerRef{game, static_cast<int>(area), std::u16string(name)};
}

// Reads one page of a server's nodes with the given filter and options. Each row is stamped with
// the batch number it was requested with, and load is taken from the record's num field.
std::vector<NodeRow> CatalogueView::NodePage(const ServerRef& server, const std::u16string& filter,
                                             unsigned options, unsigned batch,
                                             unsigned batch_size, bool exclusive) const {
  auto page = exclusive ? VANTO_FN(kernel_, Vanto_GetGameNodeDataListFromFilterBatchExip)
                        : VANTO_FN(kernel_, Vanto_GetGameNodeDataListFromFilterBatch);
  std::vector<NodeRow> rows;
  for (const NodeData& node : ReadList<NodeData>([&](NodeData* items, unsigned* count) {
         return page(server.game, server.area, server.server.c_str(), filter.c_str(), options,
                     batch, batch_size, items, count);
       })) {
    rows.push_back({node.id, VANTOCTL_TEXT(node, name), node.delay, node.loss, node.num, batch});
  }
  return rows;
}

std::vector<NodeRow> CatalogueView::Nodes(const ServerRef& server, const std::u16string& filter,
                                          unsigned options, bool exclusive) const {
  std::vector<NodeRow> all;
  // A bound on the pages read, in case the list keeps changing under the loop.
  for (unsigned batch = 0; batch < 10000; ++batch) {
    // Every page is requested with a batch size of 0 and a batch index counting up from 0; the
    // first empty page ends the walk.
    std::vector<NodeRow> page = NodePage(server, filter, options, batch, 0, exclusive);
    if (page.empty()) break;
    all.insert(all.end(), page.begin(), page.end());
  }
  return all;
}

std::vector<CachedNodeRow> CatalogueView::UsedNodes(int game) const {
  auto list = VANTO_FN(kernel_, Vanto_GetGameUsedNodeDataList);
  std::vector<CachedNodeRow> rows;
  for (const CachedNodeData& record : ReadList<CachedNodeData>(
           [&](CachedNodeData* items, unsigned* count) { return list(game, items, count); })) {
    rows.push_back(Cached(record));
  }
  return rows;
}

// The collected list is keyed by the full game, area and server triple of the ServerRef; each
// record is copied through Cached.
std::vector<CachedNodeRow> CatalogueView::CollectedNodes(const ServerRef& server) const {
  auto list = VANTO_FN(kernel_, Vanto_GetGameCollectNodeDataList);
  std::vector<CachedNodeRow> rows;
  for (const CachedNodeData& record :
       ReadList<CachedNodeData>([&](CachedNodeData* items, unsigned* count) {
         return list(server.game, server.area, server.server.c_str(), items, count);
       })) {
    rows.push_back(Cached(record));
  }
  return rows;
}

// Each predicate is looked up and called in table order, so the words come out in that order; a
// game that passes none gives an empty vector.
std::vector<std::string> CatalogueView::GameTags(int game) const {
  struct Tag {
    bool (*test)(int);
    const char* word;
  };
  const Tag tags[] = {
      {VANTO_FN(kernel_, Vanto_IsFreeGame), "free"},
      {VANTO_FN(kernel_, Vanto_IsLimitTimeFreeGame), "free-for-now"},
      {VANTO_FN(kernel_, Vanto_IsNationalGame), "national"},
      {VANTO_FN(kernel_, Vanto_IsOverseasGame), "overseas"},
      {VANTO_FN(kernel_, Vanto_IsCDNGame), "cdn"},
      {VANTO_FN(kernel_, Vanto_IsConsoleGame), "console"},
  };
  std::vector<std::string> words;
  for (const Tag& tag : tags) {
    if (tag.test(game)) words.emplace_back(tag.word);
  }
  return words;
}

Json::Value ToJson(const NamedRow& row) {
  Json::Value value(Json::objectValue);
  value["id"] = row.id;
  value["name"] = row.name;
  return value;
}

// Servers are appended to the array in the order of row.servers, and node_count is passed as
// Json::UInt64 so that one Json::Value constructor is chosen for std::size_t.
Json::Value ToJson(const AreaRow& row) {
  Json::Value value(Json::objectValue);
  value["id"] = row.id;
  value["name"] = row.name;
  Json::Value servers(Json::arrayValue);
  for (const ServerRow& server : row.servers) {
    Json::Value item(Json::objectValue);
    item["name"] = server.name;
    item["service_id"] = server.service_id;
    item["flags"] = server.flags;
    item["all_servers"] = server.all_servers;
    item["test_ip"] = server.test_ip;
    item["node_count"] = Json::UInt64(server.node_count);
    servers.append(item);
  }
  value["servers"] = servers;
  return value;
}

Json::Value ToJson(const NodeRow& row) {
  Json::Value value(Json::objectValue);
  value["id"] = row.id;
  value["name"] = row.name;
  value["delay"] = row.delay;
  value["loss"] = row.loss;
  value["load"] = row.load;
  value["batch"] = row.batch;
  return value;
}

Json::Value ToJson(const CachedNodeRow& row) {
  Json::Value value(Json::objectValue);
  value["game_id"] = row.game_id;
  value["area_id"] = row.area_id;
  value["server"] = row.server;
  value["node_id"] = row.node_id;
  value["node_name"] = row.node_name;
  // save_time is passed as Json::UInt64 for the same reason as node_count, so the full 64-bit
  // value is kept.
  value["save_time"] = Json::UInt64(row.save_time);
  return value;
}

// Converts seconds since the epoch to broken-down local time with localtime_r, then formats it.
// The pattern yields 19 characters, which fit in the 32-byte buffer with its terminator.
std::string LocalTimeText(std::uint64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  localtime_r(&time, &parts);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

}  // namespace vantoctl
