/* Game catalogue queries. Part of vanto/vanto_kernel.h; include that header. */
#ifndef VANTO_KERNEL_CATALOGUE_H_
#define VANTO_KERNEL_CATALOGUE_H_

#ifndef VANTO_KERNEL_H_
#error "include vanto/vanto_kernel.h instead"
#endif

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The kernel keeps one catalogue of games, their areas ("区") and servers ("服"),
 * their acceleration modes, the category tree, the default game list and the last ten
 * search results. The catalogue downloads fill it; the functions below read it at once
 * and never wait for a download: before the first download every query answers false
 * or an empty list. Records are only added or replaced, so a game once seen stays
 * queryable until the process ends.
 *
 * Common rules of this family:
 *  - A game, area or category id not in the catalogue gives false.
 *  - A server is identified by its name within its area. A null or empty server name
 *    stands for the first server of the area (the availability checks below treat it
 *    as "any server", as stated there).
 *  - Text fields are cut to their array's capacity minus one unit and terminated.
 *  - A null record pointer gives false with nothing written; lists follow convention 4
 *    (with a null array *count receives the number available).
 *  - Each answer is taken from one consistent record; two calls in a row may see
 *    different records when a download stored a newer one in between.
 *
 * Availability: every area and server carries two bits. Bit 0 (1) offers it for normal
 * acceleration and is what the plain functions test; bit 1 (2) offers it for
 * exclusive-IP acceleration and is what the ...Exip functions test instead.
 */

/* Capacity, in VantoChar units, of the server-name buffer of Vanto_GetGameFirstAreaServerID. */
#define VANTO_SERVER_NAME_CAPACITY 256

#pragma pack(push, 1)
/* A game (514 bytes, packed). */
typedef struct GameData {
  uint32_t id;         /* offset 0 */
  VantoChar name[255]; /* display name; offset 4 */
} GameData;

/* A first- or second-level category (514 bytes, packed). */
typedef struct GameCategoryData {
  uint32_t id;         /* offset 0 */
  VantoChar name[255]; /* offset 4 */
} GameCategoryData;

/* An area of a game (516 bytes, packed). */
typedef struct GameAreaData {
  uint32_t id;         /* offset 0 */
  VantoChar name[256]; /* offset 4 */
} GameAreaData;

/* A server of an area (1024 bytes, packed). */
typedef struct GameServerData {
  VantoChar name[256]; /* the server's name: the key the server-level functions take; offset 0 */
  VantoChar text[256]; /* display text (today the same as name); offset 512 */
} GameServerData;

/*
 * What an area/server stands for at the service (1040 bytes, packed): the entry whose
 * nodes and address the acceleration uses. See Vanto_GetGameAreaServerRealData.
 */
typedef struct GameAreaServerRealData {
  uint32_t areaId;           /* the area's id; offset 0 */
  uint32_t serverId;         /* the service's number for the server (node requests carry
                                it); the area's id for an area without servers; offset 4 */
  uint32_t flags;            /* availability bits (1 normal, 2 exclusive IP); offset 8 */
  int32_t isAllServer;       /* above 0: the entry stands for every area and server of
                                the game; offset 12 */
  VantoChar serverName[256]; /* the server resolved (the first server's name when none
                                was given); empty for an area without servers; offset 16 */
  VantoChar ip[256];         /* the entry's test address, known once its node list was
                                downloaded, else empty; offset 528 */
} GameAreaServerRealData;
#pragma pack(pop)

VANTO_LAYOUT_ASSERT(sizeof(GameData) == 514, "GameData is 514 bytes");
VANTO_LAYOUT_ASSERT(offsetof(GameData, name) == 4, "GameData name at 4");
VANTO_LAYOUT_ASSERT(sizeof(GameCategoryData) == 514, "GameCategoryData is 514 bytes");
VANTO_LAYOUT_ASSERT(offsetof(GameCategoryData, name) == 4, "GameCategoryData name at 4");
VANTO_LAYOUT_ASSERT(sizeof(GameAreaData) == 516, "GameAreaData is 516 bytes");
VANTO_LAYOUT_ASSERT(offsetof(GameAreaData, name) == 4, "GameAreaData name at 4");
VANTO_LAYOUT_ASSERT(sizeof(GameServerData) == 1024, "GameServerData is 1024 bytes");
VANTO_LAYOUT_ASSERT(offsetof(GameServerData, text) == 512, "GameServerData text at 512");
VANTO_LAYOUT_ASSERT(sizeof(GameAreaServerRealData) == 1040, "GameAreaServerRealData is 1040 bytes");
VANTO_LAYOUT_ASSERT(offsetof(GameAreaServerRealData, serverName) == 16, "serverName at 16");
VANTO_LAYOUT_ASSERT(offsetof(GameAreaServerRealData, ip) == 528, "ip at 528");

