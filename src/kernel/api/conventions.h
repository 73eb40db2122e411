// The copy conventions of the exported boundary, written once: string getters, record
// text fields, two-call lists, and the exception guard every export runs in.
#ifndef VANTO_KERNEL_API_CONVENTIONS_H_
#define VANTO_KERNEL_API_CONVENTIONS_H_

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "common/debug_log.h"
#include "vanto/vanto_kernel.h"

namespace vanto::api {

// String getter: copies |text| and its terminator only when |capacity| exceeds its
// length; otherwise the buffer stays untouched.
template <typename CharT>
void CopyStringOut(const std::basic_string<CharT>& text, CharT* buffer, unsigned capacity) {
  if (buffer == nullptr || capacity == 0 || capacity <= text.size()) return;
  // std::copy_n, not basic_string::copy: the latter compiles to a slow string move here.
  std::copy_n(text.data(), text.size(), buffer);
  buffer[text.size()] = CharT();
}

// Record text field: |text| cut to N - 1 units and terminated.
template <std::size_t N>
void CopyField(VantoChar (&field)[N], const std::u16string& text) {
  static_assert(N > 0);
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::copy_n(text.data(), n, field);
  field[n] = 0;
}

// Two-call list: with a null |items| only counts; otherwise fills at most *count items
// with |fill|(item, source) in order. Returns whether the stored count is non-zero.
template <typename Item, typename Source, typename Fill>
bool CopyList(const std::vector<Source>& sources, Item* items, unsigned* count, Fill&& fill) {
  if (count == nullptr) return false;
  if (items == nullptr) {
    *count = static_cast<unsigned>(sources.size());
    return *count != 0;
  }
  const std::size_t n = sources.size() < *count ? sources.size() : *count;
  for (std::size_t i = 0; i < n; ++i) fill(items[i], sources[i]);
  *count = static_cast<unsigned>(n);
  return n != 0;
}

void LogEscapedException(const char* export_name, const char* what);

// Runs one export's body; an exception becomes |on_failure| and a log line.
template <typename R, typename Body>
R Guard(const char* export_name, R on_failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    LogEscapedException(export_name, e.what());
  } catch (...) {
    LogEscapedException(export_name, "unknown");
  }
  return on_failure;
}

template <typename Body>
void GuardVoid(const char* export_name, Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (const std::exception& e) {
    LogEscapedException(export_name, e.what());
  } catch (...) {
    LogEscapedException(export_name, "unknown");
  }
}

}  // namespace vanto::api

#endif  // VANTO_KERNEL_API_CONVENTIONS_H_
