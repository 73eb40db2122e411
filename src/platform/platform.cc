/*
 * Keeps the process-wide platform choice as an atomic pointer, null meaning the POSIX default,
 * plus helpers that act through the current platform.
 */
#include "platform/platform.h"

#include <atomic>

namespace vanto::platform {

Platform& DefaultPlatform();  // posix/posix_platform.cc

namespace {
std::atomic<Platform*> g_override{nullptr};
}  // namespace

Platform& Current() {
  Platform* p = g_override.load(std::memory_order_acquire);
  return p != nullptr ? *p : DefaultPlatform();
}

void SetForTesting(Platform* platform) { g_override.store(platform, std::memory_order_release); }

void* BindByOrdinal(Platform& platform, LibraryHandle library, int ordinal,
                    const OrdinalName* table, std::size_t table_size) {
  if (library == nullptr || table == nullptr) return nullptr;
  for (std::size_t i = 0; i < table_size; ++i) {
    // The first matching entry wins; a null library or table, or an empty table, yields null.
    if (table[i].ordinal == ordinal) return platform.BindByName(library, table[i].name);
  }
  return nullptr;
}

std::uint64_t Random64() {
  std::uint64_t value = 0;
  // With a fake filling byte 7, the result is 0x0707070707070707.
  Current().FillRandom(&value, sizeof value);
  return value;
}

}  // namespace vanto::platform
