/*
 * Tests CredentialProtection, which takes an MD5-hex key from a disk serial and uses it to
 * encipher credentials. KeyOf is a second, separate copy of the key formula. The fixture installs
 * a FakePlatform with no adapters and no disks, and each test fills in serials and adapters before
 * building the object it checks. Cases cover which drive's serial is used, the AAAA fallback,
 * caching of the key, choosing a key by a stored machine code, the older adapter-based key, and
 * round trips of protected values and ids.
 */
#include "common/credential_protection.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "platform/fake/fake_platform.h"
#include "vanto_secrets.h"

namespace vanto {
namespace {

// The key formula written out independently of the code under test.
std::string KeyOf(const std::string& serial) {
  // The serial is followed by twelve '0' characters and then the salt. For example, KeyOf("AAAA")
  // hashes "AAAA000000000000" plus the salt.
  return Md5Hex(serial + "000000000000" + secrets::kCredentialSalt);
}

class CredentialProtectionTest : public ::testing::Test {
 protected:
  CredentialProtectionTest() {
    fake_.adapters = std::vector<platform::AdapterInfo>{};
    fake_.disk_serials = std::vector<std::string>{};
    fake_.Install();
  }
  platform::FakePlatform fake_;
};

// Serials are scanned in order, skipping "", "  " and "-x" and trimming spaces, so " S3Z9NB0K " is
// used as "S3Z9NB0K". Only the first ten drives are looked at. When none qualifies, the key falls
// back to the one made from "AAAA".
TEST_F(CredentialProtectionTest, TheUserDataKeyComesFromTheFirstDriveWithASerial) {
  struct Case {
    const char* name;
    std::vector<std::string> serials;
    std::string serial_used;
  } cases[] = {
      {"first drive", {"WD-WCC4N1234567", "S3Z9NB0K"}, "WD-WCC4N1234567"},
      {"first drives report nothing usable", {"", "  ", "-x", " S3Z9NB0K "}, "S3Z9NB0K"},
      {"tenth drive still counts", {"", "", "", "", "", "", "", "", "", "LAST"}, "LAST"},
      {"eleventh drive does not", {"", "", "", "", "", "", "", "", "", "", "LATE"}, "AAAA"},
      {"no drives", {}, "AAAA"},
  };
  for (const Case& c : cases) {
    fake_.disk_serials = c.serials;
    // A new object for each case, since an object computes its key only once.
    CredentialProtection protection;
    EXPECT_EQ(protection.UserDataKey(), KeyOf(c.serial_used)) << c.name;
  }
}

TEST_F(CredentialProtectionTest, TheKeyIsComputedOnce) {
  fake_.disk_serials = std::vector<std::string>{"FIRST"};
  CredentialProtection protection;
  const std::string key = protection.UserDataKey();
  fake_.disk_serials = std::vector<std::string>{"SECOND"};
  EXPECT_EQ(protection.UserDataKey(), key);
  // Protect also uses the key that was cached first, not one read from the current drive.
  EXPECT_EQ(protection.Protect("12345"), Encipher("12345", KeyOf("FIRST")));
}

// Matching the stored code against the known keys is case-sensitive, so the upper-case digest is
// not matched.
TEST_F(CredentialProtectionTest, TheStoredMachineCodeChoosesTheKey) {
  // Drive 0 is empty, so the current key is drive 1's.
  fake_.disk_serials = std::vector<std::string>{"", "DISK1", "", "DISK3"};
  fake_.adapters = std::vector<platform::AdapterInfo>{{"eth0", "001122334455", true, false, "pci"}};
  // The older key hashes the default-route adapter's address and the salt, with no run of zeros.
  const std::string older = Md5Hex(std::string("001122334455") + secrets::kCredentialSalt);
  struct Case {
    const char* name;
    std::string stored;
    std::string expected;
  } cases[] = {
      {"this machine's key", KeyOf("DISK1"), KeyOf("DISK1")},
      {"another drive's key", KeyOf("DISK3"), KeyOf("DISK3")},
      {"the no-disk key", KeyOf("AAAA"), KeyOf("AAAA")},
      {"a drive beyond the tenth", KeyOf("DISK10"), KeyOf("DISK1")},
      {"another machine's", KeyOf("ELSEWHERE"), KeyOf("DISK1")},
      {"not a digest at all", "garbage", KeyOf("DISK1")},
      {"upper-case digest",
       [] {
         std::string k = KeyOf("DISK3");
         for (char& ch : k) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         return k;
       }(),
       KeyOf("DISK1")},
      {"none stored: the older form", "", older},
  };
  CredentialProtection protection;
  for (const Case& c : cases) {
    EXPECT_EQ(protection.KeyForStoredMachineCode(c.stored), c.expected) << c.name;
  }
}

// The older key's material is the default-route adapter's address, or else the first non-empty
// disk serial, or else "AAAA". In the second case the address is empty and "" is skipped, so "DK1"
// is used.
TEST_F(CredentialProtectionTest, TheOlderKeyFallsBackToTheDiskSerial) {
  struct Case {
    const char* name;
    std::vector<platform::AdapterInfo> adapters;
    std::vector<std::string> serials;
    std::string material;
  } cases[] = {
      {"default-route adapter",
       {{"a", "0A0B0C0D0E0F", false, false, "pci"}, {"b", "111111111111", true, false, "pci"}},
       {"D"},
       "111111111111"},
      {"no adapter address", {{"lo", "", true, false, ""}}, {"", "DK1"}, "DK1"},
      {"nothing at all", {}, {}, "AAAA"},
  };
  for (const Case& c : cases) {
    fake_.adapters = c.adapters;
    fake_.disk_serials = c.serials;
    EXPECT_EQ(OlderUserDataKey(), Md5Hex(c.material + secrets::kCredentialSalt)) << c.name;
  }
}

TEST_F(CredentialProtectionTest, ProtectedValuesComeBackAndIdsMustBeDigits) {
  fake_.disk_serials = std::vector<std::string>{"DISK"};
  CredentialProtection protection;
  // For this machine's own key, the lookup by stored machine code returns that same key, which
  // then deciphers.
  const std::string key = protection.KeyForStoredMachineCode(protection.UserDataKey());
  const std::string token = protection.Protect("tok.en/+=");
  // The protected form uses only Base64 characters and hides the plain text.
  EXPECT_EQ(
      token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
      std::string::npos);
  EXPECT_EQ(token.find("tok"), std::string::npos);
  EXPECT_EQ(CredentialProtection::Unprotect(token, key), "tok.en/+=");
  struct Case {
    std::string id;
    std::string accepted;
  } cases[] = {{"10086", "10086"}, {"0", "0"}, {"12a", ""}, {"-1", ""}, {" 1", ""}, {"", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(CredentialProtection::UnprotectId(protection.Protect(c.id), key), c.accepted) << c.id;
  }
  // Deciphered with the wrong key the id is noise, and noise is not accepted as digits.
  EXPECT_EQ(CredentialProtection::UnprotectId(protection.Protect("1234567890"), KeyOf("OTHER")),
            "");
}

}  // namespace
}  // namespace vanto
