/*
 * Maps key names to host table slots and overrides slots from a URL file. FindKey scans
 * kHostKeyNames, whose index equals the HostKey value; Find and ApplyUrlFile both rely on that
 * order.
 */
#include "common/host_table.h"

#include <json/json.h>

#include "common/json_file.h"
#include "vanto_secrets.h"

namespace vanto {

std::optional<HostKey> HostTable::FindKey(std::string_view key_name) {
  for (std::size_t i = 0; i < kHostKeyCount; ++i) {
    if (key_name == kHostKeyNames[i]) return static_cast<HostKey>(i);
  }
  return std::nullopt;
}

std::optional<std::string> HostTable::Find(std::string_view key_name) const {
  const std::optional<HostKey> key = FindKey(key_name);
  if (!key) return std::nullopt;
  return Host(*key);
}

bool HostTable::ApplyUrlFile(const std::string& path, bool enciphered) {
  Json::Value root;
  // A plain file passes an empty key, so ReadJsonFile skips deciphering.
  if (!ReadJsonFile(path, root,
                    enciphered ? std::string_view(secrets::kConfigKey) : std::string_view()))
    return false;
  for (std::size_t i = 0; i < kHostKeyCount; ++i) {
    // An absent or non-string member leaves the slot as it was.
    if (std::optional<std::string> host = GetString(root, kHostKeyNames[i])) {
      hosts_[i] = std::move(*host);
    }
  }
  return true;
}

}  // namespace vanto
