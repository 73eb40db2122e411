// The used and collected nodes: five used per game, collecting only listed nodes, the
// current names, the node-kind filter, and the file with its tolerant reader.
#include "data/node_cache_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/app_paths.h"
#include "common/json_file.h"
#include "common/text.h"
#include "data/game_data.h"
#include "data/node_lists.h"
#include "support/temp_dir.h"

namespace vanto::DataCenter {
namespace {

// Every test uses these ids. StoreServer gives its single area the id kArea.
constexpr int32_t kGame = 41;
constexpr int32_t kArea = 4100;

// Each test builds its own fixture, which points AppPaths at a fresh temporary directory, so
// node_cache.json is absent until something is saved. cache is the instance returned by
// CNodeCacheData::Get().
struct CacheFixture {
  testing::TempDir dir;
  CNodeCacheData& cache = CNodeCacheData::Get();

  CacheFixture() { AppPaths::Get().SetBaseDirectory(dir.path()); }
  std::string FilePath() const { return dir.path() + "speed/node_cache.json"; }
  // Creates the "speed" directory first because a fresh temporary directory lacks it, then writes
  // the text byte for byte, replacing any earlier file.
  void WriteCacheFile(const std::string& text) const {
    std::filesystem::create_directories(dir.path() + "speed");
    std::ofstream(FilePath(), std::ios::binary | std::ios::trunc) << text;
  }
  // Game 41, area 4100 with servers s1 and s2, s1 listing |nodes| (stored as given).
  static void StoreServer(const std::vector<NodeInfo>& nodes) {
    std::vector<uint32_t> ids;
    for (const NodeInfo& node : nodes) ids.push_back(node.id);
    GameInfo game;
    game.id = kGame;
    game.areas = BuildAreas({{kArea, u"电信|s1/s2", kAvailableNormal, 0, u"", ids}});
    // BuildAreas gives both servers the entry's node ids, so s2's list is cleared to leave s1 as
    // the only server listing the nodes.
    game.areas[0].servers[1].node_ids.clear();
    CGameData::Get().StoreDetail(std::move(game));
    // The nodes are inserted so their names and types can be found by id. Collected entries take
    // both from here, as the 7 and 8 checks below show.
    CGameData::Get().InsertNodes(nodes);
  }
};

NodeInfo Node(uint32_t id, const std::u16string& name, uint32_t type = 1) {
  NodeInfo node;
  node.id = id;
  node.name = name;
  node.type = type;
  node.source = kNodeSourceNormal;
  return node;
}

// A missing list gives an empty vector, so tests that must tell absence from emptiness check the
// optional itself.
std::vector<int32_t> IdsOf(const std::optional<std::vector<NodeCacheEntry>>& entries) {
  std::vector<int32_t> ids;
  if (entries) {
    for (const NodeCacheEntry& entry : *entries) ids.push_back(entry.node_id);
  }
  return ids;
}

// Six adds keep five, newest first, and a game with no adds gets no list at all rather than an
// empty one.
TEST(NodeCache, SixAccelerationsLeaveTheFiveMostRecent) {
  CacheFixture f;
  for (int32_t node = 1; node <= 6; ++node) {
    f.cache.AddUsedNode(kGame, kArea, u"s1", node, u"节点" + Utf8ToUtf16(std::to_string(node)), 2);
  }
  EXPECT_EQ(IdsOf(f.cache.UsedNodes(kGame, kNodeKindAll)), (std::vector<int32_t>{6, 5, 4, 3, 2}));
  EXPECT_FALSE(f.cache.UsedNodes(kGame + 1, kNodeKindAll));

  // Saved after every change, compactly, in the documented shape.
  const std::string text = testing::ReadFile(f.FilePath());
  // The only newline is the last character, so the whole file is written as one compact line
  // ending in a newline.
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  Json::Value root;
  ASSERT_TRUE(ParseJsonText(text, root));
  // "used" is an array of single-key objects, each keyed by the game id as text.
  const Json::Value& list = root["used"][0][std::to_string(kGame)];
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0]["node_id"].asInt(), 6);
  EXPECT_EQ(list[0]["node_name"].asString(), "节点6");
  EXPECT_EQ(list[0]["serverId"].asString(), "s1");
  EXPECT_EQ(list[0]["area_id"].asInt(), kArea);
  EXPECT_EQ(list[0]["node_type"].asInt(), 2);
  EXPECT_TRUE(list[0]["save_time"].isUInt64());
  EXPECT_GT(list[0]["save_time"].asUInt64(), 1600000000u);
  EXPECT_TRUE(root["collect"].isArray());

