// Catalogue answers to records: tolerant member reading, byte limits, the category-id
// lists, the area packing with the exclusive-IP second pass, the game setting split,
// and the simulator's generated answers.
#include "data/game_parse.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/json_file.h"
#include "common/text.h"
#include "sim/envelope.h"
#include "sim/world.h"

namespace vanto::DataCenter {
namespace {

// EXPECT rather than ASSERT so a bad literal is reported with its text while the test goes on with
// a null value.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJsonText(text, value)) << text;
  return value;
}

// With a three-byte character as the piece, n copies give 3n bytes, which the byte-limit tests
// rely on.
std::string Repeat(const std::string& piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Only the non-empty string elements of a JSON array are kept, converted to UTF-16; other element
// types are skipped, and any text that does not parse as an array gives an empty list.
TEST(GameParse, CategoryIdsAreTheNonEmptyStringsOfAJsonArray) {
  struct Case {
    const char* text;
    std::vector<std::u16string> ids;
  };
  const Case cases[] = {
      {R"(["9","","14"])", {u"9", u"14"}},
      {R"(["11", 13, null, {"a":1}, "47"])", {u"11", u"47"}},
      {R"(["国服"])", {u"国服"}},
      {"9,14", {}},
      {R"({"9":"14"})", {}},
      {R"("9")", {}},
      {"[]", {}},
      {"", {}},
      {R"(["9","14")", {}},  // cut short: not an array
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCategoryIds(c.text), c.ids) << c.text;
}

// The id lists take a short cut for flat arrays of plain strings; whatever the text,
// the result is what reading it as JSON gives.
TEST(GameParse, CategoryIdsMatchAJsonReaderOnAnyText) {
  // The reference: a jsoncpp CharReader with comments allowed; a parse failure or a non-array
  // result gives an empty list, otherwise the non-empty strings in order.
  auto by_json_reader = [](const std::string& text) {
    std::vector<std::u16string> ids;
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value array;
    if (!reader->parse(text.data(), text.data() + text.size(), &array, nullptr) ||
        !array.isArray()) {
      return ids;
    }
    for (const Json::Value& element : array) {
      if (element.isString() && !element.asString().empty()) {
        ids.push_back(Utf8ToUtf16(element.asString()));
      }
    }
    return ids;
  };
  // Covers whitespace, trailing and doubled commas, missing commas, text after the array, escapes,
  // comments, truncation, a tab inside a string, raw non-ASCII bytes, non-string elements and
  // blank text.
  const char* texts[] = {
      R"(["9","14"])",
      " [ \"9\" ,\t\"14\" ]\n",
      R"([""])",
      R"([])",
      R"(["9",])",
      R"(["9" "14"])",
      R"(["9"] ["14"])",
      R"(["9"] x)",
      R"(["a\"b","c"])",
      R"(["\u0039"])",
      R"(["9",/*c*/"14"])",
      R"([,"9"])",
      R"(["9)",
      R"([)",
      R"(["9",,"14"])",
      "[\"\t\"]",
      "[\"\xe4\xb8\"]",
      R"(["九","十四"])",
      R"(["9", 14])",
      R"(  )",
  };
  for (const char* text : texts) EXPECT_EQ(ParseCategoryIds(text), by_json_reader(text)) << text;
}

