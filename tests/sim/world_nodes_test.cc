// The world's relay nodes: fixed by the seed, one loopback address each, shared between
// servers, and served by the two node endpoints in the service's shapes.
#include "sim/world_nodes.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/curl_client.h"
#include "sim/simulator.h"
#include "sim/world.h"
#include "support/temp_dir.h"

namespace vanto::sim {
namespace {

// Parses JSON without collecting error text; a parse failure fails the test and shows the text.
Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) << text;
  return value;
}

// Every server entry of every game of the world.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Entries(const World& world) {
  // Pairs are (game id, area id) in world order, so a loop over them visits every area of every
  // game once.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
  for (const SimGame& game : world.games) {
    for (const SimAreaEntry& entry : game.areas) entries.emplace_back(game.id, entry.id);
  }
  return entries;
}

// The same seed must give the same pools and per-server lists; seed 4 is expected to give another
// list for the first game's first area.
TEST(SimWorldNodes, TheSeedFixesPoolsAndLists) {
  const World a = World::Generate(3), b = World::Generate(3), c = World::Generate(4);
  ASSERT_EQ(a.nodes.normal.size(), a.nodes.normal_count);
  ASSERT_EQ(a.nodes.exclusive.size(), a.nodes.exclusive_count);
  const std::uint32_t entry = a.games[0].areas[0].id;
  EXPECT_EQ(a.nodes.ServerNodeIds(a, entry, NodeKind::kNormal),
            b.nodes.ServerNodeIds(b, entry, NodeKind::kNormal));
  EXPECT_NE(a.nodes.ServerNodeIds(a, entry, NodeKind::kNormal),
            c.nodes.ServerNodeIds(c, entry, NodeKind::kNormal));
  // Compared by index, so the seed fixes the order within the pool as well as its contents.
  for (std::size_t i = 0; i < a.nodes.normal.size(); ++i) {
    EXPECT_EQ(a.nodes.normal[i].name, b.nodes.normal[i].name);
    EXPECT_EQ(a.nodes.normal[i].num, b.nodes.normal[i].num);
  }
}

TEST(SimWorldNodes, EveryNodeHasALoopbackAddressOfItsOwn) {
  const World world = World::Generate(5);
  std::set<std::string> addresses;
  std::set<std::string> machines;
  // Walks both pools; which pool a node came from decides the rules it must meet.
  for (const std::vector<SimNode>* pool : {&world.nodes.normal, &world.nodes.exclusive}) {
    for (const SimNode& node : *pool) {
      const bool exclusive = pool == &world.nodes.exclusive;
      // Ids of one million and up mark exclusive nodes, lower ids normal ones.
      EXPECT_EQ(node.id >= 1000000, exclusive) << node.id;
      EXPECT_EQ(node.address.rfind(exclusive ? "127.1." : "127.0.", 0), 0u) << node.address;
      EXPECT_NE(node.address, "127.0.0.1");
      // insert reports false on a repeat, so each address belongs to exactly one node.
      EXPECT_TRUE(addresses.insert(node.address).second) << node.address;
      // Groups run from 0 to 2, the three groups the node answer splits into.
      EXPECT_GE(node.group, 0);
      EXPECT_LE(node.group, 2);
      EXPECT_FALSE(node.name.empty());
      machines.insert(node.machine_id);
      // FindNode must return the pool element itself, compared by address.
      EXPECT_EQ(world.nodes.FindNode(node.id), &node);
    }
  }
  // A few nodes share a machine.
  EXPECT_LT(machines.size(), addresses.size());
  // The test expects id 1 to be in neither pool.
  EXPECT_EQ(world.nodes.FindNode(1), nullptr);
}

TEST(SimWorldNodes, ServersListDistinctNodesAndShareSome) {
  World world = World::Generate(6);
  std::map<std::uint32_t, int> listings;
  for (const auto& [game, entry] : Entries(world)) {
    const std::vector<std::uint32_t> ids =
        world.nodes.ServerNodeIds(world, entry, NodeKind::kNormal);
    // Each normal list lies within the configured bounds and repeats no id.
    EXPECT_GE(ids.size(), world.nodes.min_per_server);
    EXPECT_LE(ids.size(), world.nodes.max_per_server);
    EXPECT_EQ(std::set<std::uint32_t>(ids.begin(), ids.end()).size(), ids.size());
    // Counts how many server lists each node appears in; a count above one marks a shared node.
    for (std::uint32_t id : ids) ++listings[id];
  }
  int shared = 0;
  for (const auto& [id, count] : listings) shared += count > 1 ? 1 : 0;
  EXPECT_GT(shared, 0);

  // A test may fix a server's list; the addresses follow it.
  const std::uint32_t entry = world.games[1].areas[0].id;
  // A fixed list replaces the generated one and keeps the given order, 1003 before 1001; the
  // addresses come back in that order, each taken from its node.
  world.nodes.SetServerNodeIds(entry, NodeKind::kNormal, {1003, 1001});
  const std::vector<NodeAddress> addresses =
      world.nodes.ServerNodeAddresses(world, entry, NodeKind::kNormal);
  ASSERT_EQ(addresses.size(), 2u);
  EXPECT_EQ(addresses[0].node_id, 1003u);
  EXPECT_EQ(addresses[0].address, world.nodes.FindNode(1003)->address);
  EXPECT_EQ(addresses[1].node_id, 1001u);
}

