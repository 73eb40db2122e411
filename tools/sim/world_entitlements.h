// The users' entitlements in the simulated world: exclusive IP per game server, own games,
// coupons and the time state per user (a user is named by the session token the client
// sends), and the products and redeem codes the service offers everyone.
//
// A user appears the first time a token is seen and starts from what the seed and the
// token generate, so any token a test or a sign-in hands out has entitlements; tests edit
// them afterwards through User(). Products and codes are generated on first use as well.
#ifndef VANTO_TOOLS_SIM_WORLD_ENTITLEMENTS_H_
#define VANTO_TOOLS_SIM_WORLD_ENTITLEMENTS_H_

#include <json/json.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vanto::sim {

struct World;

struct SimExipEntry {
  std::uint32_t game_id = 0;
  std::uint32_t server_id = 0;  // the id of the game's server-list entry
  std::string over_time;
  int minutes = 0;
  std::vector<std::uint32_t> node_ids;  // exclusive nodes: 1000000 and above
};

struct SimCoupon {
  std::uint32_t id = 0;
  int type = 1;    // 1 discount, 2 time voucher
  int status = 1;  // 1 usable, 2 used, 3 expired
};

struct SimUserEntitlements {
  std::vector<SimExipEntry> exip;
  std::vector<std::uint32_t> my_games;  // in the order added
  std::vector<SimCoupon> coupons;
  int time_status = 0;  // the last state set through vip_time
};

struct SimProduct {
  std::int32_t product_id = 0;
  std::string name;
  std::string pc_vip_time;
  std::int32_t price = 0;
  std::uint64_t pc_vip = 0;
  std::vector<std::int32_t> game_ids;
};

struct SimRedeemCard {
  std::string name;
  std::string type;
  std::string expire;
  std::string desc;
  int card_type = 0;
};

struct SimRedeemCode {
  std::int64_t minutes = 0;
  std::string info;
  std::vector<SimRedeemCard> cards;
  bool used = false;  // a code redeems once
};

struct EntitlementsWorld {
  std::map<std::string, SimUserEntitlements> users;  // by session token
  std::set<std::string> refused_tokens;  // answered as a session the service no longer knows
  std::vector<SimProduct> products;
  std::map<std::string, SimRedeemCode> redeem_codes;
  bool generated = false;  // products and codes

  // The user of |token|, generated on first sight.
  SimUserEntitlements& User(const World& world, const std::string& token);
  // Products and redeem codes, generated on first use.
  void EnsureGenerated(const World& world);

  // --- answers (the payload of each endpoint's envelope)
  // |game_id| 0: every entry.
  Json::Value ExipResult(const World& world, const std::string& token, std::uint32_t game_id);
  Json::Value ProductData(const World& world, std::int32_t game_id);
  // The coupons of |type| (0: any) and |status| (0: any): the count and one page.
  Json::Value CouponData(const World& world, const std::string& token, int type, int status,
                         int page, int page_size);
  Json::Value MyGamesData(const World& world, const std::string& token);
};

// The redeem codes every world offers: a good code, one granting minutes only, and one
// that has been used already.
inline constexpr const char* kSimRedeemCodeCards = "VANTO-CARD-0001";
inline constexpr const char* kSimRedeemCodeMinutes = "VANTO-TIME-0002";
inline constexpr const char* kSimRedeemCodeUsed = "VANTO-USED-0003";

}  // namespace vanto::sim

#endif  // VANTO_TOOLS_SIM_WORLD_ENTITLEMENTS_H_
