// Reading the entitlement answers: the payload shapes that are refused, the elements and
// members that are skipped, and the byte limits of the texts.
#include "data/entitlement_parse.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json_file.h"
#include "common/text.h"

namespace vanto::DataCenter {
namespace {

// Bad text marks the test failed without stopping it, and a null value is returned.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJsonText(text, value)) << text;
  return value;
}

// Non-object elements and the entry without a server_id are dropped; within node_list only
// elements with a numeric id are kept, and a minutes or node_list of the wrong type falls back to
// 0 or an empty list instead of dropping the entry.
TEST(EntitlementParse, ExipListReadsEntriesAndSkipsWhatIsNotOne) {
  const auto entries = ParseExipList(Parse(R"([
    {"game_id": 7, "server_id": 700001, "over_time": "2031-01-01 00:00:00", "minutes": 90,
     "node_list": [{"id": 1000701}, {"ip": "no id"}, {"id": "1000702"}, {"id": 1000703}]},
    "not an entry",
    {"game_id": 8, "over_time": "no server"},
    {"game_id": 9, "server_id": 900001, "minutes": "many", "node_list": "none"}
  ])"));
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  const ExipEntry& first = (*entries)[0];
  EXPECT_EQ(first.game_id, 7u);
  EXPECT_EQ(first.server_id, 700001u);
  EXPECT_EQ(first.over_time, u"2031-01-01 00:00:00");
  EXPECT_EQ(first.minutes, 90);
  EXPECT_EQ(first.node_ids, (std::vector<uint32_t>{1000701, 1000703}));
  const ExipEntry& second = (*entries)[1];
  EXPECT_EQ(second.game_id, 9u);
  EXPECT_EQ(second.minutes, 0);  // a text is not a number of minutes
  EXPECT_TRUE(second.node_ids.empty());
}

// Each parser returns an empty optional for a payload of the wrong shape: the exip list refuses
// null and an object, products need an object whose list is an array, and the coupon count needs a
// numeric sum_count; an empty array is still a valid answer.
TEST(EntitlementParse, PayloadsOfTheWrongShapeAreRefused) {
  EXPECT_FALSE(ParseExipList(Json::Value()));
  EXPECT_FALSE(ParseExipList(Parse(R"({"game_id": 1})")));
  EXPECT_TRUE(ParseExipList(Json::Value(Json::arrayValue)));

  EXPECT_FALSE(ParseGameProducts(Json::Value()));
  EXPECT_FALSE(ParseGameProducts(Parse(R"({"total": 0})")));
  EXPECT_FALSE(ParseGameProducts(Parse(R"({"list": {}})")));
  EXPECT_FALSE(ParseGameProducts(Json::Value(Json::arrayValue)));

  EXPECT_FALSE(ParseCouponCount(Parse(R"({"sum_count": "3"})")));
  EXPECT_FALSE(ParseCouponCount(Parse(R"({"list": []})")));
  EXPECT_EQ(ParseCouponCount(Parse(R"({"sum_count": 3, "list": []})")), 3);

  EXPECT_FALSE(ParseMyGames(Parse(R"({"game_id": 1})")));
  EXPECT_FALSE(ParseMyGames(Json::Value()));
}

TEST(EntitlementParse, AnEmptyProductListIsAnAnswer) {
  const auto products = ParseGameProducts(Parse(R"({"list": []})"));
  ASSERT_TRUE(products);
  EXPECT_TRUE(products->empty());
}

// A pc_vip of 2^64 − 1 is kept whole as unsigned minutes, a negative pc_vip becomes 0, non-numeric
// game_ids are skipped, and the bare element 7 is dropped.
TEST(EntitlementParse, ProductsKeepEveryFieldAndTheLargeVipMinutes) {
  const auto products = ParseGameProducts(Parse(R"({"list": [
    {"product_id": 3, "product_name": "年卡", "pc_vip_time": "365天", "product_price": 19800,
     "pc_vip": 18446744073709551615, "game_ids": [6, "7", 8]},
    7,
    {"product_id": 4, "pc_vip": -1}
  ]})"));
  ASSERT_TRUE(products);
  ASSERT_EQ(products->size(), 2u);
  const GameProduct& card = (*products)[0];
  EXPECT_EQ(card.product_id, 3);
  EXPECT_EQ(card.product_name, u"年卡");
  EXPECT_EQ(card.vip_time, u"365天");
  EXPECT_EQ(card.price, 19800);
  EXPECT_EQ(card.vip_minutes, 18446744073709551615ULL);
  EXPECT_EQ(card.game_ids, (std::vector<int32_t>{6, 8}));
  EXPECT_EQ((*products)[1].vip_minutes, 0u);  // a negative count of minutes is not one
}

