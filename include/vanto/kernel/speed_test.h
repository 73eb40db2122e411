/* Speed tests of relay nodes. Part of vanto/vanto_kernel.h; include that header. */
#ifndef VANTO_KERNEL_SPEED_TEST_H_
#define VANTO_KERNEL_SPEED_TEST_H_

#ifndef VANTO_KERNEL_H_
#error "include vanto/vanto_kernel.h instead"
#endif

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * When the user opens the node list of a game server, the UI starts a test series for
 * that server (download its node list first, see nodes.h). The kernel arranges the
 * server's nodes in the order they are tested, tests them in batches of at most 10 on
 * a thread of its own and folds the results into the nodes, which the UI reads as it
 * always does (Vanto_GetNodeData, Vanto_GetGameNodeDataListFromFilterBatch), while the
 * batch is running too. Each batch:
 *  1. asks the speed-test service for its own figures of the path between each relay
 *     machine of the server's area and the game (once per series; again on a later
 *     batch if that failed), stored per node and game server: the service's delay and
 *     loss that NodeData adds up;
 *  2. probes the batch's nodes with small UDP echoes, for two seconds at most;
 *  3. folds each node's delay, loss (percent) and jitter of that run into the node.
 *
 * The series. One series is running at a time: the node list the user has open.
 * Vanto_StartTestSpeedBatch returns its number (1 and up) and tests its first batch;
 * Vanto_NextTestSpeedBatch and Vanto_MoreTestSpeedBatch test the following nodes;
 * Vanto_StopTestSpeedBatch ends it. Starting another series ends the one before it.
 * The number of a series that ended (stopped, replaced, or ended by Vanto_UnInit) is
 * refused: the request returns false and its callback gets 0x10001 at once, as a
 * request that could not be queued (convention 5). Batches of a series are tested one
 * after the other, in the order they were asked for.
 *
 * The list and its pages. The nodes are arranged as the options of the batch lists
 * arrange them (nodes.h; VANTO_TEST_SPEED_COLLECTED_FIRST: the server's collected nodes
 * first, in the order collected; VANTO_TEST_SPEED_USED_FIRST: then its recently used
 * nodes, newest first), then every other node by group, load and address (the order
 * before any measurement; overloaded nodes last). The start tests the first 10 nodes.
 * Next and More take the next nodes whose display name contains the filter text (ASCII
 * letters compared without case, null or empty matching every node; the same rule as
 * the node lists), at most 10: Next makes them the page, More adds them to the page.
 * A filter text other than the one the series used last (again ASCII letters compared
 * without case) starts over from the top of the list with an empty page; so 25 nodes
 * matching a new filter come as batches of 10, 10 and 5 from three Next calls. The
 * start's batch counts as filtered with "".
 *
 * Events (Vanto_RegisterMsg; event id, parameter), raised on the test thread in this
 * order for each batch:
 *   200  series   VANTO_EVENT_SPEED_TEST_BATCH_STARTED: the batch begins
 *   201  node id  VANTO_EVENT_SPEED_TEST_NODE_TESTING: one per node of the batch, in
 *                 list order (show it as being tested)
 *   202  series   VANTO_EVENT_SPEED_TEST_SERVICE_UPDATED: the service's figures were
 *                 stored; the delay and loss of every node of the server may have changed
 *   203  node id  VANTO_EVENT_SPEED_TEST_NODE_MEASURED: one per node whose results were
 *                 folded in; read it again with Vanto_GetNodeData or
 *                 Vanto_GetTestSpeedData_V2
 *   204  series   VANTO_EVENT_SPEED_TEST_BATCH_FINISHED: the batch ended (tested or
 *                 stopped); its callback follows
 * Event 202 is left out when the service could not be asked or was asked by an earlier
 * batch; events 203 are left out for a batch stopped before its probes ended. A batch
 * stopped before it began raises no event at all; otherwise 200 and 204 come in pairs.
 * Nodes the service or the probes could not measure keep their earlier figures.
 *
 * The callbacks of Start, Next and More get the batch's VantoTestSpeedBatchResult as
 * their data pointer (valid only during the call) once the batch has ended, with code:
 *   0        the batch was tested (state VANTO_TEST_SPEED_TESTED)
 *   65537    0x10001 the batch was stopped before it was tested to the end (state
 *            VANTO_TEST_SPEED_STOPPED; the figures already folded stay); or, with a
 *            null data pointer on the caller's thread, the request was refused
 *   65576    0x10028 "获取不到节点列表数据": with a null data pointer on the caller's
 *            thread, nothing to test: the server has no nodes of that kind (Start), or
 *            no further node matches the filter (Next, More)
 *
 * The test ports are those of the "test_speed_ports" array of the local configuration
 * file config/config.json (the name the configuration gives), 8000 when it names none;
 * its "fast_udp_ping" true sends one probe per node instead of up to ten.
 *
 * Every finished batch with at least one answering node adds an entry to the test
 * history, speed/test_speed_result.json under the base directory (the latest 100).
 */

