// The catalogue's record rules: name unpacking, category tags, free-game rules and the
// area/server checks the query exports are built on.
#include "data/game_records.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/text.h"

namespace vanto::DataCenter {
namespace {

PackedAreaEntry Entry(uint32_t id, const std::u16string& name, uint32_t flags = kAvailableNormal,
                      int32_t all = 0, std::vector<uint32_t> nodes = {}) {
  PackedAreaEntry e;
  e.id = id;
  e.name = name;
  e.flags = flags;
  e.is_all_server = all;
  e.ip = u"10.0.0." + Utf8ToUtf16(std::to_string(id));
  e.node_ids = std::move(nodes);
  return e;
}

// "area:server,server;area:..." for compact comparisons.
std::string Shape(const std::vector<GameArea>& areas) {
  std::string out;
  for (const GameArea& area : areas) {
    out += Utf16ToUtf8(area.name) + ":";
    for (std::size_t i = 0; i < area.servers.size(); ++i) {
      // The comma goes before every server except the first, so an area without servers renders as
      // just its name and a colon, as in "plain:;".
      out += (i ? "," : "") + Utf16ToUtf8(area.servers[i].name);
    }
    out += ";";
  }
  return out;
}

// Each case feeds the same entries through AppendPackedEntry one by one and through BuildAreas in
// one call, and expects the same shape from both, so the two paths must agree. The cases expect an
// area name before "|", server names split on "/", a name without "|" giving an area with no
// servers, and an empty name giving one unnamed area.
TEST(GameRecordsTest, PackedNamesUnpackIntoAreasAndServers) {
  struct Case {
    std::vector<std::u16string> names;
    std::string shape;
  } cases[] = {
      {{u"A|s1/s2", u"A|s3"}, "A:s1,s2,s3;"},
      {{u"A|s1", u"B|t1", u"A|s2"}, "A:s1,s2;B:t1;"},  // first appearance keeps order
      {{u"plain"}, "plain:;"},
      {{u"A|x|s1/s2"}, "A:s1,s2;"},         // servers come from the last piece
      {{u"A|s1//s2/", u"A|"}, "A:s1,s2;"},  // empty pieces name no server
      {{u"华东|电信一区/网通"}, "华东:电信一区,网通;"},
      {{u""}, ":;"},
  };
  for (const Case& c : cases) {
    std::vector<GameArea> appended;
    std::vector<PackedAreaEntry> entries;
    uint32_t id = 1;
    // Ids count up from 1 in name order, so every entry differs in id and ip.
    for (const std::u16string& name : c.names) entries.push_back(Entry(id++, name));
    for (const PackedAreaEntry& e : entries) AppendPackedEntry(appended, e);
    EXPECT_EQ(Shape(appended), c.shape);
    EXPECT_EQ(Shape(BuildAreas(entries)), c.shape);
  }
}

TEST(GameRecordsTest, ServersCopyTheirEntryAndAMergedAreaKeepsItsFirstEntry) {
  std::vector<PackedAreaEntry> entries = {Entry(7, u"A|s1/s2", 1, 0, {100, 101}),
                                          Entry(8, u"A|s3", 3, 1, {200})};
  // The loop body runs twice, once over the BuildAreas result and once over a vector filled by
  // AppendPackedEntry inside an immediately invoked lambda, so both paths are held to the same
  // fields.
  for (const std::vector<GameArea>& areas : {BuildAreas(entries), [&] {
                                               std::vector<GameArea> a;
                                               for (const auto& e : entries)
                                                 AppendPackedEntry(a, e);
                                               return a;
                                             }()}) {
    ASSERT_EQ(areas.size(), 1u);
    const GameArea& area = areas[0];
    // Entry 8 merges into area "A", yet the area keeps entry 7's id, flags, is_all_server, ip and
    // node_ids, and stamp stays 0.
    EXPECT_EQ(area.id, 7u);
    EXPECT_EQ(area.flags, 1u);
    EXPECT_EQ(area.is_all_server, 0);
    EXPECT_EQ(area.ip, u"10.0.0.7");
    EXPECT_EQ(area.node_ids, (std::vector<uint32_t>{100, 101}));
    EXPECT_EQ(area.stamp, 0u);
    ASSERT_EQ(area.servers.size(), 3u);
    // s3 was named by entry 8, so it copies that entry's id, flags, is_all_server, ip and
    // node_ids. servers[1] is s2 and carries entry 7's values, the same as s1.
    const GameServer& s3 = area.servers[2];
    EXPECT_EQ(s3.id, 8u);
    EXPECT_EQ(s3.text, u"s3");
    EXPECT_EQ(s3.flags, 3u);
    EXPECT_EQ(s3.is_all_server, 1);
    EXPECT_EQ(s3.ip, u"10.0.0.8");
    EXPECT_EQ(s3.node_ids, (std::vector<uint32_t>{200}));
    EXPECT_EQ(area.servers[1].id, 7u);
    EXPECT_EQ(area.servers[1].node_ids, (std::vector<uint32_t>{100, 101}));
  }
}

// Each case applies both conversions twice, so the expectations also require that a repeated call
// adds no duplicate tag and keeps the stored free day. In these cases home type 1 yields tag "9"
// and 2 yields "11". A positive free day yields "14" and is stored as given, while 0 or a negative
// one is stored as -1.
TEST(GameRecordsTest, ConversionRulesForTagsFreeDayAndDefaultMode) {
  struct Case {
    int64_t home_type;
    int64_t free_day;
    std::vector<std::u16string> first_ids;
    int32_t stored_free_day;
  } cases[] = {
      {1, -1, {u"9"}, -1}, {2, 0, {u"11"}, -1}, {3, 7, {u"14"}, 7},
      {0, 1, {u"14"}, 1},  {-1, -5, {}, -1},    {1, 30, {u"9", u"14"}, 30},
  };
  for (const Case& c : cases) {
    GameInfo game;
    ApplyHomeType(game, c.home_type);
    ApplyFreeDay(game, c.free_day);
    ApplyHomeType(game, c.home_type);  // never twice
    ApplyFreeDay(game, c.free_day);
    EXPECT_EQ(game.first_ids, c.first_ids) << c.home_type << " " << c.free_day;
    EXPECT_EQ(game.free_day, c.stored_free_day);
  }
  // Only 2, 4 and 5 pass through unchanged. 0x100000002 maps to 0 although its low 32 bits are 2,
  // so the whole 64-bit value is checked before any narrowing.
  const std::pair<int64_t, uint32_t> modes[] = {{0, 0}, {1, 0}, {2, 2},  {3, 0},          {4, 4},
                                                {5, 5}, {6, 0}, {-2, 0}, {0x100000002, 0}};
  for (const auto& [in, out] : modes) EXPECT_EQ(NormaliseDefaultMode(in), out) << in;
}

// The label follows the function's own order of checks, not the order of tags inside the lists.
// The last case shows that a tag in the other list, or a longer id such as "590", matches nothing
// and yields an empty label.
TEST(GameRecordsTest, PlatformLabelTakesTheFirstMatchingTagInOrder) {
  struct Case {
    std::vector<std::u16string> first, second;
    std::u16string label;
  } cases[] = {
      {{u"11", u"9"}, {u"47"}, u"国服"},
      {{u"11"}, {u"47"}, u"外服"},
      {{u"13"}, {u"48", u"47"}, u"PS"},
      {{}, {u"59", u"48"}, u"Xbox"},
      {{}, {u"49"}, u"Switch"},
      {{}, {u"59"}, u"Steam"},
      {{u"47", u"590"}, {u"9", u"5"}, u""},  // tags count only in their own list, exactly
  };
  for (const Case& c : cases) {
    GameInfo game;
    game.first_ids = c.first;
    game.second_ids = c.second;
    EXPECT_EQ(PlatformLabel(game), c.label);
  }
}

// Types 0, 1 and 4 follow the personal rules, and 2 and 3 the venue rules. is_free 0 never frees.
// is_free 1 is free on both sides unless tagged "14", in which case it is free and limited-time
// only on the personal side. is_free 2 is limited-time personally with or without the tag, and 5
// behaves like an untagged 1. Venue types never report limited-time.
TEST(GameRecordsTest, FreeGameRulesDependOnTheClientType) {
  struct Case {
    uint32_t is_free;
    bool tagged_14;
    bool free_personal, free_venue, limited_personal;
  } cases[] = {
      {0, false, false, false, false}, {0, true, false, false, false},
      {1, false, true, true, false},   {1, true, true, false, true},
      {2, false, true, false, true},   {2, true, true, false, true},
      {5, false, true, true, false},
  };
  for (const Case& c : cases) {
    GameInfo game;
    game.is_free = c.is_free;
    // "14" is put behind another tag, so the check has to search the whole list rather than its
    // first element.
    if (c.tagged_14) game.first_ids = {u"3", u"14"};
    for (int type : {0, 1, 4}) {
      EXPECT_EQ(IsFreeGame(game, type), c.free_personal) << c.is_free << c.tagged_14 << type;
      EXPECT_EQ(IsLimitTimeFreeGame(game, type), c.limited_personal);
    }
    for (int type : {2, 3}) {
      EXPECT_EQ(IsFreeGame(game, type), c.free_venue) << c.is_free << c.tagged_14 << type;
      EXPECT_FALSE(IsLimitTimeFreeGame(game, type));
    }
  }
}

// Area 1 (normal) with s1 (normal), s2 (exclusive), s3 (both); area 1 again later
// with only the exclusive bit and a server of its own; area 2 without servers.
GameInfo CheckedGame() {
  GameInfo game;
  game.id = 5;
  GameArea a1;
  a1.id = 1;
  a1.name = u"A";
  a1.flags = 1;
  a1.node_ids = {9};
  // All three servers share id 40, so the checks below can tell them apart only by name. s3 has an
  // empty node list.
  for (auto [name, flags, nodes] : {std::tuple{u"s1", 1u, std::vector<uint32_t>{11, 12}},
                                    std::tuple{u"s2", 2u, std::vector<uint32_t>{1000001}},
                                    std::tuple{u"s3", 3u, std::vector<uint32_t>{}}}) {
    GameServer s;
    s.id = 40;
    s.name = s.text = name;
    s.flags = flags;
    s.node_ids = nodes;
    a1.servers.push_back(s);
  }
  GameArea a1x;
  a1x.id = 1;
  a1x.name = u"A-exclusive";
  a1x.flags = 2;
  // x1 exists only in the second area with id 1, which shows whether a lookup goes past the first
  // area carrying that id.
  GameServer x;
  x.name = u"x1";
  x.flags = 2;
  a1x.servers.push_back(x);
  GameArea a2;
  a2.id = 2;
  a2.name = u"B";
  a2.flags = 3;
  a2.node_ids = {21};
  // a1 precedes a1x, so a lookup that stops at the first area with id 1 and a matching flag sees
  // a1 for the normal mask.
  game.areas = {a1, a1x, a2};
  return game;
}

// For each mask, the area taken is the first one with the id whose flags carry that bit. A named
// server must then exist in that area and carry the bit too. Trace for s2: with mask 1 the area is
// a1, but s2's flags are 2, so false. With mask 2 the area is a1x, which has no s2, so false
// again. An empty name only needs the area. Names match exactly, so "s" and "s1 " fail.
TEST(GameRecordsTest, AvailabilityTestsTheMaskOnAreaAndServer) {
  const GameInfo game = CheckedGame();
  struct Case {
    uint32_t area;
    std::u16string server;
    bool normal, exclusive;
  } cases[] = {
      {1, u"", true, true},  // the second area with id 1 carries the exclusive bit
      {1, u"s1", true, false},   {1, u"s2", false, false},  // s2 lies in the area found by mask 1
      {1, u"s3", true, false},   {1, u"x1", false, true},  {1, u"s", false, false},
      {1, u"s1 ", false, false}, {2, u"", true, true},     {2, u"s1", false, false},
      {3, u"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAreaServerAvailable(game, c.area, c.server, kAvailableNormal), c.normal)
        << c.area << " " << Utf16ToUtf8(c.server);
    EXPECT_EQ(IsAreaServerAvailable(game, c.area, c.server, kAvailableExclusive), c.exclusive)
        << c.area << " " << Utf16ToUtf8(c.server);
  }
}

// With no speed patterns every mode is rejected, 0 included. Once any pattern exists, 0 is
// accepted along with the listed ids 2 and 5, while an unlisted 4 is not.
TEST(GameRecordsTest, ModeCheckNeedsAtLeastOnePattern) {
  GameInfo game;
  EXPECT_FALSE(IsModeSupported(game, 0));
  EXPECT_FALSE(IsModeSupported(game, 2));
  game.speed_patterns = {SpeedPattern{2, u"模式2", u""}, SpeedPattern{5, u"", u""}};
  EXPECT_TRUE(IsModeSupported(game, 0));
  EXPECT_TRUE(IsModeSupported(game, 2));
  EXPECT_TRUE(IsModeSupported(game, 5));
  EXPECT_FALSE(IsModeSupported(game, 4));
}

TEST(GameRecordsTest, EntryResolutionAndNodeListing) {
  const GameInfo game = CheckedGame();
  auto s2 = ResolveEntry(game, 1, u"s2");
  ASSERT_TRUE(s2);
  EXPECT_EQ(s2->server_name, u"s2");
  EXPECT_EQ(s2->flags, 2u);
  // An empty server name resolves to the area's first server, here s1 with id 40.
  auto first = ResolveEntry(game, 1, u"");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->server_name, u"s1");
  EXPECT_EQ(first->server_id, 40u);
  // An area without servers resolves to itself: the area's id as server_id, an empty name and the
  // area's flags.
  auto bare = ResolveEntry(game, 2, u"");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->server_id, 2u);
  EXPECT_EQ(bare->server_name, u"");
  EXPECT_EQ(bare->flags, 3u);
  EXPECT_FALSE(ResolveEntry(game, 2, u"s1"));
  EXPECT_FALSE(ResolveEntry(game, 1, u"x1"));  // x1 belongs to the second area with id 1
  EXPECT_FALSE(ResolveEntry(game, 9, u""));

