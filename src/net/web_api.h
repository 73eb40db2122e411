// The conventions every web call shares: common headers, acceptance of an answer, the
// request shapes, downloads with a temporary file, and calls by endpoint.
#ifndef VANTO_NET_WEB_API_H_
#define VANTO_NET_WEB_API_H_

#include <json/json.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/endpoints.h"
#include "net/envelope.h"
#include "net/http_transport.h"

namespace vanto::net {

// |in|'s entries, then the common headers (overwriting entries of the same name).
void AddCommonHeaders(const HeaderMap& in, HeaderMap& out);

// An answer is accepted when the body parses (comments allowed) into a non-empty
// object or array.
bool AcceptAnswer(const std::string& body, Json::Value& out);

bool ApiGetJson(const std::string& url, Json::Value& out, const HeaderMap& headers,
                long timeout_seconds = 0);
bool ApiPostJson(const std::string& url, const std::string& body, Json::Value& out,
                 long timeout_seconds = 0);
// True when the answer body is not empty; the body is not parsed.
bool ApiPostRaw(const std::string& url, const std::string& body, std::string& out,
                const HeaderMap& headers, long timeout_seconds = 0);
bool ApiUploadJson(const std::string& url, const std::string& field, const std::string& file_path,
                   Json::Value& out, const HeaderMap& headers);
// GET into |path| with the common headers; true when the file exists afterwards and
// the status was 200.
bool ApiDownloadFile(const std::string& url, const std::string& path);

// Downloads |url| to |target| through "<target>.tmp": the target is replaced only by a
// complete download. Returns 0, or 0x10003 with the old target untouched.
int DownloadFileReplacing(const std::string& url, const std::string& target);

// A request object as a body: compact JSON on one line, ending in a line feed.
std::string RequestBody(const Json::Value& request);

using QueryParams = std::vector<std::pair<std::string, std::string>>;
// RFC 3986 percent-encoding of everything but the unreserved characters, so a value
// from outside can never add a parameter.
std::string PercentEncode(std::string_view value);
// "?k=v&k2=v2" with every key and value encoded; empty for no parameters.
std::string QueryString(const QueryParams& query);

// The base URL of |host_key| from a fresh host table (a configuration value for the
// alternate hosts outside the table); empty when unknown.
std::string HostUrl(const std::string& host_key);
// Host, path and query of |endpoint|.
std::string EndpointUrl(Endpoint endpoint, const QueryParams& query = {});

struct ApiResult {
  bool accepted = false;    // an answer came and parsed (always false for raw posts)
  Json::Value root;         // the accepted answer
  EnvelopeResult envelope;  // meaningful when accepted
  std::string raw;          // the body of a raw post
  bool ok() const { return accepted && envelope.success; }
};

// One call of a table endpoint with the common headers. |body| is the request object
// for POST endpoints (ignored for GET); |file_path| the file of an UPLOAD endpoint.
ApiResult CallEndpoint(Endpoint endpoint, const QueryParams& query = {},
                       const Json::Value& body = Json::Value(Json::objectValue),
                       const std::string& file_path = {}, const HeaderMap& extra_headers = {});
// The same against an explicit base URL (for endpoints tried on alternate hosts).
ApiResult CallEndpointAt(const std::string& base_url, Endpoint endpoint,
                         const QueryParams& query = {},
                         const Json::Value& body = Json::Value(Json::objectValue),
                         const std::string& file_path = {}, const HeaderMap& extra_headers = {});

// Start-up task: asks the game service for its time and sets the clock offset.
// Returns 0, or 0x10002 when the call failed.
int QueryServerTime();

// Files moved aside because they could not be deleted are removed at the next start.
void DeleteFilesMovedAside(const std::string& base_dir);

}  // namespace vanto::net

#endif  // VANTO_NET_WEB_API_H_