// Each member is taken only when its JSON type fits: a string id keeps 0, a bool is_cdn gives 0, a
// number where text belongs is dropped, 3.9 truncates to 3, and -1 wraps to 0xFFFFFFFF. Pattern
// entries that are not objects are skipped, and a non-array server list gives no areas.
TEST(GameParse, WrongTypesAreSkippedFieldByField) {
  const Json::Value object = Parse(R"({
    "id": "22", "game_name": 5, "keywords": "kw", "is_free": "1", "tips": ["t"],
    "route_table_new": "10.0.0.0/8", "first_ids": 9, "second_ids": "[\"47\"]",
    "is_cdn": true, "default_mode": 4, "message": null, "message_url": "u",
    "is_virtual": 1.0, "home_type": "1", "free_day": 7,
    "speed_pattern_list": [1, {"id": "x", "name": "模式", "remark": 2}, {"id": 5}],
    "game_server_list": {"id": 1},
    "process_num": 3.9, "up_stream": -1, "start_url_group_list": [null, {"platform_id": 2}]
  })");
  GameInfo game;
  ASSERT_TRUE(ParseGame(object, GameFields::kDetail, game));
  EXPECT_EQ(game.id, 0u);  // a string id keeps 0
  EXPECT_EQ(game.name, u"");
  EXPECT_EQ(game.keywords, u"kw");
  EXPECT_EQ(game.is_free, 0u);
  EXPECT_EQ(game.tips, u"");
  EXPECT_EQ(game.route_table, u"10.0.0.0/8");
  // The number in first_ids is ignored; the "14" comes from free_day being positive, as the cases
  // of DerivedTagsAndModes also show.
  EXPECT_EQ(game.first_ids, std::vector<std::u16string>{u"14"});  // from free_day only
  EXPECT_EQ(game.second_ids, std::vector<std::u16string>{u"47"});
  EXPECT_EQ(game.is_cdn, 0u);
  EXPECT_EQ(game.default_mode, 4u);
  EXPECT_EQ(game.message_url, u"u");
  EXPECT_EQ(game.is_virtual, 1u);
  EXPECT_EQ(game.free_day, 7);
  ASSERT_EQ(game.speed_patterns.size(), 2u);
  EXPECT_EQ(game.speed_patterns[0].id, 0u);
  EXPECT_EQ(game.speed_patterns[0].name, u"模式");
  EXPECT_EQ(game.speed_patterns[0].remark, u"");
  EXPECT_EQ(game.speed_patterns[1].id, 5u);
  EXPECT_TRUE(game.areas.empty());
  EXPECT_EQ(game.process_num, 3u);
  EXPECT_EQ(game.up_stream, 0xFFFFFFFFu);
  ASSERT_EQ(game.start_url_groups.size(), 1u);
  EXPECT_EQ(game.start_url_groups[0].platform_id, 2u);

  // A string or a null value is not an object, so parsing fails.
  EXPECT_FALSE(ParseGame(Json::Value("x"), GameFields::kList, game));
  EXPECT_FALSE(ParseGame(Json::Value(), GameFields::kList, game));
}

// free_day above zero is kept and adds "14"; otherwise it becomes -1. home_type 2 adds "11". A
// negative default_mode reads as 0, and so does 3 in the first case, while 5 and 2 are kept.
TEST(GameParse, DerivedTagsAndModes) {
  struct Case {
    const char* json;
    std::vector<std::u16string> first_ids;
    int free_day;
    uint32_t default_mode;
  };
  const Case cases[] = {
      {R"({"first_ids":"[\"9\"]","home_type":1,"free_day":7,"default_mode":3})",
       {u"9", u"14"},
       7,
       0},
      {R"({"home_type":2,"free_day":0,"default_mode":5})", {u"11"}, -1, 5},
      {R"({"home_type":3,"default_mode":2})", {}, -1, 2},
      {R"({"free_day":-4,"default_mode":-1})", {}, -1, 0},
  };
  for (const Case& c : cases) {
    GameInfo game;
    ASSERT_TRUE(ParseGame(Parse(c.json), GameFields::kList, game));
    EXPECT_EQ(game.first_ids, c.first_ids) << c.json;
    EXPECT_EQ(game.free_day, c.free_day) << c.json;
    EXPECT_EQ(game.default_mode, c.default_mode) << c.json;
  }
}

