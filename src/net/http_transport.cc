#include "net/http_transport.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "common/exit_gate.h"
#include "common/json_file.h"

namespace vanto::net {
namespace {

// A running transfer stops when the process is ending (see ExitGate).
int AbortWhenClosing(void* /*user*/, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return ExitGate::Closing() ? 1 : 0;
}

// libcurl's global state lives for the process; cleanup would race detached workers.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_ALL); }
};
const CurlGlobal g_curl_global;

constexpr long kUnsetTlsVersion = CURL_SSLVERSION_MAX_LAST;
std::atomic<long> g_tls_version{kUnsetTlsVersion};

std::mutex g_ca_mutex;
// Never destroyed: detached workers may still make requests while the process exits.
std::string& g_ca_bundle = *new std::string;  // guarded by g_ca_mutex

struct EasyDeleter {
  void operator()(CURL* easy) const {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_reset(easy);
    curl_easy_cleanup(easy);
  }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

size_t AppendToString(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(user)) * size;
}

// The trusted certificates: the system's store plus the extra bundle, built once and
// shared by every connection (loading the system bundle costs tens of milliseconds).
struct TrustStore {
  std::mutex mutex;
  std::string bundle;            // the extra bundle the store was built with
  X509_STORE* store = nullptr;   // one reference held here
  bool built = false;
};

TrustStore& SharedTrust() {
  static TrustStore* trust = new TrustStore();  // lives for the process
  return *trust;
}

// A reference to the store for |bundle| (the caller frees it), or null when the bundle
// cannot be read.
X509_STORE* AcquireTrustStore(const std::string& bundle) {
  TrustStore& trust = SharedTrust();
  std::lock_guard<std::mutex> lock(trust.mutex);
  if (!trust.built || trust.bundle != bundle) {
    X509_STORE* store = X509_STORE_new();
    bool ok = store != nullptr && X509_STORE_set_default_paths(store) == 1;
    if (ok && !bundle.empty()) ok = X509_STORE_load_file(store, bundle.c_str()) == 1;
    if (!ok) {
      X509_STORE_free(store);
      return nullptr;
    }
    X509_STORE_free(trust.store);
    trust.store = store;
    trust.bundle = bundle;
    trust.built = true;
  }
  X509_STORE_up_ref(trust.store);
  return trust.store;
}

CURLcode InstallTrustStore(CURL* /*easy*/, void* ssl_ctx, void* user) {
  X509_STORE* store = AcquireTrustStore(*static_cast<const std::string*>(user));
  if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);  // takes our reference
  return CURLE_OK;
}

bool IsHttps(const std::string& url) {
  return url.size() >= 8 && strncasecmp(url.c_str(), "https://", 8) == 0;
}

// Options shared by every operation; false when libcurl refuses one.
bool SetCommonOptions(CURL* easy, const std::string& url, curl_slist* headers,
                      const std::string* ca_bundle) {
  // The session token travels in a header: an HTTPS request must never be redirected
  // to plain HTTP.
  const char* redirect_protocols = IsHttps(url) ? "https" : "http,https";
  bool ok = curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_AUTOREFERER, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &AbortWhenClosing) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 10L) == CURLE_OK;
  if (ok) {
    // libcurl would load the system bundle into every new TLS connection (a plain HTTP
    // request may be redirected to HTTPS); the shared store replaces it instead.
    ok = curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &InstallTrustStore) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, ca_bundle) == CURLE_OK;
  }
  const long tls = g_tls_version.load(std::memory_order_relaxed);
  if (ok && tls != kUnsetTlsVersion) {
    ok = curl_easy_setopt(easy, CURLOPT_SSLVERSION, tls) == CURLE_OK;
  }
  return ok;
}

curl_slist* AppendHeaderLines(curl_slist* list, const HeaderMap& headers) {
  for (const auto& [name, value] : headers) {
    // A line with nothing after the separator is one libcurl does not send.
    const std::string line = name + ": " + value;
    if (name.empty()) continue;
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) return list;
    list = grown;
  }
  return list;
}

// Runs the transfer when the options were all taken; stores the status (0 without an
// answer) and tells whether the request succeeded: no transfer error, status 100..399.
bool Perform(CURL* easy, bool options_ok, long* status) {
  long code = 0;
  CURLcode result = CURLE_FAILED_INIT;
  if (options_ok) {
    result = curl_easy_perform(easy);
    if (result == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  }
  if (status != nullptr) *status = code;
  return options_ok && result == CURLE_OK && code >= 100 && code <= 399;
}

}  // namespace

