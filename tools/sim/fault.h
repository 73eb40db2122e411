// Faults injected per path (and method): what the next calls, or all calls until cleared,
// get instead of the normal answer.
#ifndef VANTO_TOOLS_SIM_FAULT_H_
#define VANTO_TOOLS_SIM_FAULT_H_

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace vanto::sim {

// Parts combine: a delay runs first; then closing the connection ends the call; otherwise
// the answer is built from the override parts. A fault that replaces the answer (body,
// generated body, envelope failure) does not run the endpoint's handler, so no simulated
// state changes; a status-only or delay-only fault runs it and keeps its body.
struct Fault {
  static constexpr int kUntilCleared = -1;

  std::optional<int> status;            // replaces the HTTP status
  std::optional<std::string> body;      // replaces the body (any bytes: "", "not json", "{}")
  std::size_t generated_body_size = 0;  // >0: a body of this many bytes instead
  std::chrono::milliseconds delay{0};   // wait before answering (cut short by Stop)
  bool close_connection = false;        // drop the connection without any answer
  bool envelope_failure = false;        // the endpoint's family failure form (if it has one)
  int times = kUntilCleared;            // next N matching calls, or until cleared

  static Fault Status(int code) {
    Fault f;
    f.status = code;
    return f;
  }
  static Fault Body(std::string bytes) {
    Fault f;
    f.body = std::move(bytes);
    return f;
  }
  static Fault GeneratedBody(std::size_t size) {
    Fault f;
    f.generated_body_size = size;
    return f;
  }
  static Fault Delay(std::chrono::milliseconds wait) {
    Fault f;
    f.delay = wait;
    return f;
  }
  static Fault CloseConnection() {
    Fault f;
    f.close_connection = true;
    return f;
  }
  static Fault EnvelopeFailure() {
    Fault f;
    f.envelope_failure = true;
    return f;
  }
  Fault& WithStatus(int code) {
    status = code;
    return *this;
  }
  Fault& Times(int n) {
    times = n;
    return *this;
  }
  // True when the answer comes from the fault, not from the handler.
  bool ReplacesAnswer() const {
    return body.has_value() || generated_body_size > 0 || envelope_failure || close_connection;
  }
};

class FaultTable {
 public:
  // An empty method matches every method; a fault for the exact method wins over it.
  void Set(const std::string& method, const std::string& path, Fault fault);
  void Clear(const std::string& method, const std::string& path);
  void ClearAll();
  // The fault for this call, counting it against the fault's remaining times.
  std::optional<Fault> Take(const std::string& method, const std::string& path);

 private:
  using Key = std::pair<std::string, std::string>;  // method, path
  std::mutex mutex_;
  std::map<Key, Fault> faults_;
};

}  // namespace vanto::sim

#endif  // VANTO_TOOLS_SIM_FAULT_H_
