// Result codes the kernel reports through callbacks and events; 0 is success.
#ifndef VANTO_COMMON_RESULT_CODES_H_
#define VANTO_COMMON_RESULT_CODES_H_

namespace vanto {

inline constexpr int kResultOk = 0;
// "启动任务失败": a request could not be queued, or its task ended without a result.
inline constexpr int kResultStartTaskFailed = 0x10001;

}  // namespace vanto

#endif  // VANTO_COMMON_RESULT_CODES_H_
