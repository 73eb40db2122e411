/* Entitlements and my games. Part of vanto/vanto_kernel.h; include that header. */
#ifndef VANTO_KERNEL_ENTITLEMENTS_H_
#define VANTO_KERNEL_ENTITLEMENTS_H_

#ifndef VANTO_KERNEL_H_
#error "include vanto/vanto_kernel.h instead"
#endif

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Besides the time balance, a signed-in user holds entitlements that the service keeps:
 * exclusive IP (dedicated nodes per game server), single-game cards (products bound to a
 * game), coupons and the cards of redeem codes; and a list of own games ("my games").
 * The Update/Query requests below fetch them with the session of the signed-in user
 * (convention 5); the Get functions copy what was last fetched, at once, without a
 * request (conventions 3 and 4). All of it is empty at start and after sign-out and is
 * never written to disk. A failed request keeps what was held before.
 *
 * Result codes of this family (texts through Vanto_GetMsgCodeString):
 *   0        success
 *   65537    0x10001 the request could not be queued (see convention 5)
 *   65558    0x10016 "调用使用兑换码接口失败"
 *   65559    0x10017 "调用添加游戏接口失败"
 *   65560    0x10018 "调用删除游戏接口失败"
 *   65561    0x10019 "兑换码格式错误" (an empty code; nothing is sent)
 *   65602    0x10042 "获取独享IP信息失败"
 *   65603    0x10043 "获取单游戏年卡信息失败"
 *   65620    0x10054 "查询优惠券信息失败"
 *   65604 .. 65607  exclusive-IP states, see Vanto_GetGameExipState
 */

#pragma pack(push, 1)

/*
 * One exclusive-IP entitlement: dedicated nodes of one game server (528 bytes, packed).
 * |serverId| is the service's number of the server, GameAreaServerRealData.serverId.
 */
typedef struct VantoUserExipInfo {
  int32_t gameId;          /* offset 0 */
  int32_t serverId;        /* offset 4 */
  VantoChar overTime[256]; /* expiry time as the service writes it; offset 8 */
  int32_t minutes;         /* minutes left; 0 or less: expired; offset 520 */
  uint32_t nodeCount;      /* dedicated nodes listed for the entry; offset 524 */
} VantoUserExipInfo;

/* Game ids a VantoUserGameSingleInfo holds at most. */
#define VANTO_PRODUCT_GAME_IDS 101

/*
 * A single-game card product: a price package bound to one or more games (1036 bytes,
 * packed).
 */
typedef struct VantoUserGameSingleInfo {
  int32_t productId;                       /* offset 0 */
  VantoChar productName[256];              /* offset 4 */
  VantoChar vipTime[50];                   /* the time the product grants, as text; offset 516 */
  int32_t price;                           /* as the service states it; offset 616 */
  uint64_t vipMinutes;                     /* minutes the product grants; offset 620 */
  uint32_t gameIdCount;                    /* ids used in gameIds; offset 628 */
  int32_t gameIds[VANTO_PRODUCT_GAME_IDS]; /* the games it is bound to (the first 101);
                                              offset 632 */
} VantoUserGameSingleInfo;

/* One card granted by a redeem code (1284 bytes, packed). */
typedef struct VantoRedeemCardInfo {
  VantoChar name[128];   /* offset 0 */
  VantoChar type[128];   /* offset 256 */
  VantoChar expire[256]; /* expiry, as the service writes it; offset 512 */
  VantoChar desc[128];   /* offset 1024 */
  int32_t cardType;      /* offset 1280 */
} VantoRedeemCardInfo;

/* What Vanto_UserRedeemCode hands to its callback (2060 bytes, packed). */
typedef struct VantoRedeemResult {
  int64_t minutes;         /* minutes granted (code 0); offset 0 */
  uint32_t cardCount;      /* cards granted, as Vanto_GetUserRedeemCardList lists them
                              (code 0); offset 8 */
  VantoChar message[1024]; /* code 0: the service's text about the redeem; 0x10016: its
                              reason for refusing (empty when it did not answer); offset 12 */
} VantoRedeemResult;

#pragma pack(pop)

