// Every web API of the kernel, in one table: path, method, host key, envelope rule and
// time limit. Callers name an endpoint; the table supplies the rest.
#ifndef VANTO_NET_ENDPOINTS_H_
#define VANTO_NET_ENDPOINTS_H_

#include <cstddef>

#include "net/envelope.h"

namespace vanto::net {

// How a call is made: GET and POST answer JSON that is accepted and examined; POST_RAW
// returns the body unparsed; UPLOAD posts a file as a one-part form.
enum class ApiMethod { kGet, kPost, kPostRaw, kUpload };

enum class Endpoint {
  kCyberInfo,
  kCyberMonthHeart,
  kLoginSend,
  kLoginPhone,
  kBindPhone,
  kPcLogin,
  kCheckNamePost,
  kCheckNameGet,
  kHeartbeat,
  kTokenFlush,
  kCardExchange,
  kMyGames,
  kMyGamesAdd,
  kMyGamesDelete,
  kUserVirtualNodes,
  kGameProduct,
  kVipTime,
  kCoupon,
  kClientNum,
  kVerifyAccelerate,
  kGameList,
  kGameByName,
  kDefaultGameList,
  kGameNewDetail,
  kGameClientDetail,
  kGameSpeedIp,
  kGameSpeedIpNode,
  kServerToNode,
  kServerVirtualNode,
  kAreaIpGroupToNode,
  kReadMode,
  kGameConfig,
  kGameHelpDetail,
  kCountryCode,
  kRegionLock,
  kSceneDataInfo,
  kMd5FileNew,
  kIpMaskFile,
  kHttpProxyFile,
  kStopSpeedData,
  kSendStart,
  kDataSend,
  kSensorsData,
  kGameTime,
  kNavigation,
  kHintNotice,
  kBanner,
  kAdList,
  kArticleTypeList,
  kFeedback,
  kSelfMessage,
  kSelfMessageRead,
  kSelfMessageDelete,
  kClientTips,
  kActivityShadow,
  kActivityInfo,
  kRecallUserGet,
  kRecallUserPost,
  kGameAbnormal,
  kGameToolList,
  kArticleList,
  kGameQuestion,
  kMiniTicket,
  kTicketUser,
  kIssueCheck,
  kIssueUploadLog,
  kCount
};

struct EndpointInfo {
  Endpoint id;
  const char* path;
  ApiMethod method;
  const char* host_key;  // key of the host table; the verification endpoint falls back
                         // to DB_SERVER_BAK and DB_SERVER_BAK_IP
  EnvelopeRule rule;
  long timeout_seconds;  // 0: only the connect limit
};

const EndpointInfo& EndpointOf(Endpoint id);
// All rows, in table order.
const EndpointInfo* EndpointTable(std::size_t* count);

}  // namespace vanto::net

#endif  // VANTO_NET_ENDPOINTS_H_
