/*
 * Keeps injected faults in a map keyed by method and path under one mutex, so Set, Clear and Take
 * can run from any thread. Take prefers the entry for the exact method, falls back to the
 * empty-method entry, and uses up counted faults.
 */
#include "sim/fault.h"

namespace vanto::sim {

void FaultTable::Set(const std::string& method, const std::string& path, Fault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fault.times == 0) {
    faults_.erase({method, path});
    return;
  }
  faults_[{method, path}] = std::move(fault);
}

void FaultTable::Clear(const std::string& method, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.erase({method, path});
}

void FaultTable::ClearAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

std::optional<Fault> FaultTable::Take(const std::string& method, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = faults_.find({method, path});
  if (it == faults_.end()) it = faults_.find({std::string(), path});
  if (it == faults_.end()) return std::nullopt;
  Fault fault = it->second;
  // A count of 2 serves two calls, and the second call erases the entry. A negative count never
  // runs out.
  if (it->second.times > 0 && --it->second.times == 0) faults_.erase(it);
  return fault;
}

}  // namespace vanto::sim
