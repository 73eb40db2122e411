/*
 * Stores each received request in arrival order under one mutex, stamping a sequence number as it
 * is added, and answers lookups, counts and waits from that vector. A condition variable woken on
 * each Add lets WaitForCount block until enough requests have arrived. ToJson renders one record
 * as the object printed for --log.
 */
#include "sim/request_log.h"

#include <algorithm>
#include <memory>

namespace vanto::sim {

const char* ListenerName(Listener listener) {
  return listener == Listener::kHttps ? "https" : "http";
}

// Names must be given lower-case, the way Record in the simulator stores them.
bool RecordedRequest::HasHeader(const std::string& lower_case_name) const {
  return headers.count(lower_case_name) != 0;
}

std::string RecordedRequest::Header(const std::string& lower_case_name) const {
  auto it = headers.find(lower_case_name);
  return it == headers.end() ? std::string() : it->second;
}

bool RecordedRequest::HasQuery(const std::string& name) const { return query.count(name) != 0; }

std::string RecordedRequest::Query(const std::string& name) const {
  auto it = query.find(name);
  return it == query.end() ? std::string() : it->second;
}

// Parses the whole body; any parse error gives null rather than a partial value.
Json::Value RecordedRequest::JsonBody() const {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(body.data(), body.data() + body.size(), &value, &errors)) {
    return Json::Value::null;
  }
  return value;
}

namespace {

// Single values as text, repeated names as an array of their values.
Json::Value MultimapToJson(const std::multimap<std::string, std::string>& map) {
  Json::Value object(Json::objectValue);
  for (const auto& [name, value] : map) {
    // Equal names iterate in insertion order, so an array keeps the order the values arrived in.
    // Example: a=1&a=2&b=3 gives {"a":["1","2"],"b":"3"}.
    if (!object.isMember(name)) {
      object[name] = value;
    } else {
      Json::Value& slot = object[name];
      // On the second value for a name, the text slot becomes an array that holds the first value.
      if (!slot.isArray()) {
        Json::Value first = slot;
        slot = Json::Value(Json::arrayValue);
        slot.append(first);
      }
      slot.append(value);
    }
  }
  return object;
}

}  // namespace

Json::Value ToJson(const RecordedRequest& request) {
  Json::Value out(Json::objectValue);
  out["sequence"] = Json::UInt64(request.sequence);
  // Milliseconds since the system clock's epoch.
  out["received_ms"] = Json::Int64(
      std::chrono::duration_cast<std::chrono::milliseconds>(request.received.time_since_epoch())
          .count());
  out["listener"] = ListenerName(request.listener);
  out["method"] = request.method;
  out["path"] = request.path;
  out["target"] = request.target;
  out["query"] = MultimapToJson(request.query);
  out["headers"] = MultimapToJson(request.headers);
  out["body"] = request.body;
  // Parts appear only as metadata and size, without their content, and the key is absent when
  // there are none.
  if (!request.parts.empty()) {
    Json::Value parts(Json::arrayValue);
    for (const auto& part : request.parts) {
      Json::Value item(Json::objectValue);
      item["name"] = part.name;
      item["filename"] = part.filename;
      item["content_type"] = part.content_type;
      item["size"] = Json::UInt64(part.content.size());
      parts.append(item);
    }
    out["parts"] = parts;
  }
  return out;
}

RecordedRequest RequestLog::Add(RecordedRequest request) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stamped under the same lock as the push, so sequence numbers follow the vector's order.
  request.sequence = next_sequence_++;
  requests_.push_back(request);
  // Wakes WaitForCount callers so they recheck their count.
  changed_.notify_all();
  return request;
}

std::vector<RecordedRequest> RequestLog::All() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> RequestLog::ForPath(const std::string& path,
                                                 const std::string& method) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<RecordedRequest> found;
  for (const auto& request : requests_) {
    if (request.path == path && (method.empty() || request.method == method)) {
      found.push_back(request);
    }
  }
  return found;
}

// The caller must hold mutex_; WaitForCount calls this from its predicate, which runs under the
// lock.
std::size_t RequestLog::CountLocked(const std::string& path) const {
  if (path.empty()) return requests_.size();
  return static_cast<std::size_t>(
      std::count_if(requests_.begin(), requests_.end(),
                    [&](const RecordedRequest& request) { return request.path == path; }));
}

std::size_t RequestLog::Count(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return CountLocked(path);
}

void RequestLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
  next_sequence_ = 1;
}

bool RequestLog::WaitForCount(std::size_t count, std::chrono::milliseconds timeout,
                              const std::string& path) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns true at once if the count is already met. Otherwise each Add rechecks the count, and
  // on timeout the result is the predicate's last value.
  return changed_.wait_for(lock, timeout, [&] { return CountLocked(path) >= count; });
}

}  // namespace vanto::sim
