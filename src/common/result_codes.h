// Result codes the kernel reports through callbacks and events; 0 is success.
#ifndef VANTO_COMMON_RESULT_CODES_H_
#define VANTO_COMMON_RESULT_CODES_H_

namespace vanto {

inline constexpr int kResultOk = 0;
// Kernel codes are kKernelCodeBase + n (n = 1 .. 102); engine statuses passed on by the
// acceleration flow are kEngineCodeBase + the engine's status number.
inline constexpr int kKernelCodeBase = 0x10000;
inline constexpr int kEngineCodeBase = 0x20000;
// "启动任务失败": a request could not be queued, or its task ended without a result.
inline constexpr int kResultStartTaskFailed = kKernelCodeBase + 1;
// "调用上报接口失败"
inline constexpr int kResultReportFailed = kKernelCodeBase + 2;
// "调用下载接口失败"
inline constexpr int kResultDownloadFailed = kKernelCodeBase + 3;
// "调用全部游戏列表接口失败"
inline constexpr int kResultGameListFailed = kKernelCodeBase + 0xA;
// "调用默认游戏列表接口失败"
inline constexpr int kResultDefaultGameListFailed = kKernelCodeBase + 0xB;
// "调用游戏详情接口失败"
inline constexpr int kResultGameDetailFailed = kKernelCodeBase + 0xC;
// "调用游戏区服节点信息接口失败"
inline constexpr int kResultNodeListFailed = kKernelCodeBase + 0xD;
// "调用游戏独享信息接口失败"
inline constexpr int kResultExclusiveNodeListFailed = kKernelCodeBase + 0xE;
// "调用搜索游戏接口失败"
inline constexpr int kResultSearchGameFailed = kKernelCodeBase + 0x10;
// "获取不到节点列表数据": a server without nodes, nothing to test.
inline constexpr int kResultNoNodeData = kKernelCodeBase + 0x28;

}  // namespace vanto

#endif  // VANTO_COMMON_RESULT_CODES_H_
