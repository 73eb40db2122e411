// Every request the simulator receives, kept for tests to inspect.
#ifndef VANTO_TOOLS_SIM_REQUEST_LOG_H_
#define VANTO_TOOLS_SIM_REQUEST_LOG_H_

#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vanto::sim {

enum class Listener { kHttps, kHttp };

const char* ListenerName(Listener listener);

// One part of a multipart/form-data body (uploads).
struct UploadedPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

struct RecordedRequest {
  std::uint64_t sequence = 0;  // 1, 2, ... in order of arrival (restarts after Clear)
  std::chrono::system_clock::time_point received;
  Listener listener = Listener::kHttps;
  std::string method;  // "GET", "POST", ...
  std::string path;    // percent-decoded, without the query
  std::string target;  // the request line's target as sent (path and query)
  // Query parameters of the target, percent-decoded ('+' is kept: the client inserts
  // values unencoded, so '+' is more likely a plus than a blank).
  std::multimap<std::string, std::string> query;
  // Header names lower-cased; values as received.
  std::multimap<std::string, std::string> headers;
  std::string body;  // empty for multipart bodies: see `parts`
  std::vector<UploadedPart> parts;

  bool HasHeader(const std::string& lower_case_name) const;
  // The first value, or empty text.
  std::string Header(const std::string& lower_case_name) const;
  bool HasQuery(const std::string& name) const;
  std::string Query(const std::string& name) const;
  // The body parsed as JSON; null when it does not parse.
  Json::Value JsonBody() const;
};

// The request as one JSON object (the command line's --log lines).
Json::Value ToJson(const RecordedRequest& request);

class RequestLog {
 public:
  // Stamps the sequence number and stores a copy; returns the stored copy.
  RecordedRequest Add(RecordedRequest request);
  std::vector<RecordedRequest> All() const;
  // Requests whose path equals `path`, and whose method equals `method` unless empty.
  std::vector<RecordedRequest> ForPath(const std::string& path,
                                       const std::string& method = "") const;
  // Count of all requests (empty path) or of those to `path`.
  std::size_t Count(const std::string& path = "") const;
  void Clear();
  // Waits until Count(path) >= count; false on timeout.
  bool WaitForCount(std::size_t count, std::chrono::milliseconds timeout,
                    const std::string& path = "") const;

 private:
  std::size_t CountLocked(const std::string& path) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedRequest> requests_;
  std::uint64_t next_sequence_ = 1;
};

}  // namespace vanto::sim

#endif  // VANTO_TOOLS_SIM_REQUEST_LOG_H_
