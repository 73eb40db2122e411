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
// "调用获取C段测速信息接口失败"
inline constexpr int kResultSpeedIpFailed = kKernelCodeBase + 0x11;
// "调用查询网吧数据接口失败"
inline constexpr int kResultNetbarInfoCallFailed = kKernelCodeBase + 0x12;
// "调用网吧登录接口失败"
inline constexpr int kResultNetbarLoginCallFailed = kKernelCodeBase + 0x13;
// "调用网吧登出接口失败"
inline constexpr int kResultNetbarLogoutCallFailed = kKernelCodeBase + 0x14;
// "调用账号登录接口失败"
inline constexpr int kResultAccountLoginCallFailed = kKernelCodeBase + 0x15;
// "调用使用兑换码接口失败"
inline constexpr int kResultRedeemCallFailed = kKernelCodeBase + 0x16;
// "调用添加游戏接口失败"
inline constexpr int kResultAddGameFailed = kKernelCodeBase + 0x17;
// "调用删除游戏接口失败"
inline constexpr int kResultRemoveGameFailed = kKernelCodeBase + 0x18;
// "兑换码格式错误"
inline constexpr int kResultRedeemCodeInvalid = kKernelCodeBase + 0x19;
// "网吧密钥格式错误"
inline constexpr int kResultNetbarKeyFormat = kKernelCodeBase + 0x1A;
// "网吧状态错误"
inline constexpr int kResultNetbarState = kKernelCodeBase + 0x1B;
// "查询网吧数据错误"
inline constexpr int kResultNetbarInfoError = kKernelCodeBase + 0x1C;
// "网吧登录失败"
inline constexpr int kResultNetbarLoginFailed = kKernelCodeBase + 0x1D;
// "用户账号格式错误"
inline constexpr int kResultAccountFormat = kKernelCodeBase + 0x1E;
// "用户登录信息失效"
inline constexpr int kResultLoginInvalid = kKernelCodeBase + 0x1F;
// "获取不到网吧数据"
inline constexpr int kResultNoNetbarData = kKernelCodeBase + 0x22;
// "获取不到服数据": the single-node query for a server the catalogue does not know.
inline constexpr int kResultServerDataMissing = kKernelCodeBase + 0x26;
// "获取不到节点列表数据": a server without nodes, nothing to test.
inline constexpr int kResultNoNodeData = kKernelCodeBase + 0x28;
// "获取手机验证码失败"
inline constexpr int kResultPhoneCodeFailed = kKernelCodeBase + 0x38;
// "执行手机登录失败"
inline constexpr int kResultPhoneLoginFailed = kKernelCodeBase + 0x39;
// "执行手机绑定失败"
inline constexpr int kResultPhoneBindFailed = kKernelCodeBase + 0x3A;
// "实名认证失败"
inline constexpr int kResultRealNameFailed = kKernelCodeBase + 0x40;
// "刷新Token失败"
inline constexpr int kResultRefreshTokenFailed = kKernelCodeBase + 0x41;
// "获取独享IP信息失败"
inline constexpr int kResultExipInfoFailed = kKernelCodeBase + 0x42;
// "获取单游戏年卡信息失败"
inline constexpr int kResultGameSingleFailed = kKernelCodeBase + 0x43;
// "网吧认证失败"
inline constexpr int kResultNetbarAuthFailed = kKernelCodeBase + 0x48;
// "更改用户状态失败"
inline constexpr int kResultChangeUserTimeFailed = kKernelCodeBase + 0x4B;
// "查询优惠券信息失败"
inline constexpr int kResultCouponFailed = kKernelCodeBase + 0x54;

}  // namespace vanto

#endif  // VANTO_COMMON_RESULT_CODES_H_
