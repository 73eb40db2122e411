/*
 * Derives the keys that encipher the stored credentials by hashing disk serials or the adapter
 * address together with the credential salt through Md5Hex. CredentialProtection caches this
 * machine's key under mutex_ and uses it for Protect. KeyForStoredMachineCode picks the key for
 * reading an existing record, and the static Unprotect helpers decipher with whatever key they are
 * given.
 */
#include "common/credential_protection.h"

#include "common/crypto.h"
#include "common/machine_identity.h"
#include "vanto_secrets.h"

namespace vanto {
namespace {

std::string DiskSerialOrDefault() {
  std::string serial = FirstDiskSerial(kCredentialDrives);
  return serial.empty() ? std::string(kNoDiskSerial) : serial;
}

}  // namespace

std::string UserDataKeyFor(std::string_view disk_serial) {
  std::string material(disk_serial);
  // The fixed text sits between the serial and the salt, so the key depends only on the serial.
  material += "000000000000";
  material += secrets::kCredentialSalt;
  return Md5Hex(material);
}

std::string OlderUserDataKey() {
  std::string material = AdapterAddress();
  if (material.empty()) material = DiskSerialOrDefault();
  material += secrets::kCredentialSalt;
  return Md5Hex(material);
}

std::string CredentialProtection::UserDataKey() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (user_data_key_.empty()) user_data_key_ = UserDataKeyFor(DiskSerialOrDefault());
  return user_data_key_;
}

std::string CredentialProtection::Protect(std::string_view plain) {
  return Encipher(plain, UserDataKey());
}

std::string CredentialProtection::KeyForStoredMachineCode(std::string_view stored_machine_code) {
  if (stored_machine_code.empty()) return OlderUserDataKey();
  if (stored_machine_code == UserDataKeyFor(kNoDiskSerial)) return std::string(stored_machine_code);
  // Every drive up to kCredentialDrives is probed, not only the first that yields a serial, so a
  // record made with another disk's serial is still matched; a drive without a serial is skipped.
  for (int drive = 0; drive < kCredentialDrives; ++drive) {
    const std::string serial = DiskSerialOfDrive(drive);
    if (!serial.empty() && stored_machine_code == UserDataKeyFor(serial)) {
      return std::string(stored_machine_code);
    }
  }
  return UserDataKey();
}

std::string CredentialProtection::Unprotect(std::string_view text, std::string_view key) {
  return Decipher(text, key);
}

std::string CredentialProtection::UnprotectId(std::string_view text, std::string_view key) {
  std::string id = Decipher(text, key);
  for (char c : id) {
    // A wrong key yields bytes outside '0' to '9' and so an empty id; an empty deciphered text
    // passes the loop and is returned empty as well.
    if (c < '0' || c > '9') return {};
  }
  return id;
}

}  // namespace vanto
