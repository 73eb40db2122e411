/* Game catalogue downloads. Part of vanto/vanto_kernel.h; include that header. */
#ifndef VANTO_KERNEL_CATALOGUE_DOWNLOADS_H_
#define VANTO_KERNEL_CATALOGUE_DOWNLOADS_H_

#ifndef VANTO_KERNEL_H_
#error "include vanto/vanto_kernel.h instead"
#endif

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * These requests fill the catalogue that the catalogue queries read (convention 5:
 * asynchronous, the callback gets the context, a result code and, unless stated, a null
 * data pointer). When the callback runs, the download is stored: a query made from the
 * callback sees it. A failed request changes nothing in the catalogue. Downloads only
 * add and replace games, never remove one, and a richer record is never overwritten by
 * a poorer one: a game's detail survives a later list download, a listed game survives
 * a later search (only new category tags are added to it).
 *
 * Result codes (texts through Vanto_GetMsgCodeString):
 *   0        success
 *   65537    0x10001 the request could not be queued (see convention 5)
 *   65546    0x1000A "调用全部游戏列表接口失败"
 *   65547    0x1000B "调用默认游戏列表接口失败"
 *   65548    0x1000C "调用游戏详情接口失败"
 *   65552    0x10010 "调用搜索游戏接口失败" (also when the search found nothing)
 */

/*
 * The detail of a game as Vanto_QueryGameDetailInfo hands it to its callback (548
 * bytes, packed). The counts are what the list functions of the catalogue return for
 * the game: areas offered for normal acceleration, and their servers offered for it.
 */
#pragma pack(push, 1)
typedef struct GameDetailInfo {
  uint32_t id;               /* offset 0 */
  VantoChar name[255];       /* display name; offset 4 */
  uint32_t source;           /* VANTO_DETAIL_FROM_...; offset 514 */
  uint32_t areaCount;        /* areas Vanto_GetGameAreaDataList lists; offset 518 */
  uint32_t serverCount;      /* servers of those areas Vanto_GetGameServerDataList lists;
                                offset 522 */
  uint32_t accelModeCount;   /* modes Vanto_GetGameSupportAccelMode lists; offset 526 */
  uint32_t defaultAccelMode; /* 2, 4 or 5, or 0 for none; offset 530 */
  uint32_t processNum;       /* offset 534 */
  uint32_t upStream;         /* offset 538 */
  uint32_t downStream;       /* offset 542 */
  uint8_t isExip;            /* 1: an exclusive-IP game; offset 546 */
  uint8_t isCdn;             /* offset 547 */
} GameDetailInfo;
#pragma pack(pop)

/* GameDetailInfo.source */
#define VANTO_DETAIL_FROM_MEMORY 0  /* already loaded: nothing was requested */
#define VANTO_DETAIL_FROM_SERVICE 1 /* downloaded by this request */
#define VANTO_DETAIL_FROM_FILE 2    /* the service could not be reached: the copy kept on disk */

VANTO_LAYOUT_ASSERT(sizeof(GameDetailInfo) == 548, "GameDetailInfo is 548 bytes");
VANTO_LAYOUT_ASSERT(offsetof(GameDetailInfo, name) == 4, "GameDetailInfo name at 4");
VANTO_LAYOUT_ASSERT(offsetof(GameDetailInfo, source) == 514, "GameDetailInfo source at 514");
VANTO_LAYOUT_ASSERT(offsetof(GameDetailInfo, downStream) == 542,
                    "GameDetailInfo downStream at 542");
VANTO_LAYOUT_ASSERT(offsetof(GameDetailInfo, isCdn) == 547, "GameDetailInfo isCdn at 547");

/*
 * Downloads the category tree with every game. Afterwards Vanto_GetGameCategoryDataList,
 * Vanto_GetGameSubCategoryDataList and Vanto_GetGameDataListFromSubCategoryID list it.
 * Code 0 or 0x1000A.
 */
VANTO_API bool Vanto_DownloadAllGameDataList(const void* context, AsyncCallback callback);

/*
 * Downloads the home-page game list (with each game's modes, areas and servers), read
 * by Vanto_GetGameListFromMyDefault. Code 0 or 0x1000B.
 */
VANTO_API bool Vanto_DownloadDefaultGameDataList(const void* context, AsyncCallback callback);

/*
 * Searches the games by name (|text|, null meaning empty) and keeps the result under
 * |searchKey|, a number the caller chooses, for Vanto_GetGameListFromSearch. Code 0, or
 * 0x10010 when the request failed or found no game; the result held under the key
 * before then stays as it was.
 */
VANTO_API bool Vanto_SearchGame(const void* context, unsigned searchKey, const VantoChar* text,
                                AsyncCallback callback);

/*
 * Downloads the detail of a game: its acceleration modes, areas and servers, launch
 * entries and game setting. The answer is kept on disk; when the service cannot be
 * reached the copy kept from the last download is used instead, so the request can
 * succeed offline. On success the kernel raises event 101 and then event 100 with the
 * game id (Vanto_RegisterMsg) before the callback runs. Code 0 or 0x1000C.
 */
VANTO_API bool Vanto_DownloadGameDataFromGameID(const void* context, int gameId,
                                                AsyncCallback callback);

/*
 * The detail of a game, downloaded only when needed: when the detail is loaded already
 * (Vanto_IsDetailGameData is true) the callback gets it at once, without a request;
 * otherwise the request runs as Vanto_DownloadGameDataFromGameID does, with the same
 * fall-back to the copy kept on disk and the same events. On code 0 the data pointer is
 * a const GameDetailInfo* (valid only during the call) whose |source| says where the
 * detail came from. On failure the code is 0x1000C and the data pointer is null.
 */
VANTO_API bool Vanto_QueryGameDetailInfo(const void* context, int gameId, AsyncCallback callback);

#ifdef __cplusplus
}
#endif

#endif /* VANTO_KERNEL_CATALOGUE_DOWNLOADS_H_ */
