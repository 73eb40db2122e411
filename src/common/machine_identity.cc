#include "common/machine_identity.h"

#include <mutex>
#include <optional>

#include "common/crypto.h"
#include "common/text.h"
#include "vanto_secrets.h"

namespace vanto {
namespace {

// Printable ASCII, as the drives' text is ASCII whatever the locale.
bool IsPrintable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Value of one hexadecimal digit, a space counting as 0; -1 for anything else.
int HexValue(char c) {
  if (c == ' ') return 0;
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The characters encoded by |raw| when it is made of whole hexadecimal digit pairs,
// decoded up to the first non-printable one and swapped back pairwise.
std::optional<std::string> DecodeHexPairs(std::string_view raw) {
  if (raw.empty() || raw.size() % 2 != 0) return std::nullopt;
  for (char c : raw) {
    if (HexValue(c) < 0) return std::nullopt;
  }
  std::string decoded;
  for (std::size_t i = 0; i < raw.size(); i += 2) {
    const auto c = static_cast<unsigned char>(HexValue(raw[i]) * 16 + HexValue(raw[i + 1]));
    if (!IsPrintable(c)) break;
    decoded.push_back(static_cast<char>(c));
  }
  for (std::size_t i = 0; i + 1 < decoded.size(); i += 2) std::swap(decoded[i], decoded[i + 1]);
  return decoded;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && IsSpace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string NormaliseDiskSerial(std::string_view raw) {
  std::string text;
  if (std::optional<std::string> decoded = DecodeHexPairs(raw)) {
    text = std::move(*decoded);
  } else {
    for (char c : raw) {
      if (IsPrintable(static_cast<unsigned char>(c))) text.push_back(c);
    }
  }
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty() || !IsAsciiAlnum(static_cast<unsigned char>(trimmed.front()))) return {};
  return std::string(trimmed);
}

std::string DiskSerialOfDrive(int index) {
  return NormaliseDiskSerial(platform::Current().DiskSerial(index));
}

std::string FirstDiskSerial(int max_drives) {
  for (int i = 0; i < max_drives; ++i) {
    std::string serial = DiskSerialOfDrive(i);
    if (!serial.empty()) return serial;
  }
  return {};
}

// The other system's third rule (an adapter whose registry PnP id names a PCI or USB
// device) exists there because its first adapter list misses disabled adapters. This
// platform lists every interface, up or down, physical or virtual, so an adapter that
// rule could find already had its address considered by the second rule.
std::string SelectAdapterAddress(const std::vector<platform::AdapterInfo>& adapters) {
  for (const platform::AdapterInfo& adapter : adapters) {
    if (adapter.carries_default_route && !adapter.address.empty()) return adapter.address;
  }
  for (const platform::AdapterInfo& adapter : adapters) {
    if (!adapter.address.empty()) return adapter.address;
  }
  return {};
}

std::string AdapterAddress() { return SelectAdapterAddress(platform::Current().Adapters()); }

std::string GetMachineCode() {
  static std::mutex mutex;
  // Empty until computed (an MD5 hex digest never is). Never destroyed: request headers
  // carry it, and a worker may build one while the process exits.
  static std::string& code = *new std::string;
  std::lock_guard<std::mutex> lock(mutex);
  if (code.empty()) {
    std::string address = AdapterAddress();
    if (address.empty()) address = kNoAdapterAddress;
    code = Md5Hex(DiskSerialOfDrive(0) + address + std::string(secrets::kConfigKey));
  }
  return code;
}

std::u16string MakeIdentityString(std::u16string_view installation_id) {
  const std::string text =
      AdapterAddress() + "_" + DiskSerialOfDrive(0) + "_" + Utf16ToUtf8(installation_id);
  return Utf8ToUtf16(Base64Encode(text));
}

std::string OsNameFromFacts(const platform::OsFacts& facts) {
  if (!facts.name.empty()) return facts.name;
  const auto at_least = [&facts](int major, int minor) {
    return facts.major > major || (facts.major == major && facts.minor >= minor);
  };
  const int sp = facts.service_pack;
  if (facts.server_edition) return "Windows Server";
  if (at_least(10, 0)) return "Windows 10";
  if (at_least(6, 3)) return "Windows 8.1";
  if (at_least(6, 2)) return "Windows 8";
  // A later service pack contains the earlier ones.
  if (at_least(6, 1)) return sp >= 1 ? "Windows 7 SP1" : "Windows 7";
  if (at_least(6, 0)) {
    if (sp >= 2) return "Windows Vista SP2";
    if (sp >= 1) return "Windows Vista SP1";
    return "Windows Vista";
  }
  if (at_least(5, 1)) {
    if (sp >= 3) return "Windows XP SP3";
    if (sp >= 2) return "Windows XP SP2";
    if (sp >= 1) return "Windows XP SP1";
  }
  return "Windows XP";
}

std::string GetOsName() { return OsNameFromFacts(platform::Current().GetOsFacts()); }

}  // namespace vanto
