// The entitlement getters over the user entitlement data: record fields at their limits
// and the lists' edges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/user_entitlement_data.h"
#include "vanto/vanto_kernel.h"

namespace vanto::DataCenter {
namespace {

TEST(EntitlementsApi, ProductRecordsHoldTheFirst101GamesAndCutTheirTexts) {
  GameProduct product;
  product.product_id = 9;
  product.product_name = std::u16string(300, u'名');
  product.vip_time = std::u16string(60, u'天');
  product.vip_minutes = 18446744073709551615ULL;
  for (int32_t id = 1; id <= 150; ++id) product.game_ids.push_back(id);
  CUserEntitlementData::Get().ReplaceGameProducts(4, {product});

  VantoUserGameSingleInfo item;
  // Filling the record with a 0x5A byte pattern shows which fields the getter writes. Any byte
  // left unwritten reads back as that pattern.
  std::memset(&item, 0x5A, sizeof item);
  unsigned count = 1;
  ASSERT_TRUE(Vanto_GetUserGameSingleInfoList(&item, &count));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(item.productId, 9);
  // A 300-unit name comes back as 255 units and a 60-unit VIP time as 49, so texts are cut rather
  // than refused.
  EXPECT_EQ(std::u16string(item.productName), std::u16string(255, u'名'));
  EXPECT_EQ(std::u16string(item.vipTime), std::u16string(49, u'天'));
  // The largest uint64 value passes through unchanged.
  EXPECT_EQ(item.vipMinutes, 18446744073709551615ULL);
  // Only the first 101 of the 150 ids are copied, and the count reports 101, not 150.
  EXPECT_EQ(item.gameIdCount, 101u);
  EXPECT_EQ(item.gameIds[0], 1);
  EXPECT_EQ(item.gameIds[100], 101);

  // Fewer games than places: the rest of the array is 0.
  product.game_ids = {7};
  CUserEntitlementData::Get().ReplaceGameProducts(4, {product});
  std::memset(&item, 0x5A, sizeof item);
  // The per-game getter keyed by 4 returns the same record. count is still 1 from the call above.
  ASSERT_TRUE(Vanto_GetGameProductInfoList(4, &item, &count));
  EXPECT_EQ(item.gameIdCount, 1u);
  EXPECT_EQ(item.gameIds[0], 7);
  EXPECT_EQ(item.gameIds[1], 0);
  EXPECT_EQ(item.gameIds[100], 0);
}

TEST(EntitlementsApi, NullPointersAndGameZero) {
  ExipEntry entry;
  entry.game_id = 5;
  entry.server_id = 6;
  entry.minutes = 10;
  entry.over_time = std::u16string(400, u'9');
  entry.node_ids = {1000001};
  CUserEntitlementData::Get().ReplaceExipEntries({entry});

  // Each getter fails when its buffer and count pointer are both null, even though data is held.
  EXPECT_FALSE(Vanto_GetUserOriginalExipInfoList(nullptr, nullptr));
  EXPECT_FALSE(Vanto_GetUserGameSingleInfoList(nullptr, nullptr));
  EXPECT_FALSE(Vanto_GetUserRedeemCardList(nullptr, nullptr));
  EXPECT_FALSE(Vanto_GetUserGameExipNodeList(5, 6, nullptr, nullptr));
  EXPECT_FALSE(Vanto_GetGameExipState(5, nullptr));

  unsigned count = 9;
  // Game 0 matches nothing here, so the count is reset to 0 and the call fails. Game 5 counts its
  // single entry.
  EXPECT_FALSE(Vanto_GetUserGameExipInfoList(0, nullptr, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(Vanto_GetUserGameExipInfoList(5, nullptr, &count));
  EXPECT_EQ(count, 1u);
  VantoUserExipInfo info{};
  ASSERT_TRUE(Vanto_GetUserExipInfoList(&info, &count));
  // The 400-unit over-time text comes back cut to 255 units.
  EXPECT_EQ(std::u16string(info.overTime).size(), 255u);
  EXPECT_EQ(info.nodeCount, 1u);
  int nodes[2] = {};
  count = 2;
  // Server 0 still finds the entry held for server 6. The count drops from the capacity of 2 to
  // the 1 node written.
  ASSERT_TRUE(Vanto_GetUserGameExipNodeList(5, 0, nodes, &count));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(nodes[0], 1000001);
  // With a count of 0 nothing is written and the result is false.
  count = 0;
  EXPECT_FALSE(Vanto_GetUserGameExipNodeList(5, 6, nodes, &count));
  EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace vanto::DataCenter