/* Vanto_StartTestSpeedBatch's |options| (may be combined; other bits must be 0). */
#define VANTO_TEST_SPEED_COLLECTED_FIRST 0x1 /* the server's collected nodes are tested first */
#define VANTO_TEST_SPEED_USED_FIRST 0x2      /* then its recently used nodes */
#define VANTO_TEST_SPEED_FAST 0x4            /* one probe per node, as "fast_udp_ping" does */

/* Nodes a batch tests at most. */
#define VANTO_TEST_SPEED_BATCH_SIZE 10

/* VantoTestSpeedBatchResult.state */
#define VANTO_TEST_SPEED_TESTED 0
#define VANTO_TEST_SPEED_STOPPED 1

/* Events of a batch (see above). */
#define VANTO_EVENT_SPEED_TEST_BATCH_STARTED 200
#define VANTO_EVENT_SPEED_TEST_NODE_TESTING 201
#define VANTO_EVENT_SPEED_TEST_SERVICE_UPDATED 202
#define VANTO_EVENT_SPEED_TEST_NODE_MEASURED 203
#define VANTO_EVENT_SPEED_TEST_BATCH_FINISHED 204

/* VantoTestSpeedHeader.flags */
#define VANTO_TEST_SPEED_SERVICE_MEASURED 0x1 /* the service's figures for the server are held */
#define VANTO_TEST_SPEED_CLIENT_MEASURED 0x2  /* the node has client samples */

#pragma pack(push, 1)

/* One ended batch, the data of the callbacks of Start, Next and More (76 bytes). */
typedef struct VantoTestSpeedBatchResult {
  int32_t series;       /* offset 0 */
  uint32_t batchIndex;  /* 0 for the start's batch, then 1, 2 ... per batch with nodes;
                           offset 4 */
  uint32_t state;       /* VANTO_TEST_SPEED_TESTED or _STOPPED; offset 8 */
  uint32_t nodeCount;   /* nodes of the batch (1 to 10); offset 12 */
  uint32_t nodeIds[VANTO_TEST_SPEED_BATCH_SIZE]; /* in list order; offset 16 */
  uint32_t measured;    /* nodes whose results were folded in; offset 56 */
  uint32_t answered;    /* of those, nodes that answered at least one probe; offset 60 */
  uint32_t pageCount;   /* nodes on the page with this batch (More adds up); offset 64 */
  uint32_t remaining;   /* nodes after this batch that match the filter (0: the last
                           batch); offset 68 */
  int32_t serviceCode;  /* the service's figures: 0 stored (by this batch or an earlier
                           one of the series), 65553 (0x10011) its request failed, -1 not
                           asked (stopped before); offset 72 */
} VantoTestSpeedBatchResult;

/*
 * The test data of one node for one game server (56 bytes). Delays are milliseconds,
 * losses percent; the client's figures are those of the node's latest test (the run's
 * own figures) or, between tests, derived from its samples.
 */
typedef struct VantoTestSpeedHeader {
  uint32_t nodeId;       /* offset 0 */
  uint32_t flags;        /* VANTO_TEST_SPEED_SERVICE_MEASURED | _CLIENT_MEASURED; offset 4 */
  uint32_t delay;        /* serviceDelay + clientDelay, as NodeData.delay; offset 8 */
  uint32_t loss;         /* serviceLoss + clientLoss, as NodeData.loss; offset 12 */
  uint32_t clientDelay;  /* 9999 when the latest run got no answer; offset 16 */
  uint32_t clientLoss;   /* offset 20 */
  uint32_t clientJitter; /* offset 24 */
  uint32_t serviceDelay; /* the service's delay for the server, 500 until measured; offset 28 */
  uint32_t serviceLoss;  /* offset 32 */
  uint32_t sampleCount;  /* samples held (at most 300); offset 36 */
  uint32_t lostCount;    /* of those, lost ones; offset 40 */
  uint32_t minSample;    /* smallest answered sample, 0 when none; offset 44 */
  uint32_t maxSample;    /* largest answered sample, 0 when none; offset 48 */
  uint32_t testTime;     /* seconds since 1970 of the node's latest test by a series, 0
                            when never; offset 52 */
} VantoTestSpeedHeader;