VANTO_LAYOUT_ASSERT(sizeof(VantoUserExipInfo) == 528, "VantoUserExipInfo is 528 bytes");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserExipInfo, overTime) == 8, "overTime at 8");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserExipInfo, minutes) == 520, "minutes at 520");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserExipInfo, nodeCount) == 524, "nodeCount at 524");
VANTO_LAYOUT_ASSERT(sizeof(VantoUserGameSingleInfo) == 1036,
                    "VantoUserGameSingleInfo is 1036 bytes");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserGameSingleInfo, productName) == 4, "productName at 4");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserGameSingleInfo, vipTime) == 516, "vipTime at 516");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserGameSingleInfo, price) == 616, "price at 616");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserGameSingleInfo, vipMinutes) == 620, "vipMinutes at 620");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserGameSingleInfo, gameIdCount) == 628, "gameIdCount at 628");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserGameSingleInfo, gameIds) == 632, "gameIds at 632");
VANTO_LAYOUT_ASSERT(sizeof(VantoRedeemCardInfo) == 1284, "VantoRedeemCardInfo is 1284 bytes");
VANTO_LAYOUT_ASSERT(offsetof(VantoRedeemCardInfo, type) == 256, "type at 256");
VANTO_LAYOUT_ASSERT(offsetof(VantoRedeemCardInfo, expire) == 512, "expire at 512");
VANTO_LAYOUT_ASSERT(offsetof(VantoRedeemCardInfo, desc) == 1024, "desc at 1024");
VANTO_LAYOUT_ASSERT(offsetof(VantoRedeemCardInfo, cardType) == 1280, "cardType at 1280");
VANTO_LAYOUT_ASSERT(sizeof(VantoRedeemResult) == 2060, "VantoRedeemResult is 2060 bytes");
VANTO_LAYOUT_ASSERT(offsetof(VantoRedeemResult, cardCount) == 8, "cardCount at 8");
VANTO_LAYOUT_ASSERT(offsetof(VantoRedeemResult, message) == 12, "message at 12");

/* Vanto_GetGameExipState: why a game cannot be accelerated with exclusive IP. */
#define VANTO_EXIP_STATE_AVAILABLE 0           /* an entry in effect lists nodes */
#define VANTO_EXIP_STATE_NOT_SUPPORTED 0x10044 /* "当前游戏不支持独享IP" */
#define VANTO_EXIP_STATE_NO_NODE 0x10045       /* "当前没有可用的独享IP节点" */
#define VANTO_EXIP_STATE_NOT_OPENED 0x10046 /* "独享IP|您还未开通独享IP服务|立即开通" */
#define VANTO_EXIP_STATE_EXPIRED 0x10047 /* "独享IP|独享IP已到期，请重新购买|立即购买" */

/* ------------------------------------------------------------- Exclusive IP */

/*
 * Fetches the user's exclusive-IP entitlements for |gameId| (0: every game, as the
 * service decides) and replaces the held list with them. Code 0 or 0x10042; the data
 * pointer is null.
 */
VANTO_API bool Vanto_UpdateUserExipInfo(const void* context, int gameId, AsyncCallback callback);

/* The held list exactly as fetched, expired entries included, in the service's order. */
VANTO_API bool Vanto_GetUserOriginalExipInfoList(VantoUserExipInfo* items, unsigned* count);

/* The entries in effect (minutes left above 0), in the service's order. */
VANTO_API bool Vanto_GetUserExipInfoList(VantoUserExipInfo* items, unsigned* count);

/* The entries in effect of one game. */
VANTO_API bool Vanto_GetUserGameExipInfoList(int gameId, VantoUserExipInfo* items, unsigned* count);

/*
 * The dedicated node ids of a game server: those of its entries in effect, each once, in
 * the service's order. |serverId| 0 stands for every server of the game. Exclusive-IP
 * node ids are 1000000 and above (Vanto_IsExipGameNode).
 */
VANTO_API bool Vanto_GetUserGameExipNodeList(int gameId, int serverId, int* nodeIds,
                                             unsigned* count);

