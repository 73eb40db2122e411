// Protection of the session credentials stored in config/cache.json ("User": "Id" and
// "Token"). They are enciphered with a user-data key bound to this machine's disk and
// the credential salt; the key itself is stored beside them as "MachineCode" so that a
// record survives a change in the order the disks are listed.
//
// Neither the keys nor the clear values are ever logged.
#ifndef VANTO_COMMON_CREDENTIAL_PROTECTION_H_
#define VANTO_COMMON_CREDENTIAL_PROTECTION_H_

#include <mutex>
#include <string>
#include <string_view>

#include "common/singleton.h"

namespace vanto {

// How many drives are probed for a serial.
inline constexpr int kCredentialDrives = 10;
// The serial used when no drive yields one.
inline constexpr char kNoDiskSerial[] = "AAAA";

// The user-data key formed with |disk_serial|: lower-case MD5 hex of the serial,
// "000000000000" and the credential salt.
std::string UserDataKeyFor(std::string_view disk_serial);

// The key of records without "MachineCode" (written before it was stored): lower-case
// MD5 hex of the adapter address followed by the credential salt; when no adapter has
// an address, of the disk serial (the first of drives 0 to 9, "AAAA" when none)
// followed by the credential salt.
std::string OlderUserDataKey();

class CredentialProtection {
 public:
  // This machine's user-data key (the serial of the first of drives 0 to 9 that yields
  // one, "AAAA" when none), computed on the first call and kept. Saving stores it as the
  // record's "MachineCode".
  std::string UserDataKey();

  // |plain| enciphered with the user-data key (Base64 text).
  std::string Protect(std::string_view plain);

  // The key that deciphers a record whose "MachineCode" is |stored_machine_code|: the
  // stored value itself when it is the key of any of drives 0 to 9 or of "AAAA"; this
  // machine's key when it is some other non-empty text; the older key when empty.
  std::string KeyForStoredMachineCode(std::string_view stored_machine_code);

  // |text| deciphered with |key|.
  static std::string Unprotect(std::string_view text, std::string_view key);
  // The user id deciphered with |key|; empty unless it consists of decimal digits only.
  static std::string UnprotectId(std::string_view text, std::string_view key);

  static CredentialProtection& Get() { return TSingleton<CredentialProtection>::Instance(); }

 private:
  std::mutex mutex_;
  std::string user_data_key_;  // empty until computed: an MD5 hex digest never is
};

}  // namespace vanto

#endif  // VANTO_COMMON_CREDENTIAL_PROTECTION_H_
