// The simulated users' entitlements: generated the same way for the same seed and token,
// different for another token, and served (and changed) by the endpoints.
#include "sim/world_entitlements.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "sim/curl_client.h"
#include "sim/simulator.h"
#include "sim/world.h"

namespace vanto::sim {
namespace {

using testing::Fetch;
using testing::FetchOptions;

// Parses a reply body as JSON; a parse failure fails the test and shows the body, while the test
// continues.
Json::Value ParseBody(const std::string& body) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(body.data(), body.data() + body.size(), &value, &errors)) << body;
  return value;
}

// Two worlds from the same seed must give the same user for the same token, and a different token
// must give different own games.
TEST(SimWorldEntitlements, UsersAreGeneratedFromTheSeedAndTheToken) {
  World one = World::Generate(3);
  World two = World::Generate(3);
  const SimUserEntitlements a = one.entitlements.User(one, "a");
  const SimUserEntitlements a_again = two.entitlements.User(two, "a");
  EXPECT_EQ(a.my_games, a_again.my_games);
  EXPECT_EQ(a.exip.size(), a_again.exip.size());
  EXPECT_NE(one.entitlements.User(one, "b").my_games, a.my_games);

  // Own games: three distinct games, the first home-page game in the middle.
  ASSERT_EQ(a.my_games.size(), 3u);
  EXPECT_EQ(a.my_games[1], one.default_ids.front());
  EXPECT_EQ(std::set<std::uint32_t>(a.my_games.begin(), a.my_games.end()).size(), 3u);
  // Exclusive IP only for games that offer it, on their own server entries and nodes.
  for (const SimExipEntry& entry : a.exip) {
    const SimGame* game = one.FindGame(entry.game_id);
    ASSERT_NE(game, nullptr);
    EXPECT_NE(game->is_virtual, 0);
    bool listed = false;
    for (const SimAreaEntry& area : game->areas) listed = listed || area.id == entry.server_id;
    EXPECT_TRUE(listed) << entry.server_id;
    for (std::uint32_t node : entry.node_ids) EXPECT_GE(node, 1000000u);
  }
}

// Calls are keyed by the "token" header, so what t1 changes stays with t1.
TEST(SimWorldEntitlements, EndpointsServeAndChangeTheUserOfTheToken) {
  Simulator sim;
  ASSERT_TRUE(sim.Start()) << sim.error();
  FetchOptions post;
  post.method = "POST";
  post.headers = {"token: t1", "Content-Type: application/json"};

  post.body = R"({"status": 1, "type": 0})";
  Json::Value answer = ParseBody(Fetch(sim.HttpsUrl("/api/v1/user/client/vip_time"), post).body);
  EXPECT_EQ(answer["code"].asInt(), 200);
  // The status sent to vip_time is checked by reading the world directly.
  EXPECT_EQ(sim.WithWorld([](World& w) { return w.entitlements.User(w, "t1").time_status; }), 1);

  post.body = R"({"game_id": 2})";
  answer = ParseBody(Fetch(sim.HttpsUrl("/api/v1/user/client/game/add"), post).body);
  EXPECT_TRUE(answer["success"].asBool());
  answer = ParseBody(Fetch(sim.HttpsUrl("/api/v1/user/client/game/my"), post).body);
  ASSERT_TRUE(answer["data"].isArray());
  // The added game id 2 is expected last in the list, after the generated ones.
  EXPECT_EQ(answer["data"][answer["data"].size() - 1]["game_id"].asUInt(), 2u);
  // Another token has its own list.
  EXPECT_EQ(sim.WithWorld([](World& w) { return w.entitlements.User(w, "t2").my_games.size(); }),
            3u);

  FetchOptions get;
  get.headers = {"token: t1"};
  // The node endpoint uses code 1 for success and 0 for refusal, unlike the code-200 endpoints.
  answer = ParseBody(Fetch(sim.HttpsUrl("/api/v1/node/user_vir?game_id=0"), get).body);
  EXPECT_EQ(answer["code"].asInt(), 1);
  EXPECT_TRUE(answer["result"].isArray());

  // Refusing the token in the world takes effect on the next call; both the node list and the
  // coupon list then refuse it.
  sim.WithWorld([](World& w) { w.entitlements.refused_tokens.insert("t1"); });
  answer = ParseBody(Fetch(sim.HttpsUrl("/api/v1/node/user_vir?game_id=0"), get).body);
  EXPECT_EQ(answer["code"].asInt(), 0);
  answer = ParseBody(
      Fetch(sim.HttpsUrl("/api/v1/user/client/coupon?page=1&page_size=10&type=0&status=1"), get)
          .body);
  EXPECT_FALSE(answer["success"].asBool());
}

}  // namespace
}  // namespace vanto::sim
