/*
 * Out-of-line helpers for the export boundary: the bytewise cut-and-terminate copy into packed
 * record text fields, and the log call the export guards use.
 */
#include "kernel/api/conventions.h"

#include <cstring>

namespace vanto::api {

void CopyFieldBytes(void* field, std::size_t capacity, const std::u16string& text) {
  if (field == nullptr || capacity == 0) return;
  const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  auto* out = static_cast<unsigned char*>(field);
  std::memcpy(out, text.data(), n * sizeof(char16_t));
  const char16_t terminator = 0;
  std::memcpy(out + n * sizeof(char16_t), &terminator, sizeof terminator);
}

void LogEscapedException(const char* export_name, const char* what) {
  try {
    // The try keeps a throwing log call from escaping the noexcept guards.
    VLOG("kernel/api", kLogError, "%s 异常：%s", export_name, what);
  } catch (...) {
  }
}

}  // namespace vanto::api