/*
 * Whether the user can accelerate |gameId| with exclusive IP now, as a result code the
 * interface can show (Vanto_GetMsgCodeString; the texts of 0x10046 and 0x10047 hold a
 * title, a message and a button caption separated by "|"). Tested in this order:
 *   0x10044  the game offers no exclusive IP (Vanto_IsExipGame is false, also for a
 *            game not in the catalogue)
 *   0x10046  the held list has no entry for the game
 *   0x10047  every entry of the game has expired
 *   0x10045  an entry is in effect but lists no node
 *   0        an entry in effect lists nodes
 * Reads the list as last fetched (Vanto_UpdateUserExipInfo). False, with nothing
 * written, only when |state| is null.
 */
VANTO_API bool Vanto_GetGameExipState(int gameId, int* state);

/* True when the catalogue marks the game as offering exclusive IP; false when unknown. */
VANTO_API bool Vanto_IsExipGame(int gameId);

/* True for the ids of exclusive-IP nodes: 1000000 and above. */
VANTO_API bool Vanto_IsExipGameNode(int nodeId);

/* ------------------------------------------------------- Single-game cards */

/*
 * Fetches the single-game card products offered for |gameId|. They replace the list
 * Vanto_GetUserGameSingleInfoList copies and are kept for the game, for
 * Vanto_GetGameProductInfoList. A game without products gives an empty list and code 0.
 * Code 0 or 0x10043; the data pointer is null.
 */
VANTO_API bool Vanto_UpdateUserGameSingleInfo(const void* context, int gameId,
                                              AsyncCallback callback);

/* The products of the last Vanto_UpdateUserGameSingleInfo, in the service's order. */
VANTO_API bool Vanto_GetUserGameSingleInfoList(VantoUserGameSingleInfo* items, unsigned* count);

/*
 * The products last fetched for |gameId| by Vanto_UpdateUserGameSingleInfo, whatever was
 * fetched for other games since. When nothing was fetched for the game the result is
 * false and *count is set to 0; otherwise convention 4.
 */
VANTO_API bool Vanto_GetGameProductInfoList(int gameId, VantoUserGameSingleInfo* items,
                                            unsigned* count);

/* ------------------------------------------------------ Coupons and redeem */

/*
 * Counts the coupons the user can still use. On code 0 the data pointer is a const
 * int32_t* holding the count; on 0x10054 it is null.
 */
VANTO_API bool Vanto_QueryUserCoupon(const void* context, AsyncCallback callback);

/*
 * Redeems |code| (null meaning empty); |verify| is the verification text the interface
 * collected (may be null). An empty code gives 0x10019 without a request and a null
 * data pointer. Otherwise the data pointer is a const VantoRedeemResult*: on code 0 the
 * minutes and the cards granted (which Vanto_GetUserRedeemCardList then lists) and the
 * service's text; on 0x10016 the service's reason for refusing.
 */
VANTO_API bool Vanto_UserRedeemCode(const void* context, const VantoChar* code,
                                    const VantoChar* verify, AsyncCallback callback);

/* The cards granted by the last successful redeem. */
VANTO_API bool Vanto_GetUserRedeemCardList(VantoRedeemCardInfo* items, unsigned* count);

/* ---------------------------------------------------------------- My games */

/*
 * Adds |gameId| to the user's own games at the service; on success the game joins the
 * own games that Vanto_GetGameListFromMyDefault lists first (once the catalogue knows
 * the game). Code 0 or 0x10017; on a refusal the data pointer is a const VantoChar*
 * with the service's reason, otherwise null.
 */
VANTO_API bool Vanto_AddGameToFavorite(const void* context, int gameId, AsyncCallback callback);

/* Removes |gameId| from the user's own games. Code 0 or 0x10018; data as above. */
VANTO_API bool Vanto_RemoveGameFromFavorite(const void* context, int gameId,
                                            AsyncCallback callback);

/* ------------------------------------------------------ Limited-time free */

/*
 * The number of free days of a game free for a limited time; -1 when the game has none;
 * 0 for a game not in the catalogue.
 */
VANTO_API int Vanto_GetLimitTimeFreeGameTime(int gameId);

#ifdef __cplusplus
}
#endif

#endif /* VANTO_KERNEL_ENTITLEMENTS_H_ */