  // Node checks use the resolved server's list, so the area's own list counts only for an area
  // without servers.
  EXPECT_TRUE(IsNodeListed(game, 1, u"s1", 12));
  EXPECT_TRUE(IsNodeListed(game, 1, u"", 11));  // the first server
  EXPECT_FALSE(IsNodeListed(game, 1, u"", 9));  // the area's own list is not the server's
  EXPECT_TRUE(IsNodeListed(game, 1, u"s2", 1000001));
  // s3 lists no nodes, so no node id is listed for it.
  EXPECT_FALSE(IsNodeListed(game, 1, u"s3", 11));
  // Area 2 has no servers, so its own node list is checked.
  EXPECT_TRUE(IsNodeListed(game, 2, u"", 21));
  EXPECT_FALSE(IsNodeListed(game, 2, u"", 22));
}

// An area with servers counts only through its servers' markers, while an area without servers
// counts through its own. The marker has to be positive: 1 and 2 count and -1 does not.
TEST(GameRecordsTest, AllServerMarkers) {
  GameInfo game = CheckedGame();
  EXPECT_FALSE(HasAllAreaServer(game));
  game.areas[0].is_all_server = 1;  // an area with servers does not count by itself
  EXPECT_FALSE(HasAllAreaServer(game));
  EXPECT_TRUE(IsAllAreaServer(game, 1, u"nobody"));  // unmatched name: the area's marker
  EXPECT_FALSE(IsAllAreaServer(game, 1, u""));       // empty name: the first server's
  game.areas[0].servers[0].is_all_server = 2;
  EXPECT_TRUE(HasAllAreaServer(game));
  EXPECT_TRUE(IsAllAreaServer(game, 1, u""));
  EXPECT_TRUE(IsAllAreaServer(game, 1, u"s1"));
  // s2 keeps marker 0 even after its sibling s1 was marked.
  EXPECT_FALSE(IsAllAreaServer(game, 1, u"s2"));
  // No area has id 7, so the answer is false.
  EXPECT_FALSE(IsAllAreaServer(game, 7, u""));

  GameInfo bare = CheckedGame();
  bare.areas[2].is_all_server = 1;
  EXPECT_TRUE(HasAllAreaServer(bare));
  EXPECT_TRUE(IsAllAreaServer(bare, 2, u""));
  // For an area without servers, every name falls back to the area's marker.
  EXPECT_TRUE(IsAllAreaServer(bare, 2, u"any"));
  bare.areas[2].is_all_server = -1;
  EXPECT_FALSE(HasAllAreaServer(bare));
}

}  // namespace
}  // namespace vanto::DataCenter
