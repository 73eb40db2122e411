/*
 * Builds the client's HTTP API calls and the file handling that downloads need. Each request gets
 * a fixed Content-Type, and most also get the common headers: session token, client identity,
 * region and a time code. CallEndpointAt looks up an endpoint's method, path, timeout and envelope
 * rule, joins base URL, path and a percent-encoded query, and sends through one of four helpers; a
 * parsed JSON answer then has its envelope examined. A download lands in a .tmp file that is
 * renamed over the target. A file that cannot be deleted is renamed aside and listed, and
 * DeleteFilesMovedAside removes the listed files at the next start.
 */
#include "net/web_api.h"

#include <strings.h>

#include <cstdio>
#include <fstream>

#include "common/app_paths.h"
#include "common/client_info.h"
#include "common/debug_log.h"
#include "common/file_util.h"
#include "common/json_file.h"
#include "common/open_sdk_config.h"
#include "common/result_codes.h"
#include "common/text.h"
#include "net/session.h"
#include "platform/platform.h"

namespace vanto::net {
namespace {

constexpr const char* kLogSource = "net/WebApi.cpp";
constexpr const char* kJsonContentTypeGet = "application/json; charset=UTF-8";
constexpr const char* kJsonContentTypePost = "application/json; charset=utf-8";
// Where files moved aside are listed until the next start deletes them.
constexpr const char* kMovedAsideList = "temp/moved_aside.txt";

// Erases every header whose name matches Content-Type ignoring case, so no copy with different
// case stays beside the one set below.
void SetContentType(HeaderMap& headers, const char* value) {
  for (auto it = headers.begin(); it != headers.end();) {
    if (strcasecmp(it->first.c_str(), "Content-Type") == 0) {
      it = headers.erase(it);
    } else {
      ++it;
    }
  }
  headers["Content-Type"] = value;
}

// Renames |path| in its folder to <stem>XXXX.old and lists it for deletion at the next
// start (this platform's "delete at restart").
void MoveAside(const std::string& path) {
  // The file name is taken as path minus the folder prefix, and the extension is dropped unless
  // the name starts with the dot: data.json in folder F becomes F + "data" + four hex digits +
  // ".old".
  const std::string folder = DirectoryOf(path);
  std::string stem = path.substr(folder.size());
  const std::string::size_type dot = stem.find_last_of('.');
  if (dot != std::string::npos && dot != 0) stem = stem.substr(0, dot);
  // Up to 1000 random 16-bit suffixes are tried for a free name; a failed rename gives up without
  // listing, and if every try hits an existing name the file stays where it is.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X",
                  static_cast<unsigned>(platform::Random64() & 0xFFFF));
    const std::string aside = folder + stem + digits + ".old";
    if (FileExists(aside)) continue;
    if (std::rename(path.c_str(), aside.c_str()) != 0) return;
    // The name is appended to the list only after the rename has succeeded.
    std::ofstream(AppPaths::Get().Under(kMovedAsideList), std::ios::app) << aside << '\n';
    return;
  }
}

void DeleteOrMoveAside(const std::string& path) {
  // The existence check decides, not the result of remove, so a file that could not be deleted is
  // moved aside instead.
  std::remove(path.c_str());
  if (FileExists(path)) MoveAside(path);
}

}  // namespace

void AddCommonHeaders(const HeaderMap& in, HeaderMap& out) {
  // out starts as a copy of in, and the common headers then overwrite any keys of the same name
  // that came from in.
  out = in;
  ClientInfo& client = ClientInfo::Get();
  Session& session = Session::Get();
  out["token"] = session.Token();
  out["guid"] = Utf16ToUtf8(client.InstallationId());
  out["ct"] = std::to_string(client.Type());
  out["af"] = std::to_string(client.AdditionField());
  out["cv"] = Utf16ToUtf8(client.ClientVersion());
  out["cn"] = Utf16ToUtf8(client.ChannelNumber());
  out["vid_hash"] = Utf16ToUtf8(client.VidHash());
  out["brand"] = COpenSDKConfig::Get().Value(ConfigKey::HTTP_REQUEST_HEADER_CUSTOMER_VALUE);
  out["netbar_id"] = session.NetbarId();
  out["bits"] = BitsTimeCode(NowSeconds(), session.ClockOffset());
  out["os"] = "pc";
  const int region = session.Region();
  // Only the sign of the region is sent: 5 gives "1", 0 gives "0", -3 gives "-1".
  out["region"] = region > 0 ? "1" : (region == 0 ? "0" : "-1");
}

