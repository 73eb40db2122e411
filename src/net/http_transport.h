// The only place the kernel speaks HTTP: three blocking operations on libcurl's easy
// interface. Nothing survives from one request to the next except the TLS settings.
#ifndef VANTO_NET_HTTP_TRANSPORT_H_
#define VANTO_NET_HTTP_TRANSPORT_H_

#include <optional>
#include <string>
#include <unordered_map>

namespace vanto::net {

using HeaderMap = std::unordered_map<std::string, std::string>;

enum class HttpMethod { kGet = 0, kPost = 1 };

// Sends one request. |status| (optional) receives the HTTP status, 0 when no answer
// came. With a non-empty |output_path| the body streams into that file, which is
// deleted unless the request succeeds. Success: no transfer error and a status from
// 100 to 399; otherwise the body is empty. |timeout_seconds| 0 means no overall limit
// (connecting is always limited to 10 seconds). Certificates and host names of HTTPS
// peers are verified; an HTTPS request never follows a redirect to plain HTTP.
std::string HttpRequest(const std::string& url, const std::string& body, HttpMethod method,
                        const HeaderMap& headers, long* status = nullptr,
                        const std::string& output_path = {}, long timeout_seconds = 0);

std::string HttpGet(const std::string& url, const HeaderMap& headers, long* status = nullptr,
                    const std::string& output_path = {}, long timeout_seconds = 0);

// Posts |file_path| as the one part of a multipart form named |field|.
std::string HttpUpload(const std::string& url, const std::string& field,
                       const std::string& file_path, const HeaderMap& headers,
                       long* status = nullptr);

// The libcurl protocol-version value for an `ssl_version` name, or nothing for a name
// not in the table (the match is exact and case-sensitive).
std::optional<long> TlsVersionForName(const std::string& name);
// Reads `ssl_version` from the client configuration file at |config_file_path|;
// leaves the setting unset when it is missing or unknown.
void LoadTlsVersionSetting(const std::string& config_file_path);
std::optional<long> TlsVersionSetting();
void ResetTlsVersionSettingForTesting();

// An extra bundle of trusted CA certificates (PEM), trusted beside the system's store;
// empty for the system's store alone.
void SetCaBundlePath(const std::string& path);
std::string CaBundlePath();

}  // namespace vanto::net

#endif  // VANTO_NET_HTTP_TRANSPORT_H_