TEST(GameParse, TextsAreCutAtTheirByteLimitDroppingASplitCharacter) {
  // Each text is one ASCII byte followed by three-byte characters, so the limit falls
  // inside a character; the cut keeps the whole characters before it.
  struct Case {
    std::string key;
    std::size_t limit;
  };
  const Case cases[] = {{"game_name", 99}, {"keywords", 99}, {"game_setting", 255}};
  for (const Case& c : cases) {
    Json::Value object(Json::objectValue);
    // limit / 3 + 2 characters always run past the limit, e.g. 99 / 3 + 2 = 35 characters, 106
    // bytes.
    object[c.key] = "a" + Repeat("中", c.limit / 3 + 2);
    GameInfo game;
    ASSERT_TRUE(ParseGame(object, GameFields::kDetail, game));
    // For a limit of 99: "a" plus 32 characters is 97 bytes, the 33rd would end at byte 100, so
    // (99 - 1) / 3 = 32 characters stay.
    const std::u16string expected = u"a" + Utf8ToUtf16(Repeat("中", (c.limit - 1) / 3));
    const std::u16string& got = c.key == "game_name"  ? game.name
                                : c.key == "keywords" ? game.keywords
                                                      : game.game_setting;
    EXPECT_EQ(got, expected) << c.key;
    EXPECT_LE(Utf16ToUtf8(got).size(), c.limit);
  }
  // Exactly at the limit nothing is lost; texts without a limit are kept whole.
  Json::Value object(Json::objectValue);
  // 33 three-byte characters are exactly 99 bytes, so the name is kept whole; tips have no limit.
  object["game_name"] = Repeat("中", 33);
  object["tips"] = Repeat("中", 1000);
  object["speed_pattern_list"][0]["name"] = Repeat("x", 60);
  object["game_server_list"][0]["name"] = Repeat("区", 700);
  object["start_url_group_list"][0]["startup"] = Repeat("s", 300);
  object["start_url_group_list"][0]["run_param"] = Repeat("r", 1100);
  GameInfo game;
  ASSERT_TRUE(ParseGame(object, GameFields::kDetail, game));
  EXPECT_EQ(game.name.size(), 33u);
  EXPECT_EQ(game.tips.size(), 1000u);
  // Further limits: pattern names 49 bytes, startup 255 and run parameters 1023 bytes, all ASCII
  // here so bytes equal characters.
  EXPECT_EQ(game.speed_patterns[0].name.size(), 49u);
  EXPECT_EQ(game.areas[0].name.size(), 682u);  // 2047 bytes of three-byte characters
  EXPECT_EQ(game.start_url_groups[0].startup.size(), 255u);
  EXPECT_EQ(game.start_url_groups[0].run_param.size(), 1023u);

  // A category-id text is cut before it is parsed: a long list no longer parses.
  Json::Value listed(Json::objectValue);
  // Forty five-byte ids "100".."139" with 39 commas and brackets make 241 bytes; cutting at 199
  // leaves an unterminated array, which parses to nothing.
  std::string ids = "[";
  for (int i = 0; i < 40; ++i)
    ids += std::string(i ? "," : "") + "\"" + std::to_string(100 + i) + "\"";
  listed["first_ids"] = ids + "]";
  ASSERT_GT(listed["first_ids"].asString().size(), 199u);
  ASSERT_TRUE(ParseGame(listed, GameFields::kList, game));
  EXPECT_TRUE(game.first_ids.empty());
}

// Each field set reads its own members: kList reads is_cdn but not areas or patterns; kSearch
// reads areas but neither is_cdn nor is_virtual; kListWithAreas reads areas and is_virtual without
// the setting, process count or exclusive flag; kDetail reads all.
TEST(GameParse, EachCallReadsItsOwnMembers) {
  const Json::Value object = Parse(R"({
    "id": 7, "is_cdn": 1, "is_virtual": 1, "game_setting": "1*1*a*b", "process_num": 2,
    "speed_pattern_list": [{"id": 1}], "game_server_list": [{"id": 70, "name": "A|s1"}]
  })");
  GameInfo list, search, listed, detail;
  ParseGame(object, GameFields::kList, list);
  ParseGame(object, GameFields::kSearch, search);
  ParseGame(object, GameFields::kListWithAreas, listed);
  ParseGame(object, GameFields::kDetail, detail);
  EXPECT_TRUE(list.areas.empty());
  EXPECT_TRUE(list.speed_patterns.empty());
  EXPECT_EQ(list.is_cdn, 1u);
  EXPECT_EQ(search.is_cdn, 0u);
  EXPECT_EQ(search.is_virtual, 0u);
  EXPECT_EQ(search.areas.size(), 1u);
  EXPECT_EQ(listed.is_virtual, 1u);
  EXPECT_EQ(listed.game_setting, u"");
  EXPECT_EQ(listed.process_num, 0u);
  EXPECT_EQ(listed.areas[0].flags, kAvailableNormal);  // the second pass is the detail's
  EXPECT_EQ(detail.game_setting, u"1*1*a*b");
  EXPECT_EQ(detail.process_num, 2u);
  EXPECT_EQ(detail.areas[0].flags, kAvailableNormal | kAvailableExclusive);
}