TEST(EntitlementParse, RedeemTextsAreCutToTheirByteLimits) {
  // 50 characters of three bytes each: 150 bytes, over the limit of 127 (42 characters).
  std::string long_name;
  for (int i = 0; i < 50; ++i) long_name += "卡";
  Json::Value data = Parse(R"({"minutes": 1440, "info": "兑换成功", "items": [
    {"type": "时长卡", "expire": "2031-12-31", "desc": "全部游戏", "card_type": 2}, null]})");
  // The long name is set after parsing so the 150-byte text goes in as one JSON string; the null
  // second item is dropped.
  data["items"][0]["name"] = long_name;
  const RedeemOutcome outcome = ParseRedeemOutcome(data);
  EXPECT_EQ(outcome.minutes, 1440);
  EXPECT_EQ(outcome.info, u"兑换成功");
  ASSERT_EQ(outcome.cards.size(), 1u);
  // 127 bytes hold 42 whole three-byte characters (126 bytes); the 43rd would need bytes 127 to
  // 129, so the cut stops before it.
  EXPECT_EQ(outcome.cards[0].name, std::u16string(42, u'卡'));
  EXPECT_EQ(outcome.cards[0].type, u"时长卡");
  EXPECT_EQ(outcome.cards[0].expire, u"2031-12-31");
  EXPECT_EQ(outcome.cards[0].desc, u"全部游戏");
  EXPECT_EQ(outcome.cards[0].card_type, 2);

  // A redeem that grants nothing more than minutes has no items at all.
  const RedeemOutcome minutes_only = ParseRedeemOutcome(Parse(R"({"minutes": 60})"));
  EXPECT_EQ(minutes_only.minutes, 60);
  EXPECT_TRUE(minutes_only.cards.empty());
  EXPECT_TRUE(ParseRedeemOutcome(Json::Value()).cards.empty());
}

// Entries without a game_id or with game_id 0 are dropped, and a repeated id keeps the first
// entry's place and values; first_ids is itself JSON text of a string array, and text that is not
// one gives an empty list.
TEST(EntitlementParse, MyGamesKeepTheFirstPlaceOfAGameAndNeedAnId) {
  const auto entries = ParseMyGames(Parse(R"([
    {"game_id": 12, "game_name": "游戏十二", "keywords": "g12", "is_free": 2, "is_cdn": 1,
     "first_ids": "[\"9\",\"14\"]", "is_virtual": 1},
    {"game_name": "no id"},
    {"game_id": 0},
    {"game_id": 5, "first_ids": "not a list"},
    {"game_id": 12, "game_name": "again"}
  ])"));
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  const MyGameEntry& first = (*entries)[0];
  EXPECT_EQ(first.game_id, 12u);
  EXPECT_EQ(first.name, u"游戏十二");
  EXPECT_EQ(first.keywords, u"g12");
  EXPECT_EQ(first.is_free, 2u);
  EXPECT_EQ(first.is_cdn, 1u);
  EXPECT_EQ(first.is_virtual, 1u);
  EXPECT_EQ(first.first_ids, (std::vector<std::u16string>{u"9", u"14"}));
  EXPECT_EQ((*entries)[1].game_id, 5u);
  EXPECT_TRUE((*entries)[1].first_ids.empty());
}

TEST(EntitlementParse, MyGameNamesAreCutTo99Bytes) {
  Json::Value list(Json::arrayValue);
  Json::Value entry(Json::objectValue);
  entry["game_id"] = 3;
  std::string name;
  for (int i = 0; i < 40; ++i) name += "游";  // 120 bytes
  entry["game_name"] = name;
  list.append(entry);
  const auto entries = ParseMyGames(list);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  // 99 bytes hold exactly 33 three-byte characters.
  EXPECT_EQ((*entries)[0].name, std::u16string(33, u'游'));  // 99 bytes
}

}  // namespace
}  // namespace vanto::DataCenter