/* ----------------------------------------------------------------- Games */

/* Id and name of a game. */
VANTO_API bool Vanto_GetGameDataFromGameID(int gameId, GameData* data);

/*
 * True when the game's detail (areas, servers, modes, launch entries) is loaded. It
 * turns false again when the kernel marks the detail out of date; the next
 * acceleration start then downloads it again.
 */
VANTO_API bool Vanto_IsDetailGameData(int gameId);

/*
 * The game's tips. With a null |buffer|, *length receives the tips' length + 1.
 * Otherwise min(length of the tips + 1, *length) units are copied and
 * buffer[*length - 1] is set to 0, so longer tips are cut; *length is left as given.
 * False when |length| is null, the game is unknown, or *length is 0 with a buffer
 * (nothing is written then).
 */
VANTO_API bool Vanto_GetGameTips(int gameId, VantoChar* buffer, unsigned* length);

/* The acceleration modes the game supports, in the service's order (list convention). */
VANTO_API bool Vanto_GetGameSupportAccelMode(int gameId, uint32_t* modes, unsigned* count);

/* The game's default acceleration mode: 2, 4 or 5, or 0 for none. */
VANTO_API bool Vanto_GetGameDefaultAccelMode(int gameId, uint32_t* mode);

/* Game properties; false for a game not in the catalogue. */
VANTO_API bool Vanto_IsCDNGame(int gameId);
VANTO_API bool Vanto_IsNationalGame(int gameId); /* national server ("国服") */
VANTO_API bool Vanto_IsOverseasGame(int gameId); /* overseas server ("外服") */
VANTO_API bool Vanto_IsConsoleGame(int gameId);
VANTO_API bool Vanto_IsPsGame(int gameId);
VANTO_API bool Vanto_IsXboxGame(int gameId);
VANTO_API bool Vanto_IsSwitchGame(int gameId);
VANTO_API bool Vanto_IsSteamDeckGame(int gameId);

/*
 * Free to accelerate. On netbar and studio editions a game is free when the service
 * marks it free and not as a limited-time offer; on the personal edition every game the
 * service marks free (permanently or for a limited time) is.
 */
VANTO_API bool Vanto_IsFreeGame(int gameId);

/*
 * Free for a limited time (personal edition only: always false on netbar and studio
 * editions). Vanto_GetLimitTimeFreeGameTime gives the number of days.
 */
VANTO_API bool Vanto_IsLimitTimeFreeGame(int gameId);

/* ---------------------------------------------------------- Areas and servers */

/* The area with that id, whatever its availability bits. */
VANTO_API bool Vanto_GetGameAreaData(int gameId, int areaId, GameAreaData* data);

/*
 * The server of the area with that name (the first server for a null or empty name),
 * whatever its availability bits. False when the area has no such server.
 */
VANTO_API bool Vanto_GetGameServerData(int gameId, int areaId, const VantoChar* serverName,
                                       GameServerData* data);

/*
 * The area to offer first: the first available area, and the name of its first
 * available server in |serverName| (VANTO_SERVER_NAME_CAPACITY units; cut to 255 and
 * terminated). When the area has no available server |serverName| receives empty text
 * and the call still succeeds. Either pointer may be null. False when no area is
 * available.
 */
VANTO_API bool Vanto_GetGameFirstAreaServerID(int gameId, uint32_t* areaId, VantoChar* serverName);
VANTO_API bool Vanto_GetGameFirstAreaServerIDExip(int gameId, uint32_t* areaId,
                                                  VantoChar* serverName);

/* The available areas of a game, in the service's order (list convention). */
VANTO_API bool Vanto_GetGameAreaDataList(int gameId, GameAreaData* items, unsigned* count);
VANTO_API bool Vanto_GetGameAreaDataListExip(int gameId, GameAreaData* items, unsigned* count);

/* The available servers of an area, in the service's order (list convention). */
VANTO_API bool Vanto_GetGameServerDataList(int gameId, int areaId, GameServerData* items,
                                           unsigned* count);
VANTO_API bool Vanto_GetGameServerDataListExip(int gameId, int areaId, GameServerData* items,
                                               unsigned* count);