// Each server-list name is split at '|' into area and '/'-separated servers; a later item naming
// an existing area adds its servers to that area with the item's id, and non-object items are
// skipped.
TEST(GameParse, DetailAreasMergeByNameAndExclusiveGamesGetBothBits) {
  const Json::Value data = Parse(R"({
    "id": 5, "is_virtual": 0,
    "game_server_list": [
      {"id": 1, "name": "A|s1/s2", "is_all_server": 0},
      {"id": 2, "name": "B", "is_all_server": 1},
      {"id": 3, "name": "A|s3"},
      "junk"
    ]
  })");
  std::optional<GameInfo> game = ParseDetail(data);
  ASSERT_TRUE(game);
  ASSERT_EQ(game->areas.size(), 2u);
  const GameArea& a = game->areas[0];
  EXPECT_EQ(a.name, u"A");
  EXPECT_EQ(a.id, 1u);
  ASSERT_EQ(a.servers.size(), 3u);
  EXPECT_EQ(a.servers[0].name, u"s1");
  EXPECT_EQ(a.servers[1].name, u"s2");
  EXPECT_EQ(a.servers[2].name, u"s3");
  EXPECT_EQ(a.servers[2].id, 3u);
  EXPECT_EQ(a.servers[2].text, u"s3");
  EXPECT_EQ(game->areas[1].is_all_server, 1);
  for (const GameArea& area : game->areas) {
    EXPECT_EQ(area.flags, kAvailableNormal);
    for (const GameServer& s : area.servers) EXPECT_EQ(s.flags, kAvailableNormal);
  }

  // Setting is_virtual adds the exclusive bit to every area and server by name, leaving counts
  // unchanged.
  Json::Value exclusive = data;
  exclusive["is_virtual"] = 1;
  game = ParseDetail(exclusive);
  ASSERT_TRUE(game);
  ASSERT_EQ(game->areas.size(), 2u);
  for (const GameArea& area : game->areas) {
    EXPECT_EQ(area.flags, kAvailableNormal | kAvailableExclusive);
    for (const GameServer& s : area.servers) {
      EXPECT_EQ(s.flags, kAvailableNormal | kAvailableExclusive);
    }
  }
  EXPECT_EQ(game->areas[0].servers.size(), 3u);  // merged in, not appended again

  // An empty array, an empty object and a string each give no detail.
  EXPECT_FALSE(ParseDetail(Json::Value(Json::arrayValue)));
  EXPECT_FALSE(ParseDetail(Json::Value(Json::objectValue)));
  EXPECT_FALSE(ParseDetail(Json::Value("x")));
}