TEST(SimWorldNodes, AnswersCarryTheServiceShapes) {
  World world = World::Generate(7);
  bool saw_legacy = false;
  bool saw_three = false;
  // Every entry must have a normal answer carrying the entry's own id.
  for (const auto& [game, entry] : Entries(world)) {
    const std::optional<Json::Value> result =
        world.nodes.NodeResult(world, game, entry, NodeKind::kNormal);
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["id"].asUInt(), entry);
    EXPECT_TRUE((*result)["is_all_server"].isInt());
    EXPECT_TRUE((*result)["icmp"].isString());
    // Every listed node sits in the array of its group, once.
    std::set<std::uint32_t> seen;
    // Checks one array: every node in it must exist, belong to that array's group, carry its
    // node's address and appear in no other array of the same answer.
    auto check = [&](const Json::Value& list, int group) {
      for (const Json::Value& node : list) {
        const SimNode* sim_node = world.nodes.FindNode(node["id"].asUInt());
        ASSERT_NE(sim_node, nullptr);
        EXPECT_EQ(sim_node->group, group);
        EXPECT_TRUE(node["node_num"].isInt());
        EXPECT_EQ(node["node_ip"].asString(), sim_node->address);
        EXPECT_TRUE(seen.insert(sim_node->id).second);
      }
    };
    // Group 2 nodes may sit in the legacy "node" array or in node_new's "three", never both, since
    // seen rejects a repeat; groups 0 and 1 go to "one" and "two".
    check((*result)["node"], 2);
    check((*result)["node_new"]["one"], 0);
    check((*result)["node_new"]["two"], 1);
    check((*result)["node_new"]["three"], 2);
    // Across the world at least one answer must fill the legacy array and at least one must have
    // "three", so both shapes are exercised.
    saw_legacy = saw_legacy || !(*result)["node"].empty();
    saw_three = saw_three || (*result)["node_new"].isMember("three");
    // Together the arrays hold exactly the server's normal list, so no node is dropped.
    EXPECT_EQ(seen.size(), world.nodes.ServerNodeIds(world, entry, NodeKind::kNormal).size());
  }
  EXPECT_TRUE(saw_legacy);
  EXPECT_TRUE(saw_three);

  const std::uint32_t game = world.games[0].id;
  const std::uint32_t entry = world.games[0].areas[0].id;
  // The exclusive answer is leaner: no node_new, no icmp, and nodes without node_num, drawn from
  // the exclusive range.
  const Json::Value exclusive = *world.nodes.NodeResult(world, game, entry, NodeKind::kExclusive);
  EXPECT_FALSE(exclusive.isMember("node_new"));
  EXPECT_FALSE(exclusive.isMember("icmp"));
  ASSERT_FALSE(exclusive["node"].empty());
  EXPECT_FALSE(exclusive["node"][0].isMember("node_num"));
  EXPECT_GE(exclusive["node"][0]["id"].asUInt(), 1000000u);
  // An unknown area id or game id is expected to give no answer at all rather than an empty one.
  EXPECT_FALSE(world.nodes.NodeResult(world, game, entry + 999, NodeKind::kNormal));
  EXPECT_FALSE(world.nodes.NodeResult(world, 9999, entry, NodeKind::kNormal));
}

TEST(SimWorldNodes, TheEndpointsServeTheWorld) {
  vanto::testing::TempDir dir;
  Simulator sim;
  ASSERT_TRUE(sim.Start()) << sim.error();
  // Reads the third game's ids through WithWorld, then talks to the running simulator over plain
  // HTTP.
  const auto [game, entry] =
      sim.WithWorld([](World& w) { return std::make_pair(w.games[2].id, w.games[2].areas[0].id); });
  auto post = [&](const std::string& path, const std::string& body) {
    testing::FetchOptions options;
    options.method = "POST";
    options.body = body;
    return ParseJson(testing::Fetch(sim.HttpUrl(path), options).body);
  };
  const std::string body =
      R"({"game_id":)" + std::to_string(game) + R"(,"server_id":)" + std::to_string(entry) + "}";
  const Json::Value normal = post("/api/v1/node/server_to_node", body);
  EXPECT_EQ(normal["code"].asInt(), 1);
  EXPECT_EQ(normal["ip"].asString(), "127.0.0.1");
  // Compared as text, so that numbers compare by value, not by storage type.
  const Json::Value expected = *sim.WithWorld(
      [&](World& w) { return w.nodes.NodeResult(w, game, entry, NodeKind::kNormal); });
  EXPECT_EQ(normal["result"], ParseJson(CompactJson(expected)));
  const Json::Value exclusive = post("/api/v1/node/server_vir_node", body);
  EXPECT_EQ(exclusive["code"].asInt(), 1);
  EXPECT_FALSE(exclusive["result"]["node"].empty());

  // Three refusals: no ids, a server id sent as a string, and an id expected to match no entry;
  // each must get code 0 and the same ip.
  for (const char* bad :
       {"{}", R"({"game_id":1,"server_id":"x"})", R"({"game_id":1,"server_id":5})"}) {
    const Json::Value refused = post("/api/v1/node/server_to_node", bad);
    EXPECT_EQ(refused["code"].asInt(), 0) << bad;
    EXPECT_EQ(refused["ip"].asString(), "127.0.0.1");
  }
}

}  // namespace
}  // namespace vanto::sim
