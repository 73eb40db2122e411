// Helpers under /sim/ for testing the client's transport: echo, bare statuses, redirects,
// files and slow answers.
#include <charconv>
#include <chrono>
#include <optional>
#include <string>

#include "sim/endpoint.h"
#include "sim/simulator.h"

namespace vanto::sim {
namespace {

// Longest a /sim/slow call may be asked to wait.
constexpr long long kMaxSlowMs = 10 * 60 * 1000;

std::optional<long long> ParseInteger(const std::string& text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  // from_chars accepts a leading '-' but not '+' or spaces, and reports out-of-range values as an
  // error; "5x" stops early and fails the end check.
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

Reply BadRequest(const std::string& message) {
  Json::Value body(Json::objectValue);
  body["code"] = 400;
  body["msg"] = message;
  return Reply::Json(body, 400);
}

// The request as the simulator saw it, so a test can check what the client sent.
Reply Echo(const Call& call) {
  Json::Value seen = ToJson(call.request);
  // Dropping the simulator's own bookkeeping makes two identical requests echo identical bodies.
  seen.removeMember("sequence");
  seen.removeMember("received_ms");
  return Reply::Json(StandardEnvelope(seen));
}

Reply Status(const Call& call) {
  std::optional<long long> code = ParseInteger(call.tail);
  // The tail "418" gives {"status":418} with HTTP 418; "abc", "100" or "600" get a 400 instead.
  if (!code || *code < 200 || *code > 599) return BadRequest("status must be 200 to 599");
  int status = static_cast<int>(*code);
  // These two statuses never carry a body, so they get an empty reply.
  if (status == 204 || status == 304) return Reply::Empty(status);
  Json::Value body(Json::objectValue);
  body["status"] = status;
  return Reply::Json(body, status);
}

Reply Redirect(const Call& call) {
  if (!call.request.HasQuery("to")) return BadRequest("to= is required");
  // Without a status parameter the redirect uses 302; "status=301" is accepted, while "status=200"
  // is refused.
  int status = 302;
  if (call.request.HasQuery("status")) {
    std::optional<long long> code = ParseInteger(call.request.Query("status"));
    if (!code || *code < 300 || *code > 399) return BadRequest("status must be 3xx");
    status = static_cast<int>(*code);
  }
  // The Location header gets the to value unchanged.
  return Reply::Redirect(call.request.Query("to"), status);
}

Reply File(const Call& call) {
  std::optional<std::string> bytes = call.sim.GetFile(call.tail);
  if (!bytes) {
    Json::Value body(Json::objectValue);
    body["code"] = 404;
    body["msg"] = "no such file";
    return Reply::Json(body, 404);
  }
  return Reply::Bytes(std::move(*bytes));
}

Reply Slow(const Call& call) {
  std::optional<long long> ms = ParseInteger(call.request.Query("ms"));
  // kMaxSlowMs is ten minutes, which is 600000 ms, the bound in the message; a negative or
  // unparsable value is refused.
  if (!ms || *ms < 0 || *ms > kMaxSlowMs) return BadRequest("ms must be 0 to 600000");
  // When SleepUnlessStopping returns false, the handler answers with an empty 503 instead of the
  // data.
  if (!call.sim.SleepUnlessStopping(std::chrono::milliseconds(*ms))) {
    return Reply::Empty(503);
  }
  Json::Value data(Json::objectValue);
  data["ms"] = Json::Int64(*ms);
  return Reply::Json(StandardEnvelope(data));
}

}  // namespace

// The "*" routes hand the rest of the path to the handler as call.tail; status, redirect and file
// use kNone because their replies are not envelopes.
std::vector<Endpoint> HelperEndpoints() {
  return {
      {"GET", "/sim/echo", Envelope::kStandard, Echo},
      {"POST", "/sim/echo", Envelope::kStandard, Echo},
      {"GET", "/sim/status/*", Envelope::kNone, Status},
      {"POST", "/sim/status/*", Envelope::kNone, Status},
      {"GET", "/sim/redirect", Envelope::kNone, Redirect},
      {"POST", "/sim/redirect", Envelope::kNone, Redirect},
      {"GET", "/sim/file/*", Envelope::kNone, File},
      {"GET", "/sim/slow", Envelope::kStandard, Slow},
      {"POST", "/sim/slow", Envelope::kStandard, Slow},
  };
}

}  // namespace vanto::sim