  // What was saved is what a later run loads.
  const std::vector<NodeCacheEntry> before = *f.cache.UsedNodes(kGame, kNodeKindAll);
  // Reloading from the file must reproduce every entry, compared whole, including save_time.
  f.cache.Load();
  EXPECT_EQ(*f.cache.UsedNodes(kGame, kNodeKindAll), before);
}

// A node can be collected only when the named server lists it. Node 9 is listed by no server, s2's
// list was cleared and s9 does not exist. Failed adds change nothing and so write no file.
TEST(NodeCache, OnlyANodeTheServerListsCanBeCollectedOnce) {
  CacheFixture f;
  f.StoreServer({Node(7, u"广州01", 3), Node(8, u"上海02", 5)});
  CGameData::Get().InsertNodes({Node(9, u"not listed")});
  EXPECT_FALSE(f.cache.AddCollectedNode(kGame, kArea, u"s1", 9));
  EXPECT_FALSE(f.cache.AddCollectedNode(kGame, kArea, u"s2", 7));  // listed by s1 only
  EXPECT_FALSE(f.cache.AddCollectedNode(kGame, kArea, u"s9", 7));
  EXPECT_FALSE(f.cache.CollectedNodes(kGame, kArea, u"s1", kNodeKindAll));
  EXPECT_FALSE(std::filesystem::exists(f.FilePath()));  // nothing changed, nothing saved

  // Collected nodes keep the order they were added in, unlike used nodes, which are newest first.
  EXPECT_TRUE(f.cache.AddCollectedNode(kGame, kArea, u"s1", 8));
  EXPECT_TRUE(f.cache.AddCollectedNode(kGame, kArea, u"", 7));     // "" is the first server
  EXPECT_FALSE(f.cache.AddCollectedNode(kGame, kArea, u"s1", 7));  // collected already
  const auto collected = f.cache.CollectedNodes(kGame, kArea, u"s1", kNodeKindAll);
  EXPECT_EQ(IdsOf(collected), (std::vector<int32_t>{8, 7}));
  EXPECT_EQ((*collected)[0].node_name, u"上海02");
  EXPECT_EQ((*collected)[0].node_type, 5);
  // The entry added with an empty name stores the resolved server name "s1".
  EXPECT_EQ((*collected)[1].server_id, u"s1");
  // The kind filter keeps node 7 of type 3 and drops node 8 of type 5, consistent with kind 0
  // selecting types 1 through 4.
  EXPECT_EQ(IdsOf(f.cache.CollectedNodes(kGame, kArea, u"", kNodeKindGame)),
            (std::vector<int32_t>{7}));

  Json::Value root;
  ASSERT_TRUE(ReadJsonFile(f.FilePath(), root));
  // A collect key joins game and area with "-", here "41-4100".
  EXPECT_EQ(root["collect"][0][std::to_string(kGame) + "-" + std::to_string(kArea)].size(), 2u);

  EXPECT_FALSE(f.cache.RemoveCollectedNode(kGame, kArea, u"s1", 9));
  EXPECT_TRUE(f.cache.RemoveCollectedNode(kGame, kArea, u"s1", 8));
  EXPECT_TRUE(f.cache.RemoveCollectedNode(kGame, kArea, u"s1", 7));
  EXPECT_FALSE(f.cache.RemoveCollectedNode(kGame, kArea, u"s1", 7));
  EXPECT_FALSE(f.cache.CollectedNodes(kGame, kArea, u"s1", kNodeKindAll));
  ASSERT_TRUE(ReadJsonFile(f.FilePath(), root));
  // Once the last node is removed the list disappears: CollectedNodes returns nothing and
  // "collect" is written empty.
  EXPECT_TRUE(root["collect"].empty());
}

TEST(NodeCache, ACollectedNodeIsListedUnderItsCurrentName) {
  CacheFixture f;
  // A previous run collected node 7 as "旧名" and node 8, which s1 no longer lists.
  f.WriteCacheFile(R"({"used":[],"collect":[{"41-4100":[
    {"game_id":41,"area_id":4100,"serverId":"s1","node_id":7,"node_name":"旧名",
     "node_type":1,"save_time":1700000000},
    {"game_id":41,"area_id":4100,"serverId":"s1","node_id":8,"node_name":"八",
     "node_type":1,"save_time":1700000001}]}]})");
  f.cache.Load();
  f.StoreServer({Node(7, u"新名")});
  std::vector<NodeCacheEntry> entries = *f.cache.CollectedNodes(kGame, kArea, u"s1", kNodeKindAll);
  // A stored name is replaced only for a node the entry's server lists now, and save_time is kept.
  // Node 8 keeps "八" even though an earlier test inserted a node 8 with another name.
  ApplyCurrentNames(entries);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].node_name, u"新名");
  EXPECT_EQ(entries[0].save_time, 1700000000u);
  EXPECT_EQ(entries[1].node_name, u"八");

  // A node download of the server keeps the file's names current too.
  f.cache.RefreshServer(kGame, kArea, u"s1");
  EXPECT_NE(testing::ReadFile(f.FilePath()).find("新名"), std::string::npos);
  EXPECT_EQ((*f.cache.CollectedNodes(kGame, kArea, u"s1", kNodeKindAll))[0].node_name, u"新名");
}