std::string HttpRequest(const std::string& url, const std::string& body, HttpMethod method,
                        const HeaderMap& headers, long* status, const std::string& output_path,
                        long timeout_seconds) {
  if (url.empty()) {
    if (status != nullptr) *status = 0;
    return {};
  }
  if (status != nullptr) *status = 0;
  const ExitGate::Pass pass;  // held until the handle is cleaned up
  if (!pass) return {};
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return {};

  const bool post = method == HttpMethod::kPost;
  // The declared length stops at the first NUL, as the body's text does.
  const std::size_t body_length = std::strlen(body.c_str());
  curl_slist* raw_list = AppendHeaderLines(nullptr, headers);
  if (post) {
    raw_list = curl_slist_append(raw_list, ("Content-Length: " + std::to_string(body_length)).c_str());
    raw_list = curl_slist_append(raw_list, "Expect:");
  }
  raw_list = curl_slist_append(raw_list, "Connection: keep-alive");
  std::unique_ptr<curl_slist, SlistDeleter> header_list(raw_list);

  const std::string ca_bundle = CaBundlePath();
  std::string buffer;
  std::FILE* file = nullptr;
  bool ok = SetCommonOptions(easy.get(), url, header_list.get(), &ca_bundle);
  if (ok && !output_path.empty()) {
    file = std::fopen(output_path.c_str(), "wb");
    ok = file != nullptr &&
         curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, file) == CURLE_OK &&
         curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &WriteToFile) == CURLE_OK;
  } else if (ok) {
    ok = curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &buffer) == CURLE_OK &&
         curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &AppendToString) == CURLE_OK;
  }
  if (ok && timeout_seconds != 0) {
    ok = curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, timeout_seconds) == CURLE_OK;
  }
  if (ok && post) {
    ok = curl_easy_setopt(easy.get(), CURLOPT_POST, 1L) == CURLE_OK;
    if (ok && body_length != 0) {
      ok = curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.c_str()) == CURLE_OK &&
           curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE,
                            static_cast<long>(body_length)) == CURLE_OK;
    } else if (ok) {
      ok = curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, "") == CURLE_OK &&
           curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE, 0L) == CURLE_OK;
    }
  }

  const bool success = Perform(easy.get(), ok, status);
  if (file != nullptr) std::fclose(file);
  if (!output_path.empty()) {
    if (!success) std::remove(output_path.c_str());
    return {};
  }
  if (!success) buffer.clear();
  return buffer;
}

std::string HttpGet(const std::string& url, const HeaderMap& headers, long* status,
                    const std::string& output_path, long timeout_seconds) {
  return HttpRequest(url, std::string(), HttpMethod::kGet, headers, status, output_path,
                     timeout_seconds);
}

std::string HttpUpload(const std::string& url, const std::string& field,
                       const std::string& file_path, const HeaderMap& headers, long* status) {
  if (status != nullptr) *status = 0;
  if (url.empty() || field.empty() || file_path.empty()) return {};
  const ExitGate::Pass pass;  // held until the handle is cleaned up
  if (!pass) return {};
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return {};
  // One part named |field| that libcurl reads from the file at transfer time and names
  // after it, as a classic form post does.
  std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(easy.get()));
  curl_mimepart* part = mime ? curl_mime_addpart(mime.get()) : nullptr;
  if (part == nullptr || curl_mime_name(part, field.c_str()) != CURLE_OK ||
      curl_mime_filedata(part, file_path.c_str()) != CURLE_OK) {
    return {};
  }
  curl_slist* raw_list = AppendHeaderLines(nullptr, headers);
  raw_list = curl_slist_append(raw_list, "Expect:");
  raw_list = curl_slist_append(raw_list, "Connection: keep-alive");
  std::unique_ptr<curl_slist, SlistDeleter> header_list(raw_list);

  const std::string ca_bundle = CaBundlePath();
  std::string buffer;
  bool ok = SetCommonOptions(easy.get(), url, header_list.get(), &ca_bundle) &&
            curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &buffer) == CURLE_OK &&
            curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &AppendToString) == CURLE_OK &&
            curl_easy_setopt(easy.get(), CURLOPT_MIMEPOST, mime.get()) == CURLE_OK;
  if (!Perform(easy.get(), ok, status)) buffer.clear();
  return buffer;
}

std::optional<long> TlsVersionForName(const std::string& name) {
  static const struct {
    const char* name;
    long value;
  } kTable[] = {
      {"tls1.3", CURL_SSLVERSION_MAX_TLSv1_3}, {"tls1.2", CURL_SSLVERSION_MAX_TLSv1_2},
      {"tls1.1", CURL_SSLVERSION_MAX_TLSv1_1}, {"tls1.0", CURL_SSLVERSION_MAX_TLSv1_0},
      {"tls1.x", CURL_SSLVERSION_MAX_DEFAULT}, {"tls_1.3", CURL_SSLVERSION_TLSv1_3},
      {"tls_1.2", CURL_SSLVERSION_TLSv1_2},    {"tls_1.1", CURL_SSLVERSION_TLSv1_1},
      {"tls_1.0", CURL_SSLVERSION_TLSv1_0},    {"tls_1.x", CURL_SSLVERSION_TLSv1},
      {"ssl_3.x", CURL_SSLVERSION_SSLv3},      {"ssl_2.x", CURL_SSLVERSION_SSLv2},
  };
  for (const auto& entry : kTable) {
    if (name == entry.name) return entry.value;
  }
  return std::nullopt;
}

void LoadTlsVersionSetting(const std::string& config_file_path) {
  Json::Value root;
  if (!ReadJsonFile(config_file_path, root)) return;
  const std::optional<std::string> name = GetString(root, "ssl_version");
  if (!name || name->empty()) return;
  if (std::optional<long> value = TlsVersionForName(*name)) {
    g_tls_version.store(*value, std::memory_order_relaxed);
  }
}

std::optional<long> TlsVersionSetting() {
  const long value = g_tls_version.load(std::memory_order_relaxed);
  if (value == kUnsetTlsVersion) return std::nullopt;
  return value;
}

void ResetTlsVersionSettingForTesting() { g_tls_version.store(kUnsetTlsVersion); }

void SetCaBundlePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_ca_mutex);
  g_ca_bundle = path;
}

std::string CaBundlePath() {
  std::lock_guard<std::mutex> lock(g_ca_mutex);
  return g_ca_bundle;
}

}  // namespace vanto::net