bool AcceptAnswer(const std::string& body, Json::Value& out) {
  // An empty body clears out and fails; otherwise success depends only on whether the text parses
  // as JSON.
  if (body.empty()) {
    out = Json::Value();
    return false;
  }
  return ParseJsonText(body, out);
}

bool ApiGetJson(const std::string& url, Json::Value& out, const HeaderMap& headers,
                long timeout_seconds) {
  HeaderMap request = headers;
  SetContentType(request, kJsonContentTypeGet);
  return AcceptAnswer(HttpGet(url, request, nullptr, {}, timeout_seconds), out);
}

bool ApiPostJson(const std::string& url, const std::string& body, Json::Value& out,
                 long timeout_seconds) {
  // Takes no caller headers: only the common set and the content type are sent.
  HeaderMap request;
  AddCommonHeaders({}, request);
  SetContentType(request, kJsonContentTypePost);
  return AcceptAnswer(
      HttpRequest(url, body, HttpMethod::kPost, request, nullptr, {}, timeout_seconds), out);
}

bool ApiPostRaw(const std::string& url, const std::string& body, std::string& out,
                const HeaderMap& headers, long timeout_seconds) {
  HeaderMap request = headers;
  SetContentType(request, kJsonContentTypePost);
  out = HttpRequest(url, body, HttpMethod::kPost, request, nullptr, {}, timeout_seconds);
  // Success means only that the answer was not empty.
  return !out.empty();
}

bool ApiUploadJson(const std::string& url, const std::string& field, const std::string& file_path,
                   Json::Value& out, const HeaderMap& headers) {
  HeaderMap request = headers;
  SetContentType(request, "multipart/form-data");
  return AcceptAnswer(HttpUpload(url, field, file_path, request), out);
}

bool ApiDownloadFile(const std::string& url, const std::string& path) {
  HeaderMap headers;
  AddCommonHeaders({}, headers);
  long status = 0;
  HttpGet(url, headers, &status, path, 0);
  // The body goes to path; success needs both the file on disk and HTTP status 200.
  return FileExists(path) && status == 200;
}

int DownloadFileReplacing(const std::string& url, const std::string& target) {
  const std::string tmp = target + ".tmp";
  // A stale .tmp is cleared first, and a failed download removes its partial file.
  if (FileExists(tmp)) DeleteOrMoveAside(tmp);
  if (!ApiDownloadFile(url, tmp)) {
    std::remove(tmp.c_str());
    VLOG(kLogSource, kLogError, "下载文件失败：接口调用失败");
    return kResultDownloadFailed;
  }
  // rename(2) replaces the target in one step; the fall-backs cover a target that
  // cannot be replaced in place.
  if (std::rename(tmp.c_str(), target.c_str()) != 0) {
    // If the first rename fails, the target is removed or moved aside and the rename is retried;
    // if that also fails, the bytes are copied in with ReplaceFileAtomically and the .tmp is
    // discarded. kResultOk is returned whatever these steps achieve.
    DeleteOrMoveAside(target);
    if (std::rename(tmp.c_str(), target.c_str()) != 0) {
      if (std::optional<std::string> bytes = ReadWholeFile(tmp)) {
        ReplaceFileAtomically(target, *bytes);
      }
      DeleteOrMoveAside(tmp);
    }
  }
  return kResultOk;
}

// The compact JSON text always ends with a newline.
std::string RequestBody(const Json::Value& request) { return ToCompactJson(request) + "\n"; }

