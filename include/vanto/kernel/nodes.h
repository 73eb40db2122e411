/* Relay nodes and the node cache. Part of vanto/vanto_kernel.h; include that header. */
#ifndef VANTO_KERNEL_NODES_H_
#define VANTO_KERNEL_NODES_H_

#ifndef VANTO_KERNEL_H_
#error "include vanto/vanto_kernel.h instead"
#endif

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A node is a relay server the acceleration can route a game's traffic through. For
 * each game server the kernel downloads two node lists: the normal nodes (any signed-in
 * user) and the exclusive-IP nodes (users holding an exclusive-IP entitlement; their ids
 * start at 1000000, see Vanto_IsExipGameNode). A download also refreshes the game's
 * areas and servers: which are offered for each kind of acceleration, the all-servers
 * marker and the server's test address (Vanto_GetGameAreaServerRealData), and the ids
 * of its nodes (Vanto_GetGameAreaServerRealInfo).
 *
 * Common rules of this family:
 *  - The game server is named as in the catalogue: game id, area id and server name, a
 *    null or empty name standing for the first server of the area (the area itself
 *    when it has no servers). The server must be in the catalogue (download the game's
 *    detail first).
 *  - Every node is stored once, by id, for the life of the process: its name, address
 *    and group are those of the first list that named it.
 *  - Measurements: the service reports, per node and game server, a delay and a loss
 *    (a delay of 500 and a loss of 0 stand in until it has); the speed tests add the
 *    client's own figures. NodeData.delay and .loss are the sums of both.
 *  - A null record pointer gives false with nothing written; lists follow convention 4.
 *
 * Result codes of the downloads (texts through Vanto_GetMsgCodeString):
 *   0        success
 *   65537    0x10001 the request could not be queued (see convention 5)
 *   65549    0x1000D "调用游戏区服节点信息接口失败" (normal nodes)
 *   65550    0x1000E "调用游戏独享信息接口失败" (exclusive-IP nodes)
 */

#pragma pack(push, 1)
/* A node as offered for a game server (528 bytes, packed). */
typedef struct NodeData {
  uint32_t id;         /* offset 0 */
  VantoChar name[256]; /* display name; offset 4 */
  uint32_t delay;      /* ms: the service's delay for the server + the client's; offset 516 */
  uint32_t loss;       /* the service's loss for the server + the client's; offset 520 */
  uint32_t num;        /* the service's load figure of the node; offset 524 */
} NodeData;

/* A used or collected node (1044 bytes, packed). */
typedef struct CachedNodeData {
  int32_t gameId;            /* offset 0 */
  int32_t areaId;            /* offset 4 */
  VantoChar serverName[256]; /* offset 8 */
  int32_t nodeId;            /* offset 520 */
  VantoChar nodeName[256];   /* the node's current name while the server lists it, else
                                the name it had when it was stored; offset 524 */
  uint64_t saveTime;         /* seconds since 1970 when it was stored; offset 1036 */
} CachedNodeData;
#pragma pack(pop)

VANTO_LAYOUT_ASSERT(sizeof(NodeData) == 528, "NodeData is 528 bytes");
VANTO_LAYOUT_ASSERT(offsetof(NodeData, name) == 4, "NodeData name at 4");
VANTO_LAYOUT_ASSERT(offsetof(NodeData, delay) == 516, "NodeData delay at 516");
VANTO_LAYOUT_ASSERT(offsetof(NodeData, num) == 524, "NodeData num at 524");
VANTO_LAYOUT_ASSERT(sizeof(CachedNodeData) == 1044, "CachedNodeData is 1044 bytes");
VANTO_LAYOUT_ASSERT(offsetof(CachedNodeData, serverName) == 8, "CachedNodeData serverName at 8");
VANTO_LAYOUT_ASSERT(offsetof(CachedNodeData, nodeId) == 520, "CachedNodeData nodeId at 520");
VANTO_LAYOUT_ASSERT(offsetof(CachedNodeData, nodeName) == 524, "CachedNodeData nodeName at 524");
VANTO_LAYOUT_ASSERT(offsetof(CachedNodeData, saveTime) == 1036, "CachedNodeData saveTime at 1036");

/* ------------------------------------------------------------ Node lists */

/*
 * Downloads the normal node list of the game server (asynchronous, convention 5; the
 * data pointer is null). When the service cannot be reached or answers failure, the
 * list kept on disk from the last download of that server is used, so the request can
 * succeed offline. Code 0, or 0x1000D when the server is not in the catalogue or no
 * list was available (nothing changes then).
 */
VANTO_API bool Vanto_DownloadNodeDataFromGameServer(const void* context, int gameId, int areaId,
                                                    const VantoChar* serverName,
                                                    AsyncCallback callback);