// The exclusive-IP pass of a detail gives what converting the list a second time and
// merging it in gives, also for repeated area and server names.
TEST(GameParse, TheExclusivePassEqualsASecondConversionMergedIn) {
  // Names cover a server repeated within an item, an area repeated across items, an empty server
  // part, an empty area part and a second '|'.
  const Json::Value data = Parse(R"({"id": 3, "is_virtual": 1, "game_server_list": [
      {"id": 1, "name": "A|s1/s1/s2"}, {"id": 2, "name": "B"}, {"id": 3, "name": "A|s2/s3"},
      {"id": 4, "name": "C|"}, {"id": 5, "name": "|x"}, {"id": 6, "name": "B|b1"},
      {"id": 7, "name": "D|d1|d2"}]})");
  std::optional<GameInfo> game = ParseDetail(data);
  ASSERT_TRUE(game);

  std::vector<PackedAreaEntry> entries;
  for (const Json::Value& item : data["game_server_list"]) {
    PackedAreaEntry entry;
    entry.id = item["id"].asUInt();
    entry.name = Utf8ToUtf16(item["name"].asString());
    entry.flags = kAvailableNormal;
    entries.push_back(entry);
  }
  std::vector<GameArea> expected = BuildAreas(entries);
  // The same entries, flagged exclusive and built again, are merged by name into the normal build
  // as the expected result.
  for (PackedAreaEntry& entry : entries) entry.flags = kAvailableExclusive;
  MergeAreaFlags(expected, BuildAreas(entries));

  ASSERT_EQ(game->areas.size(), expected.size());
  for (std::size_t a = 0; a < expected.size(); ++a) {
    EXPECT_EQ(game->areas[a].name, expected[a].name);
    EXPECT_EQ(game->areas[a].flags, expected[a].flags);
    ASSERT_EQ(game->areas[a].servers.size(), expected[a].servers.size());
    for (std::size_t i = 0; i < expected[a].servers.size(); ++i) {
      EXPECT_EQ(game->areas[a].servers[i].name, expected[a].servers[i].name);
      EXPECT_EQ(game->areas[a].servers[i].flags, expected[a].servers[i].flags)
          << Utf16ToUtf8(expected[a].name) << " server " << i;
    }
  }
  // The repeated "s1" has no namesake left: it stays offered for normal acceleration only.
  EXPECT_EQ(game->areas[0].servers[1].flags, kAvailableNormal);
}

// Areas match by name: flags are ORed (1 | 2 = 3), node ids are united in order ({1,2} with {2,3}
// gives {1,2,3}), matching servers take the incoming flags and node ids, and incoming areas and
// servers without a namesake are dropped.
TEST(GameParse, MergeAreaFlagsMatchesByNameAndDropsTheRest) {
  GameArea a;
  a.name = u"A";
  a.flags = 1;
  a.node_ids = {1, 2};
  a.servers.resize(2);
  a.servers[0].name = u"s1";
  a.servers[0].flags = 1;
  a.servers[1].name = u"s2";
  a.servers[1].flags = 1;
  std::vector<GameArea> areas{a};

  GameArea incoming;
  incoming.name = u"A";
  incoming.flags = 2;
  incoming.node_ids = {2, 3};
  incoming.servers.resize(2);
  incoming.servers[0].name = u"s2";
  incoming.servers[0].flags = 2;
  incoming.servers[0].node_ids = {9};
  incoming.servers[1].name = u"s9";  // no namesake: dropped
  incoming.servers[1].flags = 2;
  GameArea stranger;
  stranger.name = u"Z";
  stranger.flags = 2;
  MergeAreaFlags(areas, {incoming, stranger});

  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0].flags, 3u);
  EXPECT_EQ(areas[0].node_ids, (std::vector<uint32_t>{1, 2, 3}));
  ASSERT_EQ(areas[0].servers.size(), 2u);
  EXPECT_EQ(areas[0].servers[0].flags, 1u);
  EXPECT_EQ(areas[0].servers[1].flags, 3u);
  EXPECT_EQ(areas[0].servers[1].node_ids, std::vector<uint32_t>{9});
}

