// The answer envelopes of the web services and the one decision that reads them.
#ifndef VANTO_NET_ENVELOPE_H_
#define VANTO_NET_ENVELOPE_H_

#include <json/json.h>

#include <string>

namespace vanto::net {

enum class EnvelopeRule {
  kStandard,          // code 100..399 and success true; errmsg / info; data
  kGateway,           // code 100..399; errmsg / msg / info (1023 characters); data
  kNode,              // code == 1; msg; result
  kCode200,           // code == 200; no text; the root
  kNetbarInfo,        // success true; info; data
  kNetbarMonthHeart,  // code == 200; msg; the root
  kOwnRule,           // the caller examines the root itself; payload is the root
  kNotExamined,       // the answer is ignored
};

struct EnvelopeResult {
  bool success = false;
  std::string message;  // UTF-8
  Json::Value payload;  // data, result or the root, as the rule says
};

// Decides an accepted answer (a non-empty object or array) by |rule|.
EnvelopeResult ExamineEnvelope(EnvelopeRule rule, const Json::Value& root);

// The message text a standard-rule failure shows when the answer carries none.
inline constexpr const char* kUnknownApiError = "未知的接口错误";

}  // namespace vanto::net

#endif  // VANTO_NET_ENVELOPE_H_
