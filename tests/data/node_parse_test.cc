// Node answers read into records (ids, groups, repeats, the two kinds of list) and the
// merge of an answer's entry into a game's areas and servers by name.
#include "data/node_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json_file.h"

namespace vanto::DataCenter {
namespace {

// A text that fails to parse fails the test but still yields an empty value, so the caller goes
// on.
Json::Value Parse(const char* text) {
  Json::Value value;
  EXPECT_TRUE(ParseJsonText(text, value)) << text;
  return value;
}

// On a nullopt answer this records a failure and returns an empty NodeAnswer.
NodeAnswer Read(const char* result_text, NodeUse use = NodeUse::kNormal) {
  std::optional<NodeAnswer> answer = ParseNodeResult(Parse(result_text), use);
  EXPECT_TRUE(answer.has_value()) << result_text;
  return answer.value_or(NodeAnswer{});
}

std::vector<uint32_t> IdsOf(const std::vector<NodeInfo>& nodes) {
  std::vector<uint32_t> ids;
  for (const NodeInfo& node : nodes) ids.push_back(node.id);
  return ids;
}

TEST(NodeParse, NodesKeepTheirFirstListingAndTheEntryListsEveryIdOnce) {
  const NodeAnswer answer = Read(R"({
    "id": 501, "name": "电信|一服/二服", "is_all_server": 1, "icmp": "192.0.2.9",
    "node": [{"id": 40, "node_name": "旧"}],
    "node_new": {
      "one":   [{"id": 10, "MachineId": "M1", "node_name": "广州01", "node_ip": "127.0.1.1",
                 "node_num": 12, "node_type": 3},
                {"id": "11", "node_name": "字符串编号"}],
      "three": [{"id": 10, "node_name": "again"}, {"id": 40}, {"id": 30}]
    }})");
  // "two" is missing: its nodes are simply none.
  EXPECT_EQ(IdsOf(answer.nodes), (std::vector<uint32_t>{40, 10, 11, 30}));
  ASSERT_EQ(answer.nodes.size(), 4u);
  EXPECT_EQ(answer.nodes[0].group, kNodeGroupThree);  // legacy "node"
  const NodeInfo& first = answer.nodes[1];
  EXPECT_EQ(first.group, kNodeGroupOne);  // listed again under "three": the first wins
  EXPECT_EQ(first.name, u"广州01");
  EXPECT_EQ(first.machine_id, u"M1");
  EXPECT_EQ(first.ip, u"127.0.1.1");
  EXPECT_EQ(first.num, 12u);
  EXPECT_EQ(first.type, 3u);
  EXPECT_EQ(first.source, kNodeSourceNormal);
  EXPECT_EQ(answer.nodes[2].name, u"字符串编号");
  EXPECT_EQ(answer.nodes[3].group, kNodeGroupThree);

  // "一服/二服" splits into two servers. Each takes the answer's id, the icmp address as ip, and the
  // full list of distinct ids.
  ASSERT_EQ(answer.areas.size(), 1u);
  const GameArea& area = answer.areas[0];
  EXPECT_EQ(area.name, u"电信");
  ASSERT_EQ(area.servers.size(), 2u);
  for (const GameServer& server : area.servers) {
    EXPECT_EQ(server.id, 501u);
    EXPECT_EQ(server.flags, kAvailableNormal);
    EXPECT_EQ(server.is_all_server, 1);
    EXPECT_EQ(server.ip, u"192.0.2.9");
    EXPECT_EQ(server.node_ids, (std::vector<uint32_t>{40, 10, 11, 30}));
  }
  // These flags record that the fields were present in the answer.
  EXPECT_TRUE(answer.has_icmp);
  EXPECT_TRUE(answer.has_is_all_server);
}

TEST(NodeParse, ANodeNeedsAnIdItCanBeAddressedBy) {
  const NodeAnswer answer = Read(R"({"id": 1, "name": "A", "node_new": {"two": [
    {"id": "0012"}, {"id": "12a"}, {"id": " 13"}, {"id": ""}, {"id": -4}, {"id": 1.5},
    {"id": 4294967295}, {"id": "4294967296"}, {"node_name": "no id"}, "junk", null,
    {"id": 14, "node_name": 5, "node_num": "7", "node_type": null}]}})");
  // Accepted ids are "0012" (read as 12), 4294967295 and 14. Rejected are ids with letters or
  // spaces, empty ids, negative ids, fractional ids, "4294967296" (past 32 bits), missing ids and
  // non-objects.
  EXPECT_EQ(IdsOf(answer.nodes), (std::vector<uint32_t>{12, 4294967295u, 14}));
  const NodeInfo& last = answer.nodes.back();
  EXPECT_EQ(last.group, kNodeGroupTwo);
  EXPECT_EQ(last.name, u"");  // wrong types keep the defaults
  EXPECT_EQ(last.num, 0u);
  EXPECT_EQ(last.type, 0u);
}

TEST(NodeParse, ExclusiveAnswersGiveSourceFourBitOneAndNoLoad) {
  const NodeAnswer answer = Read(R"({"id": 9, "name": "A|s", "node": [
    {"id": 1000001, "node_name": "独享", "node_num": 55, "node_type": 2}],
    "node_new": {"one": [{"id": 3}]}})",
                                 NodeUse::kExclusive);
  // In an exclusive answer only the legacy "node" list is read, so node 3 under "one" is absent.
  ASSERT_EQ(answer.nodes.size(), 1u);
  EXPECT_EQ(answer.nodes[0].source, kNodeSourceExclusive);
  EXPECT_EQ(answer.nodes[0].num, 0u);  // "node_num" belongs to normal answers only
  EXPECT_EQ(answer.nodes[0].type, 2u);
  EXPECT_EQ(answer.areas[0].servers[0].flags, kAvailableExclusive);
  EXPECT_FALSE(answer.has_icmp);
  EXPECT_FALSE(answer.has_is_all_server);
}