// Non-object categories, subcategories and games are skipped; a subcategory without "game_list" is
// skipped but a wrong-typed one stays with no games. A category lists its subcategories' game ids
// once each in first-seen order, and each game appears once overall, parsed from its first
// listing.
TEST(GameParse, FullListBuildsTheTreeAndListsEachGameOnce) {
  const Json::Value data = Parse(R"([
    {"id": 9, "name": "国服", "second_game_list": [
      {"id": 101, "name": "热门", "game_list": [{"id": 1, "game_name": "one"}, {"id": 2}, 3]},
      {"id": 102, "name": "新游", "game_list": [{"id": 2, "game_name": "again"}, {"id": 4}]},
      {"id": 103, "name": "no games"},
      {"id": 104, "name": "wrong type", "game_list": "x"},
      7
    ]},
    "junk",
    {"id": "11", "name": "外服", "second_game_list": [
      {"id": 201, "name": "竞技", "game_list": [{"id": 1}]}
    ]},
    {"id": 13, "name": "主机"}
  ])");
  std::optional<FullList> list = ParseFullList(data);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->categories.size(), 3u);
  const GameCategory& first = list->categories[0];
  EXPECT_EQ(first.name, u"国服");
  ASSERT_EQ(first.subcategories.size(), 3u);  // the one without "game_list" is skipped
  EXPECT_EQ(first.subcategories[0].game_ids, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(first.subcategories[1].game_ids, (std::vector<uint32_t>{2, 4}));
  EXPECT_TRUE(first.subcategories[2].game_ids.empty());
  EXPECT_EQ(first.game_ids, (std::vector<uint32_t>{1, 2, 4}));
  EXPECT_EQ(list->categories[1].id, 0u);  // a string id keeps 0
  EXPECT_EQ(list->categories[1].game_ids, std::vector<uint32_t>{1});
  EXPECT_TRUE(list->categories[2].subcategories.empty());

  ASSERT_EQ(list->games.size(), 3u);
  EXPECT_EQ(list->games[0].name, u"one");
  EXPECT_EQ(list->games[1].id, 2u);
  EXPECT_EQ(list->games[1].name, u"");  // the first listing counts
  EXPECT_EQ(list->games[2].id, 4u);

  // Category names are cut at 199 bytes.
  Json::Value named = data;
  // 70 three-byte characters are 210 bytes; a 199-byte cut keeps 66 characters (198 bytes), or "a"
  // plus 66 when a one-byte prefix is added.
  named[0]["name"] = Repeat("中", 70);
  named[0]["second_game_list"][0]["name"] = "a" + Repeat("中", 70);
  list = ParseFullList(named);
  EXPECT_EQ(list->categories[0].name.size(), 66u);
  EXPECT_EQ(list->categories[0].subcategories[0].name.size(), 1u + 66u);

  // A non-array list fails, an empty array gives an empty list, and non-object game entries are
  // dropped.
  EXPECT_FALSE(ParseFullList(Json::Value(Json::objectValue)));
  EXPECT_TRUE(ParseFullList(Json::Value(Json::arrayValue)));
  EXPECT_FALSE(ParseGameList(Json::Value("x"), GameFields::kSearch));
  EXPECT_EQ(ParseGameList(Parse(R"([1, {"id": 3}, null])"), GameFields::kSearch)->size(), 1u);
}

// A setting is "type*enabled*name*value" and must split into exactly four pieces at '*'. The type
// is read as a leading number after spaces (" 3x" gives 3, "x" gives 0), enabled is true for any
// non-zero number ("07"), and the value may be empty.
TEST(GameParse, GameSettingSplitsIntoExactlyFourPieces) {
  struct Case {
    std::u16string text;
    bool stored;
    uint32_t type;
    bool enabled;
    std::u16string name;
    std::u16string value;
  };
  const Case cases[] = {
      {u"1*0*开启游戏界面汉化*C:\\a.yaml|zh_CN", true, 1, false, u"开启游戏界面汉化",
       u"C:\\a.yaml|zh_CN"},
      {u"2*1*修复*tool", true, 2, true, u"修复", u"tool"},
      {u" 3x*07*n*", true, 3, true, u"n", u""},
      {u"x*y*n*v", true, 0, false, u"n", u"v"},
      {u"1*0*three", false, 0, false, u"", u""},
      {u"1*0*a*b*c", false, 0, false, u"", u""},
      {u"", false, 0, false, u"", u""},
  };
  for (const Case& c : cases) {
    std::optional<GameSetting> s = SplitGameSetting(8, c.text);
    ASSERT_EQ(s.has_value(), c.stored) << Utf16ToUtf8(c.text);
    if (!s) continue;
    EXPECT_EQ(s->game_id, 8u);
    EXPECT_EQ(s->type, c.type);
    EXPECT_EQ(s->enabled, c.enabled);
    EXPECT_EQ(s->name, c.name);
    EXPECT_EQ(s->value, c.value);
  }
}