/*
 * What an area/server stands for at the service: the numbers, availability bits,
 * all-servers marker and test address of the entry the UI names, whatever its bits.
 * The entry is the server of that name, the first server for a null or empty name, or
 * the area itself when it has no servers. False when the area is unknown or a name is
 * given that none of its servers has. The test address is filled by the node-list
 * download of the server.
 */
VANTO_API bool Vanto_GetGameAreaServerRealData(int gameId, int areaId, const VantoChar* serverName,
                                               GameAreaServerRealData* data);

/*
 * The ids of the relay nodes listed for the same entry as Vanto_GetGameAreaServerRealData
 * picks, in the service's order (list convention). Known once the server's node list was
 * downloaded; until then the entry exists but the list is empty (false, *count 0).
 */
VANTO_API bool Vanto_GetGameAreaServerRealInfo(int gameId, int areaId, const VantoChar* serverName,
                                               uint32_t* nodeIds, unsigned* count);

/*
 * True when the game offers an entry standing for all its areas and servers (an area
 * without servers, or a server, whose all-servers marker is set).
 */
VANTO_API bool Vanto_IsGameExistAllAreaServer(int gameId);

/*
 * Whether the area/server is such an entry: the named server's marker (the first
 * server's for a null or empty name); the area's own marker when the area has no
 * servers or no server has that name. False for an unknown game or area.
 */
VANTO_API bool Vanto_IsAllAreaServerGame(int gameId, int areaId, const VantoChar* serverName);

/*
 * Availability checks before an acceleration start.
 *  - Area/server: the first area with that id whose availability bit is set; a null or
 *    empty server name then passes, otherwise a server of exactly that name with the
 *    bit set must exist.
 *  - Mode: the game must list at least one acceleration mode (otherwise false whatever
 *    |mode| is); mode 0 ("the default") passes, any other mode must be listed.
 *  - Node: the node must be listed for the server (the first server for an empty name;
 *    the area itself when it has no servers), that is, it is among the ids
 *    Vanto_GetGameAreaServerRealInfo returns.
 * The checks of one call run one after another, each on the record then stored.
 */
VANTO_API bool Vanto_CheckGameAreaSvrValid(int gameId, int areaId, const VantoChar* serverName);
VANTO_API bool Vanto_CheckGameAreaSvrValidExip(int gameId, int areaId, const VantoChar* serverName);
VANTO_API bool Vanto_CheckGameAreaSvrModeValid(int gameId, int areaId, const VantoChar* serverName,
                                               int mode);
VANTO_API bool Vanto_CheckGameAreaSvrModeValidExip(int gameId, int areaId,
                                                   const VantoChar* serverName, int mode);
VANTO_API bool Vanto_CheckGameAreaSvrNodeValid(int gameId, int areaId, const VantoChar* serverName,
                                               int nodeId);
VANTO_API bool Vanto_CheckGameAreaSvrNodeModeValid(int gameId, int areaId,
                                                   const VantoChar* serverName, int nodeId,
                                                   int mode);
VANTO_API bool Vanto_CheckGameAreaSvrNodeModeValidExip(int gameId, int areaId,
                                                       const VantoChar* serverName, int nodeId,
                                                       int mode);

/* ------------------------------------------------------ Categories and lists */

/* The first-level categories, in the service's order (list convention). */
VANTO_API bool Vanto_GetGameCategoryDataList(GameCategoryData* items, unsigned* count);

/* The sub-categories of a first-level category; false when the category is unknown. */
VANTO_API bool Vanto_GetGameSubCategoryDataList(int categoryId, GameCategoryData* items,
                                                unsigned* count);

/* The games of a sub-category in the service's order; unknown games are skipped. */
VANTO_API bool Vanto_GetGameDataListFromSubCategoryID(int categoryId, int subCategoryId,
                                                      GameData* items, unsigned* count);

/* The user's own games, then the default game list, each game once. */
VANTO_API bool Vanto_GetGameListFromMyDefault(GameData* items, unsigned* count);

/*
 * The games found by the search stored under |searchKey| (Vanto_SearchGame), in the
 * service's order. At most ten keys are held: a new key beyond ten drops the smallest
 * key held (not the oldest). False when the key is not held.
 */
VANTO_API bool Vanto_GetGameListFromSearch(unsigned searchKey, GameData* items, unsigned* count);

#ifdef __cplusplus
}
#endif

#endif /* VANTO_KERNEL_CATALOGUE_H_ */