#pragma pack(pop)

VANTO_LAYOUT_ASSERT(sizeof(VantoTestSpeedBatchResult) == 76,
                    "VantoTestSpeedBatchResult is 76 bytes");
VANTO_LAYOUT_ASSERT(offsetof(VantoTestSpeedBatchResult, nodeCount) == 12, "nodeCount at 12");
VANTO_LAYOUT_ASSERT(offsetof(VantoTestSpeedBatchResult, nodeIds) == 16, "nodeIds at 16");
VANTO_LAYOUT_ASSERT(offsetof(VantoTestSpeedBatchResult, measured) == 56, "measured at 56");
VANTO_LAYOUT_ASSERT(offsetof(VantoTestSpeedBatchResult, pageCount) == 64, "pageCount at 64");
VANTO_LAYOUT_ASSERT(offsetof(VantoTestSpeedBatchResult, serviceCode) == 72, "serviceCode at 72");
VANTO_LAYOUT_ASSERT(sizeof(VantoTestSpeedHeader) == 56, "VantoTestSpeedHeader is 56 bytes");
VANTO_LAYOUT_ASSERT(offsetof(VantoTestSpeedHeader, delay) == 8, "delay at 8");
VANTO_LAYOUT_ASSERT(offsetof(VantoTestSpeedHeader, serviceDelay) == 28, "serviceDelay at 28");
VANTO_LAYOUT_ASSERT(offsetof(VantoTestSpeedHeader, sampleCount) == 36, "sampleCount at 36");
VANTO_LAYOUT_ASSERT(offsetof(VantoTestSpeedHeader, testTime) == 52, "testTime at 52");

/*
 * Starts a test series over the server's normal nodes (Exip: its exclusive-IP nodes),
 * ending the series before it, and tests its first batch. |options|: the VANTO_TEST_-
 * SPEED_* flags above. Returns the series number (1 and up); the callback follows
 * when the first batch has ended (see above). Returns 0 when no series started; the
 * callback has then been called once already, on the caller's thread, with a null data
 * pointer and 0x10028 (the server is not in the catalogue or has no nodes of that
 * kind) or 0x10001 (before Vanto_Init, or the test thread could not start).
 */
VANTO_API int Vanto_StartTestSpeedBatch(const void* context, int gameId, int areaId,
                                        const VantoChar* serverName, unsigned options,
                                        AsyncCallback callback);
VANTO_API int Vanto_StartTestSpeedBatchExip(const void* context, int gameId, int areaId,
                                            const VantoChar* serverName, unsigned options,
                                            AsyncCallback callback);

/*
 * Tests the next batch of series |series|, which becomes the page (Next) or is added to
 * the page (More): the next at most 10 nodes matching |filterText| (see above).
 * Convention 5: true when the batch was queued, its callback follows when it has ended;
 * false when the number is refused (0x10001) or no further node matches (0x10028), the
 * callback having been called on the caller's thread with a null data pointer.
 */
VANTO_API bool Vanto_NextTestSpeedBatch(const void* context, int series,
                                        const VantoChar* filterText, AsyncCallback callback);
VANTO_API bool Vanto_MoreTestSpeedBatch(const void* context, int series,
                                        const VantoChar* filterText, AsyncCallback callback);

/*
 * Stops series |series|: its number is refused from now on, its batches still waiting
 * end as stopped, and the one being tested ends as stopped at its next step (a probe
 * run under way finishes its two seconds first; its results are not folded in). True
 * when the series was running: the callback follows (code 0, null data) after the
 * callbacks and events of all its batches. False when the number is refused: the
 * callback has been called on the caller's thread with 0x10001.
 */
VANTO_API bool Vanto_StopTestSpeedBatch(const void* context, int series, AsyncCallback callback);

/*
 * The test data of a node for the game server named (the figures of the service are
 * those for that server; the server need not list the node): the header, and the
 * node's samples, newest first: the delay of each test run (or of each probe folded in
 * by an acceleration), a lost one as 1000.
 *
 * False with nothing written when |header| or |count| is null or the node is not
 * stored. Otherwise the header is written and the result is true, with or without
 * samples: a null |samples| stores the number of samples in *count; otherwise at most
 * *count samples are written (the newest) and *count receives the number written.
 */
VANTO_API bool Vanto_GetTestSpeedData_V2(int gameId, int areaId, const VantoChar* serverName,
                                         int nodeId, VantoTestSpeedHeader* header,
                                         uint32_t* samples, unsigned* count);

#ifdef __cplusplus
}
#endif

#endif /* VANTO_KERNEL_SPEED_TEST_H_ */