std::string PercentEncode(std::string_view value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    // Only RFC 3986 unreserved bytes pass through as they are; a space becomes "%20", and the two
    // UTF-8 bytes of "é" become "%C3%A9".
    const bool unreserved = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                            (u >= '0' && u <= '9') || u == '-' || u == '_' || u == '.' || u == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

std::string QueryString(const QueryParams& query) {
  std::string out;
  for (const auto& [key, value] : query) {
    // "?" comes before the first pair and "&" between the others; an empty query gives an empty
    // string.
    out += out.empty() ? "?" : "&";
    out += PercentEncode(key) + "=" + PercentEncode(value);
  }
  return out;
}

// The host table is checked first, then a config key with the same name; if neither exists the
// result is empty, and CallEndpointAt then returns without sending.
std::string HostUrl(const std::string& host_key) {
  const HostTable table = COpenSDKConfig::Get().GetHostTable();
  if (std::optional<std::string> host = table.Find(host_key)) return *host;
  if (std::optional<ConfigKey> key = COpenSDKConfig::FindKey(host_key)) {
    return COpenSDKConfig::Get().Value(*key);
  }
  return {};
}

std::string EndpointUrl(Endpoint endpoint, const QueryParams& query) {
  const EndpointInfo& info = EndpointOf(endpoint);
  return HostUrl(info.host_key) + info.path + QueryString(query);
}

ApiResult CallEndpoint(Endpoint endpoint, const QueryParams& query, const Json::Value& body,
                       const std::string& file_path, const HeaderMap& extra_headers) {
  return CallEndpointAt(HostUrl(EndpointOf(endpoint).host_key), endpoint, query, body, file_path,
                        extra_headers);
}

ApiResult CallEndpointAt(const std::string& base_url, Endpoint endpoint, const QueryParams& query,
                         const Json::Value& body, const std::string& file_path,
                         const HeaderMap& extra_headers) {
  const EndpointInfo& info = EndpointOf(endpoint);
  ApiResult result;
  // An empty base URL returns a default ApiResult and sends no request.
  if (base_url.empty()) return result;
  const std::string url = base_url + info.path + QueryString(query);
  Json::Value root;
  HeaderMap headers;
  switch (info.method) {
    case ApiMethod::kGet:
      AddCommonHeaders(extra_headers, headers);
      result.accepted = ApiGetJson(url, root, headers, info.timeout_seconds);
      break;
    case ApiMethod::kPost:
      result.accepted = ApiPostJson(url, RequestBody(body), root, info.timeout_seconds);
      break;
    case ApiMethod::kPostRaw:
      AddCommonHeaders(extra_headers, headers);
      // The raw branch returns early: accepted is left unset, and success comes from the envelope
      // rule or from a non-empty answer.
      ApiPostRaw(url, RequestBody(body), result.raw, headers, info.timeout_seconds);
      result.envelope.success = info.rule == EnvelopeRule::kNotExamined || !result.raw.empty();
      return result;
    case ApiMethod::kUpload:
      AddCommonHeaders(extra_headers, headers);
      result.accepted = ApiUploadJson(url, "file", file_path, root, headers);
      break;
  }
  // The envelope is examined and the root kept only when the answer parsed.
  if (result.accepted) {
    result.envelope = ExamineEnvelope(info.rule, root);
    result.root = std::move(root);
  }
  return result;
}

int QueryServerTime() {
  const ApiResult result = CallEndpoint(Endpoint::kGameTime);
  if (!result.ok()) {
    VLOG(kLogSource, kLogError, "上报失败：接口调用失败");
    return kResultReportFailed;
  }
  // The time is a root member beside the envelope.
  const Json::Value* time = FindMember(result.root, "time");
  // A missing, non-integer or zero time is ignored, and the call still reports kResultOk.
  if (time != nullptr && time->isUInt64() && time->asUInt64() > 0) {
    Session::Get().SetServerTime(time->asUInt64());
  }
  return kResultOk;
}

void DeleteFilesMovedAside(const std::string& base_dir) {
  // base_dir is joined to the relative list path directly, so it must end with a path separator.
  const std::string list = base_dir + kMovedAsideList;
  std::ifstream in(list);
  if (!in) return;
  for (std::string path; std::getline(in, path);) {
    // Only names this kernel gave: <stem>XXXX.old.
    if (path.size() > 8 && path.compare(path.size() - 4, 4, ".old") == 0) {
      std::remove(path.c_str());
    }
  }
  in.close();
  std::remove(list.c_str());
}

}  // namespace vanto::net
