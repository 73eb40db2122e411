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

// Record text field: |text| cut to |capacity| - 1 units and terminated. Records are
// packed, so the field may sit at an odd address: it is written bytewise.
void CopyFieldBytes(void* field, std::size_t capacity, const std::u16string& text);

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

// CopyField(record.field, text): the field's capacity comes from its declared size, and no
// reference to the (possibly unaligned) field is formed.
#define CopyField(field, text)                                                       \
  ::vanto::api::CopyFieldBytes(static_cast<void*>(field), sizeof(field) / sizeof(VantoChar), \
                               (text))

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