/* The same for the exclusive-IP node list. Code 0 or 0x1000E. */
VANTO_API bool Vanto_DownloadNodeDataFromGameServerExip(const void* context, int gameId, int areaId,
                                                        const VantoChar* serverName,
                                                        AsyncCallback callback);

/*
 * True when the server's normal (Exip: exclusive-IP) node list has been downloaded:
 * the server lists at least one node of that kind and it is stored.
 */
VANTO_API bool Vanto_IsExistGameServerNodeData(int gameId, int areaId, const VantoChar* serverName);
VANTO_API bool Vanto_IsExistGameServerNodeDataExip(int gameId, int areaId,
                                                   const VantoChar* serverName);

/*
 * One node, with its figures for the game server named (see the common rules; the
 * server need not list the node). False when the node id is not stored.
 */
VANTO_API bool Vanto_GetNodeData(int gameId, int areaId, const VantoChar* serverName, int nodeId,
                                 NodeData* data);

/* Vanto_GetGameNodeDataListFromFilterBatch's |options| (may be combined). */
#define VANTO_NODE_BATCH_COLLECTED_FIRST 0x1 /* the server's collected nodes lead */
#define VANTO_NODE_BATCH_USED_FIRST 0x2      /* then its recently used nodes */
/* The page size used when |batchSize| is 0. */
#define VANTO_NODE_BATCH_SIZE 10

/*
 * One page of the server's normal (Exip: exclusive-IP) nodes, best first.
 *
 * The list paged through is made of the server's nodes whose display name contains
 * |filterText| (ASCII letters compared without case; null or empty: every node):
 *  1. with VANTO_NODE_BATCH_COLLECTED_FIRST, the collected nodes of this server
 *     (Vanto_GetGameCollectNodeDataList) in the order they were collected;
 *  2. with VANTO_NODE_BATCH_USED_FIRST, the nodes recently used on this server
 *     (Vanto_GetGameUsedNodeDataList), newest first;
 *  3. every other node, best first: by group, then load, loss, delay, jitter, and the
 *     address text; a node whose delay reaches 1000 ms, whose loss reaches 100 or whose
 *     load reaches 1000 comes after all others.
 * Each node appears once, and only while the server lists it. Page |batchIndex| (0 for
 * the first) holds the items [batchIndex * batchSize, (batchIndex + 1) * batchSize) of
 * that list, |batchSize| 0 meaning VANTO_NODE_BATCH_SIZE: 25 matching nodes in pages of
 * 10 give pages of 10, 10 and 5, and an empty page 3.
 *
 * List convention: with a null |items| *count receives the number of nodes on the page;
 * otherwise at most *count of them are written. False when the page is empty or the
 * server is not in the catalogue.
 */
VANTO_API bool Vanto_GetGameNodeDataListFromFilterBatch(
    int gameId, int areaId, const VantoChar* serverName, const VantoChar* filterText,
    unsigned options, unsigned batchIndex, unsigned batchSize, NodeData* items, unsigned* count);
VANTO_API bool Vanto_GetGameNodeDataListFromFilterBatchExip(
    int gameId, int areaId, const VantoChar* serverName, const VantoChar* filterText,
    unsigned options, unsigned batchIndex, unsigned batchSize, NodeData* items, unsigned* count);

/* ------------------------------------------------------------ Node cache */

/*
 * The kernel remembers across runs the nodes the user accelerated through (the five
 * most recent per game) and the nodes the user collected as favourites (per game
 * server). Both are kept in speed/node_cache.json under the base directory, saved after
 * every change. A game or server with nothing stored gives false with *count untouched.
 */

/* The game's recently used nodes, newest first, of every kind (list convention). */
VANTO_API bool Vanto_GetGameUsedNodeDataList(int gameId, CachedNodeData* items, unsigned* count);

/*
 * Collects a node of the server. True when the server lists the node (its node list
 * was downloaded) and it was added; false when it is not listed, or is collected for
 * that server already.
 */
VANTO_API bool Vanto_AddGameCollectNodeData(int gameId, int areaId, const VantoChar* serverName,
                                            int nodeId);

/* Removes a collected node of the server; false when it was not collected there. */
VANTO_API bool Vanto_RemoveGameCollectNodeData(int gameId, int areaId, const VantoChar* serverName,
                                               int nodeId);

/* The server's collected nodes in the order they were added (list convention). */
VANTO_API bool Vanto_GetGameCollectNodeDataList(int gameId, int areaId, const VantoChar* serverName,
                                                CachedNodeData* items, unsigned* count);

#ifdef __cplusplus
}
#endif

#endif /* VANTO_KERNEL_NODES_H_ */