// Kind -1 selects every type, 0 selects types 1 to 4 and 1 selects types 5 and 6. Any other kind,
// such as 2 or -2, selects nothing.
TEST(NodeCache, TheKindFilterSelects) {
  struct Case {
    int32_t kind;
    int32_t type;
    bool selected;
  };
  const Case cases[] = {{-1, 0, true}, {-1, 9, true}, {0, 0, false}, {0, 1, true},
                        {0, 4, true},  {0, 5, false}, {1, 4, false}, {1, 5, true},
                        {1, 6, true},  {1, 7, false}, {2, 1, false}, {-2, 1, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesNodeKind(c.kind, c.type), c.selected) << c.kind << " " << c.type;
  }
  CacheFixture f;
  f.cache.AddUsedNode(kGame, kArea, u"s1", 1, u"a", 1);
  f.cache.AddUsedNode(kGame, kArea, u"s1", 2, u"b", 6);
  EXPECT_EQ(IdsOf(f.cache.UsedNodes(kGame, kNodeKindGame)), (std::vector<int32_t>{1}));
  EXPECT_EQ(IdsOf(f.cache.UsedNodes(kGame, kNodeKindOther)), (std::vector<int32_t>{2}));
  // An unknown kind still returns the game's list, only filtered to empty, whereas a game without
  // a list returns nothing.
  ASSERT_TRUE(f.cache.UsedNodes(kGame, 7));
  EXPECT_TRUE(f.cache.UsedNodes(kGame, 7)->empty());
}

// Used keys are read by prefix, so " 13" gives 13 despite its leading space and "abc" is dropped.
// Elements that are not objects are skipped. Game 13's list stops at five entries in file order,
// so node 8 is dropped. A collect key needs both game and area: "5" is dropped, and "5-6" is split
// by serverId into one list per server.
TEST(NodeCache, TheReaderSkipsWhatItCannotUse) {
  CacheFixture f;
  f.WriteCacheFile(R"({
    "used": [
      {"12x": [{"node_id": 1, "node_name": 5, "serverId": null, "save_time": -1}]},
      {"abc": [{"node_id": 2}]},
      {" 13": [{"node_id": 3}, "junk", {"node_id": 4}, {"node_id": 5}, {"node_id": 6},
               {"node_id": 7}, {"node_id": 8}]},
      "junk"
    ],
    "collect": [
      {"5": [{"node_id": 1, "serverId": "s"}]},
      {"5-x": [{"node_id": 2, "serverId": "s"}]},
      {"5-6": [{"node_id": 3, "serverId": "s"}, {"node_id": 4, "serverId": "t"}]}
    ]})");
  f.cache.Load();
  // "12x" reads as 12 as strtol reads it; wrong types keep the defaults.
  const auto twelve = f.cache.UsedNodes(12, kNodeKindAll);
  ASSERT_TRUE(twelve);
  ASSERT_EQ(twelve->size(), 1u);
  EXPECT_EQ((*twelve)[0].game_id, 12);
  EXPECT_EQ((*twelve)[0].node_name, u"");
  EXPECT_EQ((*twelve)[0].save_time, 0u);
  EXPECT_EQ(IdsOf(f.cache.UsedNodes(13, kNodeKindAll)), (std::vector<int32_t>{3, 4, 5, 6, 7}));
  EXPECT_EQ(IdsOf(f.cache.CollectedNodes(5, 6, u"s", kNodeKindAll)), (std::vector<int32_t>{3}));
  EXPECT_EQ(IdsOf(f.cache.CollectedNodes(5, 6, u"t", kNodeKindAll)), (std::vector<int32_t>{4}));
  // "5-x" gives no list for area 0, so a key whose area part is unreadable is dropped rather than
  // read as 0.
  EXPECT_FALSE(f.cache.CollectedNodes(5, 0, u"s", kNodeKindAll));

  // A file that is not JSON, or missing, leaves both lists empty.
  for (const char* text : {"not json", "{}", "[]"}) {
    f.WriteCacheFile(text);
    f.cache.Load();
    EXPECT_FALSE(f.cache.UsedNodes(13, kNodeKindAll)) << text;
    EXPECT_FALSE(f.cache.CollectedNodes(5, 6, u"s", kNodeKindAll)) << text;
  }
}

}  // namespace
}  // namespace vanto::DataCenter
