/*
 * Holds the kernel's web API table, one constant row per Endpoint enumerator, placed so that a
 * row's position equals its enumerator's value. Two compile-time checks keep that true: one
 * compares the row count with Endpoint::kCount, the other walks the rows and compares each id with
 * its index. EndpointOf relies on this to find a row by plain array indexing with no search, and
 * EndpointTable hands out the whole array to callers that iterate it. The rows are static
 * constants, so references and pointers into them stay valid for the whole process.
 */
#include "net/endpoints.h"

namespace vanto::net {
namespace {

// Each row gives id, path, method, host key, envelope rule and time limit in seconds, where 0
// leaves only the connect limit. A new endpoint needs an enumerator before kCount and a row at the
// same position, or the checks below stop the build. One path may appear twice with different
// methods, as check_name and recall/user do, because rows are keyed by id, not path. Every
// kPostRaw row uses kNotExamined, and only kVerifyAccelerate (5) and kGameHelpDetail (30) set a
// time limit.
constexpr EndpointInfo kEndpoints[] = {
    {Endpoint::kCyberInfo, "/api/v1/cyber/info", ApiMethod::kPost, "FX_JS_HOST", EnvelopeRule::kNetbarInfo, 0},
    {Endpoint::kCyberMonthHeart, "/api/v1/cyber/month_heart", ApiMethod::kPost, "FX_JS_HOST", EnvelopeRule::kNetbarMonthHeart, 0},
    {Endpoint::kLoginSend, "/api/v1/vt_login/gw/login_send", ApiMethod::kGet, "NEW_LOGIN_HOST", EnvelopeRule::kGateway, 0},
    {Endpoint::kLoginPhone, "/api/v1/vt_login/gw/login_phone", ApiMethod::kGet, "NEW_LOGIN_HOST", EnvelopeRule::kGateway, 0},
    {Endpoint::kBindPhone, "/api/v1/client/bind_phone", ApiMethod::kPost, "NEW_LOGIN_HOST", EnvelopeRule::kGateway, 0},
    {Endpoint::kPcLogin, "/api/v1/vt_login/pc/login", ApiMethod::kPost, "NEW_LOGIN_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kCheckNamePost, "/api/v1/client/check_name", ApiMethod::kPost, "NEW_LOGIN_HOST", EnvelopeRule::kGateway, 0},
    {Endpoint::kCheckNameGet, "/api/v1/client/check_name", ApiMethod::kGet, "NEW_LOGIN_HOST", EnvelopeRule::kCode200, 0},
    {Endpoint::kHeartbeat, "/api/v1/user/client/heartbeat", ApiMethod::kPost, "ADMIN_API_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kTokenFlush, "/api/v1/user/client/flush", ApiMethod::kGet, "ADMIN_API_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kCardExchange, "/api/v1/anchor/card_exchange", ApiMethod::kPost, "WEAL_API_HOST", EnvelopeRule::kGateway, 0},
    {Endpoint::kMyGames, "/api/v1/user/client/game/my", ApiMethod::kPost, "ADMIN_API_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kMyGamesAdd, "/api/v1/user/client/game/add", ApiMethod::kPost, "ADMIN_API_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kMyGamesDelete, "/api/v1/user/client/game/delete", ApiMethod::kPost, "ADMIN_API_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kUserVirtualNodes, "/api/v1/node/user_vir", ApiMethod::kGet, "GAME_NODE_HOST", EnvelopeRule::kNode, 0},
    {Endpoint::kGameProduct, "/api/v1/user/client/game_product", ApiMethod::kGet, "ADMIN_API_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kVipTime, "/api/v1/user/client/vip_time", ApiMethod::kPost, "ADMIN_API_HOST", EnvelopeRule::kCode200, 0},
    {Endpoint::kCoupon, "/api/v1/user/client/coupon", ApiMethod::kGet, "ADMIN_API_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kClientNum, "/api/v1/client/num", ApiMethod::kPost, "PRE_DB_SERVER_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kVerifyAccelerate, "/api/v1/verify/accelerate", ApiMethod::kPost, "DB_SERVER", EnvelopeRule::kOwnRule, 5},
    {Endpoint::kGameList, "/api/v1/game/client/list", ApiMethod::kPost, "NEW_GAME_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kGameByName, "/api/v1/game/client/vt_game_by_name", ApiMethod::kPost, "NEW_GAME_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kDefaultGameList, "/api/v1/game/vt_default_list", ApiMethod::kPost, "NEW_GAME_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kGameNewDetail, "/api/v1/game/vt_new_detail", ApiMethod::kPost, "NEW_GAME_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kGameClientDetail, "/api/v1/game/client/detail", ApiMethod::kGet, "NEW_GAME_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kGameSpeedIp, "/api/v1/vt_client/game_speed_ip", ApiMethod::kPost, "SPEED_API_HOST", EnvelopeRule::kNode, 0},
    {Endpoint::kGameSpeedIpNode, "/api/v1/vt_client/game_speed_ip_node", ApiMethod::kPost, "SPEED_API_HOST", EnvelopeRule::kNode, 0},
    {Endpoint::kServerToNode, "/api/v1/node/server_to_node", ApiMethod::kPost, "GAME_NODE_HOST", EnvelopeRule::kNode, 0},
    {Endpoint::kServerVirtualNode, "/api/v1/node/server_vir_node", ApiMethod::kPost, "GAME_NODE_HOST", EnvelopeRule::kNode, 0},
    {Endpoint::kAreaIpGroupToNode, "/api/v1/game/client/area_ip_group_to_node", ApiMethod::kPost, "NEW_GAME_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kReadMode, "/api/v1/game/client/read_mode", ApiMethod::kPost, "NEW_GAME_HOST", EnvelopeRule::kOwnRule, 0},
    {Endpoint::kGameConfig, "/api/v1/game/config", ApiMethod::kGet, "NEW_GAME_HELP_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kGameHelpDetail, "/api/v1/game/detail", ApiMethod::kGet, "NEW_GAME_HELP_HOST", EnvelopeRule::kStandard, 30},
    {Endpoint::kCountryCode, "/api/v1/country_code", ApiMethod::kPost, "FIND_IP_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kRegionLock, "/api/v1/game/region_lock", ApiMethod::kPost, "NEW_GAME_HELP_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kSceneDataInfo, "/api/v1/data_info", ApiMethod::kPost, "COS_SCENE_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kMd5FileNew, "/api/v1/game/client/md5_file_new", ApiMethod::kPost, "NEW_GAME_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kIpMaskFile, "/api/v1/game/client/ip_mask_file", ApiMethod::kPost, "NEW_GAME_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kHttpProxyFile, "/api/v1/game/client/http_proxy", ApiMethod::kPost, "NEW_GAME_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kStopSpeedData, "/api/v1/send/vt_stop_speed_data", ApiMethod::kPostRaw, "SENSORS_DATA_HOST", EnvelopeRule::kNotExamined, 0},
    {Endpoint::kSendStart, "/api/v1/send/start", ApiMethod::kPost, "SENSORS_DATA_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kDataSend, "/api/v1/send/data_send", ApiMethod::kPostRaw, "SENSORS_DATA_HOST", EnvelopeRule::kNotExamined, 0},
    {Endpoint::kSensorsData, "/api/v1/data", ApiMethod::kPostRaw, "SENSORS_DATA_HOST", EnvelopeRule::kNotExamined, 0},
    {Endpoint::kGameTime, "/api/v1/game/time", ApiMethod::kGet, "NEW_GAME_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kNavigation, "/api/v1/game/client/navigation", ApiMethod::kPost, "NEW_GAME_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kHintNotice, "/api/v1/game/client/hint_notice", ApiMethod::kGet, "NEW_GAME_HOST", EnvelopeRule::kOwnRule, 0},
    {Endpoint::kBanner, "/api/v1/game/client/banner", ApiMethod::kPost, "NEW_GAME_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kAdList, "/api/v1/user/client/ad/list", ApiMethod::kPost, "ADMIN_API_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kArticleTypeList, "/api/v1/user/gw/article/type_list", ApiMethod::kPost, "ADMIN_API_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kFeedback, "/api/v1/user/client/feedback", ApiMethod::kPost, "ADMIN_API_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kSelfMessage, "/api/v1/user/client/self_message", ApiMethod::kPost, "ADMIN_API_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kSelfMessageRead, "/api/v1/user/client/self_message_read", ApiMethod::kPostRaw, "ADMIN_API_HOST", EnvelopeRule::kNotExamined, 0},
    {Endpoint::kSelfMessageDelete, "/api/v1/user/client/self_message_delete", ApiMethod::kPostRaw, "ADMIN_API_HOST", EnvelopeRule::kNotExamined, 0},
    {Endpoint::kClientTips, "/api/v1/user/client/tips", ApiMethod::kGet, "USER_OPERATION_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kActivityShadow, "/client/act/shadow", ApiMethod::kPost, "PRODUCT_ACTIVITIES_HOST", EnvelopeRule::kOwnRule, 0},
    {Endpoint::kActivityInfo, "/admin/gw/info/get", ApiMethod::kPost, "PRODUCT_ACTIVITIES_HOST", EnvelopeRule::kOwnRule, 0},
    {Endpoint::kRecallUserGet, "/api/v1/recall/user", ApiMethod::kGet, "NEW_LOGIN_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kRecallUserPost, "/api/v1/recall/user", ApiMethod::kPost, "NEW_LOGIN_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kGameAbnormal, "/api/v1/game/abnormal", ApiMethod::kGet, "NEW_GAME_HELP_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kGameToolList, "/api/v1/game/tool_list", ApiMethod::kGet, "NEW_GAME_HELP_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kArticleList, "/api/v1/article/list", ApiMethod::kGet, "NEW_GAME_HELP_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kGameQuestion, "/api/v1/game/question", ApiMethod::kPost, "NEW_GAME_HELP_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kMiniTicket, "/api/v1/vt_login/oa/mini_ticket", ApiMethod::kPost, "NEW_LOGIN_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kTicketUser, "/api/v1/vt_login/oa/ticket_user", ApiMethod::kPost, "NEW_LOGIN_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kIssueCheck, "/api/v1/client/issue/check", ApiMethod::kGet, "TICKET_MARLOWE_HOST", EnvelopeRule::kStandard, 0},
    {Endpoint::kIssueUploadLog, "/api/v1/client/issue/upload_log", ApiMethod::kUpload, "TICKET_MARLOWE_HOST", EnvelopeRule::kStandard, 0},
};

// Catches a missing or extra row: e.g. adding an enumerator before kCount without a row leaves the
// array one shorter than kCount, and the build fails here.
static_assert(sizeof(kEndpoints) / sizeof(kEndpoints[0]) ==
                  static_cast<std::size_t>(Endpoint::kCount),
              "one row per endpoint");

// Runs only at compile time, through the check below; it returns false at the first row whose id
// differs from its index, e.g. when two rows are swapped in the table.
constexpr bool RowsInEnumOrder() {
  for (std::size_t i = 0; i < sizeof(kEndpoints) / sizeof(kEndpoints[0]); ++i) {
    if (static_cast<std::size_t>(kEndpoints[i].id) != i) return false;
  }
  return true;
}
// Together with the count check above, this proves kEndpoints[i].id equals i for every row, which
// is what lets EndpointOf index directly.
static_assert(RowsInEnumOrder(), "rows follow the enumeration");

}  // namespace

// Indexes with no range check, so |id| must be a real endpoint; kCount or a value cast from
// outside the enumeration reads past the array. The returned reference stays valid for the
// process, since the table is a constant array.
const EndpointInfo& EndpointOf(Endpoint id) { return kEndpoints[static_cast<std::size_t>(id)]; }

// Returns the start of the static array; |count| is optional and, when given, receives the number
// of rows, which equals kCount.
const EndpointInfo* EndpointTable(std::size_t* count) {
  if (count != nullptr) *count = sizeof(kEndpoints) / sizeof(kEndpoints[0]);
  return kEndpoints;
}

}  // namespace vanto::net
