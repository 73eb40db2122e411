// A small blocking libcurl client for the simulator's tests.
#ifndef VANTO_TESTS_SIM_CURL_CLIENT_H_
#define VANTO_TESTS_SIM_CURL_CLIENT_H_

#include <curl/curl.h>

#include <string>
#include <vector>

namespace vanto::sim::testing {

// Describes one request for Fetch. Methods other than GET, POST and HEAD are sent as a custom
// request.
struct FetchOptions {
  std::string method = "GET";  // "GET", "POST", "HEAD"
  std::string body;
  std::vector<std::string> headers;  // "Name: value"
  std::string ca_file;               // verify the peer against this CA; empty: no checks
  bool follow_redirects = false;
  long timeout_seconds = 30;
};

// code is libcurl's result, and status stays 0 when no response arrived.
struct FetchResult {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string headers;  // raw response header block(s)
  std::string content_type;
  std::string redirect_url;
  long redirects = 0;
};

// Serves as the write callback for both body and headers. It returns the full byte count, because
// libcurl treats any other count as an error and aborts.
inline std::size_t AppendTo(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Uses one easy handle per call and blocks until done. It fills in the result even when the
// transfer fails.
inline FetchResult Fetch(const std::string& url, const FetchOptions& options = {}) {
  FetchResult result;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    result.code = CURLE_FAILED_INIT;
    return result;
  }
  curl_slist* headers = nullptr;
  for (const auto& line : options.headers) headers = curl_slist_append(headers, line.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // No signals are used for timeouts, which matters when tests run several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &AppendTo);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
  // An empty ca_file turns off both the peer check and the host-name check.
  if (options.ca_file.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
    // Clearing CAPATH makes the given file the only trust source.
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  if (options.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl uses body's buffer without copying it. options outlives perform, so the buffer stays
    // valid, and the explicit size allows bytes that strlen would cut off.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(options.body.size()));
  } else if (options.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (options.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
  }
  result.code = curl_easy_perform(curl);
  // Left at 0 if no response arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  char* text = nullptr;
  // The string belongs to the handle, so it is copied before cleanup.
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &text) == CURLE_OK && text != nullptr) {
    result.content_type = text;
  }
  text = nullptr;
  // The target the server redirected to, filled in even when redirects are not followed.
  if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &text) == CURLE_OK && text != nullptr) {
    result.redirect_url = text;
  }
  curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &result.redirects);
  // The header list is freed only after perform, because the handle keeps using it until then.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

}  // namespace vanto::sim::testing

#endif  // VANTO_TESTS_SIM_CURL_CLIENT_H_