TEST(GameParse, BuiltInSettingsStandInOnlyForAMissingSetting) {
  // The built-in text for game 22 splits like any setting; game 23 has none, while the listed ids
  // share one built-in text and 361 has another.
  std::optional<GameSetting> steam = SplitGameSetting(22, Utf8ToUtf16(BuiltInGameSetting(22)));
  ASSERT_TRUE(steam);
  EXPECT_EQ(steam->type, 2u);
  EXPECT_EQ(steam->name, u"Steam登录问题修复");
  EXPECT_TRUE(BuiltInGameSetting(23).empty());
  for (uint32_t id : {1u, 4u, 11u, 17u, 368u, 812u, 1466u, 3692u}) {
    EXPECT_NE(BuiltInGameSetting(id).find("league_of_legends.live"), std::string_view::npos);
  }
  EXPECT_NE(BuiltInGameSetting(361).find("league_of_legends.pbe"), std::string_view::npos);

  // The fallback is used only when game_setting is missing or null; a present string, even an
  // empty one, is kept.
  const std::string fallback(BuiltInGameSetting(22));
  EXPECT_EQ(ParseDetail(Parse(R"({"id": 22})"), fallback)->game_setting, Utf8ToUtf16(fallback));
  EXPECT_EQ(ParseDetail(Parse(R"({"id": 22, "game_setting": null})"), fallback)->game_setting,
            Utf8ToUtf16(fallback));
  EXPECT_EQ(ParseDetail(Parse(R"({"id": 22, "game_setting": "1*1*a*b"})"), fallback)->game_setting,
            u"1*1*a*b");
  EXPECT_EQ(ParseDetail(Parse(R"({"id": 22, "game_setting": ""})"), fallback)->game_setting, u"");
}

TEST(GameParse, TheSimulatorsAnswersParseIntoItsWorld) {
  sim::CatalogueSize size;
  size.game_count = 120;
  size.areas_per_game = 4;
  size.servers_per_area = 3;
  // Generating again with the same arguments must give the same compact JSON, so the world is
  // reproducible.
  const sim::World world = sim::World::Generate(7, size);
  EXPECT_EQ(sim::CompactJson(world.FullListData()),
            sim::CompactJson(sim::World::Generate(7, size).FullListData()));

  std::optional<FullList> list = ParseFullList(world.FullListData());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->categories.size(), size.category_count);
  EXPECT_EQ(list->games.size(), world.games.size());  // every game sits somewhere
  // Category and subcategory ids the generator always assigns at these positions.
  EXPECT_EQ(list->categories[0].id, 9u);
  EXPECT_EQ(list->categories[2].subcategories[0].id, 47u);

  for (const sim::SimGame& sim_game : world.games) {
    std::optional<GameInfo> game = ParseDetail(world.DetailData(sim_game.id));
    ASSERT_TRUE(game);
    EXPECT_EQ(game->id, sim_game.id);
    // Names are compared after the same 99-byte cut the parser applies.
    EXPECT_EQ(Utf16ToUtf8(game->name), std::string(CutUtf8(sim_game.name, 99)));
    ASSERT_EQ(game->areas.size(), size.areas_per_game) << sim_game.id;
    for (const GameArea& area : game->areas) EXPECT_EQ(area.servers.size(), size.servers_per_area);
    EXPECT_EQ(game->speed_patterns.size(), sim_game.speed_patterns.size());
    EXPECT_EQ(game->start_url_groups.size(), sim_game.start_urls.size());
  }
  std::optional<std::vector<GameInfo>> defaults =
      ParseGameList(world.DefaultListData(), GameFields::kListWithAreas);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->size(), size.default_count);
  EXPECT_EQ((*defaults)[0].id, world.default_ids[0]);
  // Search matches ids by text: "game11" finds 11 and 110 to 119, and an empty query finds
  // nothing.
  EXPECT_EQ(world.SearchData("game11").size(), 1u + 10u);  // 11 and 110 .. 119
  EXPECT_EQ(world.SearchData("").size(), 0u);
}

}  // namespace
}  // namespace vanto::DataCenter
