// Result codes of sign-in, the session, the heartbeat and the reports (texts in the
// result-code table).
#ifndef VANTO_KERNEL_SESSION_CODES_H_
#define VANTO_KERNEL_SESSION_CODES_H_

#include "common/result_codes.h"

namespace vanto {

// "调用查询网吧数据接口失败"
inline constexpr int kResultNetbarInfoCallFailed = kKernelCodeBase + 0x12;
// "调用网吧登录接口失败"
inline constexpr int kResultNetbarLoginCallFailed = kKernelCodeBase + 0x13;
// "调用网吧登出接口失败"
inline constexpr int kResultNetbarLogoutCallFailed = kKernelCodeBase + 0x14;
// "调用账号登录接口失败"
inline constexpr int kResultAccountLoginCallFailed = kKernelCodeBase + 0x15;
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
// "网吧认证失败"
inline constexpr int kResultNetbarAuthFailed = kKernelCodeBase + 0x48;
// "更改用户状态失败"
inline constexpr int kResultChangeUserTimeFailed = kKernelCodeBase + 0x4B;

}  // namespace vanto

#endif  // VANTO_KERNEL_SESSION_CODES_H_