TEST(NodeParse, TheEnvelopeDecidesAndTheAddressIsReadAnyway) {
  struct Case {
    const char* answer;
    bool usable;
  };
  // An answer is usable only when code is the number 1 and result is a non-empty object. The ip is
  // read in every case.
  const Case cases[] = {
      {R"({"code": 1, "result": {"id": 1, "name": "A"}, "ip": "203.0.113.5"})", true},
      {R"({"code": 0, "result": {"id": 1, "name": "A"}, "ip": "203.0.113.5"})", false},
      {R"({"code": 1, "result": {}, "ip": "203.0.113.5"})", false},
      {R"({"code": 1, "result": [{"id": 1}], "ip": "203.0.113.5"})", false},
      {R"({"code": "1", "result": {"id": 1}, "ip": "203.0.113.5"})", false},
  };
  for (const Case& c : cases) {
    const Json::Value answer = Parse(c.answer);
    EXPECT_EQ(NodeResultOf(answer) != nullptr, c.usable) << c.answer;
    EXPECT_EQ(ClientAddressOf(answer), "203.0.113.5");
  }
  // An ip that is not a string reads as "".
  EXPECT_EQ(ClientAddressOf(Parse(R"({"code": 1, "ip": 5})")), "");
  // A top-level value that is not an object gives no answer.
  EXPECT_FALSE(ParseNodeResult(Parse("[1]"), NodeUse::kNormal));
}

// Game areas: 电信 with 一服 and 二服 (nodes 6, 7 on both), 网通 without servers.
std::vector<GameArea> SampleAreas() {
  // Area 100 splits into the servers 一服 and 二服, both listing 6 and 7. Area 200 has no servers and
  // keeps the ip "kept".
  std::vector<GameArea> areas = BuildAreas(
      {{100, u"电信|一服/二服", 0, 0, u"old", {6, 7}}, {200, u"网通", 0, 3, u"kept", {}}});
  return areas;
}

TEST(NodeParse, TheMergeMatchesAreasAndServersByNameAndDropsTheRest) {
  std::vector<GameArea> areas = SampleAreas();
  const NodeAnswer answer = Read(R"({"id": 999, "name": "电信|二服/三服",
    "is_all_server": 1, "icmp": "198.51.100.1",
    "node_new": {"one": [{"id": 5}, {"id": 6}]}})");
  MergeNodeAreas(areas, answer);
  ASSERT_EQ(areas.size(), 2u);
  const GameArea& area = areas[0];
  EXPECT_EQ(area.flags, kAvailableNormal);
  EXPECT_EQ(area.is_all_server, 1);
  EXPECT_EQ(area.ip, u"198.51.100.1");
  // The new id 5 is appended after 6 and 7, and 6 is not added twice.
  EXPECT_EQ(area.node_ids, (std::vector<uint32_t>{6, 7, 5}));
  ASSERT_EQ(area.servers.size(), 2u);  // 三服 has no namesake: dropped
  const GameServer& untouched = area.servers[0];
  EXPECT_EQ(untouched.flags, 0u);
  EXPECT_EQ(untouched.ip, u"old");
  EXPECT_EQ(untouched.node_ids, (std::vector<uint32_t>{6, 7}));
  const GameServer& merged = area.servers[1];
  EXPECT_EQ(merged.id, 100u);  // the catalogue's own id stays
  EXPECT_EQ(merged.flags, kAvailableNormal);
  EXPECT_EQ(merged.is_all_server, 1);
  EXPECT_EQ(merged.ip, u"198.51.100.1");
  EXPECT_EQ(merged.node_ids, (std::vector<uint32_t>{6, 7, 5}));
  // 网通 is not named by the answer, so it is left as it was.
  EXPECT_EQ(areas[1].ip, u"kept");

  // An answer for an area the game does not have changes nothing.
  const std::vector<GameArea> before = areas;
  // No area of the game is named 外服, so node 77 is placed nowhere.
  MergeNodeAreas(areas, Read(R"({"id": 1, "name": "外服|一服", "node": [{"id": 77}]})"));
  ASSERT_EQ(areas.size(), before.size());
  EXPECT_EQ(areas[0].node_ids, before[0].node_ids);
  EXPECT_EQ(areas[0].servers[0].node_ids, before[0].servers[0].node_ids);
}

TEST(NodeParse, AnExclusiveMergeKeepsTheMarkerAndTestAddress) {
  std::vector<GameArea> areas = SampleAreas();
  // Merging this normal answer sets is_all_server to 0 and the ip to "a". The exclusive answer
  // then adds its flag and node but has no icmp, so the ip stays "a".
  MergeNodeAreas(areas, Read(R"({"id": 1, "name": "网通", "is_all_server": 0, "icmp": "a"})"));
  MergeNodeAreas(
      areas, Read(R"({"id": 1, "name": "网通", "node": [{"id": 1000002}]})", NodeUse::kExclusive));
  EXPECT_EQ(areas[1].flags, kAvailableNormal | kAvailableExclusive);
  EXPECT_EQ(areas[1].is_all_server, 0);
  EXPECT_EQ(areas[1].ip, u"a");
  EXPECT_EQ(areas[1].node_ids, (std::vector<uint32_t>{1000002}));
}

}  // namespace
}  // namespace vanto::DataCenter
