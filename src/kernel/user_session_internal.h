// Pieces shared by the user session's source files.
#ifndef VANTO_KERNEL_USER_SESSION_INTERNAL_H_
#define VANTO_KERNEL_USER_SESSION_INTERNAL_H_

#include <string>

#include "net/web_api.h"

namespace vanto::user_session {

inline constexpr const char* kLogSource = "kernel/User.cpp";
// The level of the start lines of the sign-ins: below the configured level 1, so they
// are written only when the log is turned up.
inline constexpr int kLogTrace = 0;
// The text a failed call is logged and reported with.
inline constexpr const char* kCallFailed = "接口调用失败";

// The service's message of a failed call (empty when no answer came).
std::string MessageOf(const net::ApiResult& result);

// Reports a sign-in's outcome to the analytics service.
void ReportLoginOutcome(bool success, int code, const std::string& login_type,
                        const std::string& user_id, const std::string& account);
// Reports a sign-in the user asked for.
void ReportLoginClick(const std::string& login_type);

}  // namespace vanto::user_session

#endif  // VANTO_KERNEL_USER_SESSION_INTERNAL_H_
