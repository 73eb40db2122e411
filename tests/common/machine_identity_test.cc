/*
 * Tests how the machine identity is assembled from hardware facts read through a fake platform.
 * Disk serials are normalised from the hex or plain forms that drives report. The adapter address
 * comes from an adapter carrying the default route, else from the first adapter that has an
 * address. GetMachineCode is the MD5 hex of serial, address and the configuration key, fixed once
 * per process. The identity string is Base64 of address, serial and a given id joined by
 * underscores, and the OS name is the system's own name, else an edition table.
 */
#include "common/machine_identity.h"

#include <gtest/gtest.h>

#include "common/crypto.h"
#include "common/text.h"
#include "platform/fake/fake_platform.h"
#include "vanto_secrets.h"

namespace vanto {
namespace {

using platform::AdapterInfo;
using platform::FakePlatform;
using platform::OsFacts;

// The cases fix the rules: an even number of hex digits is decoded in pairs and swapped back, a
// space counts as a zero digit, and decoding stops at a non-printable. After trimming, either form
// must start with a letter or digit, or the result is empty.
TEST(DiskSerial, NormalisesTheFormsDrivesReport) {
  struct Case {
    const char* name;
    std::string raw;
    const char* expected;
  } cases[] = {
      {"hex pairs, swapped back", "4457572D4143355631413332353436", "WD-WCAV5A123456"},
      {"hex pairs, lower case", "4457572d41", "WD-WA"},
      {"hex pairs padded with spaces", "4457572D4143355631413332353436    ", "WD-WCAV5A123456"},
      {"a space is a 0 digit", "3 3 3 ", "000"},
      {"decoding stops at a non-printable", "41420143", "BA"},
      {"decoded spaces are trimmed", "20204241", "AB"},
      {"hex pairs that decode to nothing", "0025388B", ""},
      {"odd digit count is plain text", "ABC", "ABC"},
      {"plain text", "WD-WCC4N1234567", "WD-WCC4N1234567"},
      {"plain text trimmed", "  S3Z9NB0K123 \t", "S3Z9NB0K123"},
      {"plain text drops non-printables", "S3\x01Z9\x7F", "S3Z9"},
      {"must start with a letter or digit", "-ABC123", ""},
      {"the check applies after the swap", "2D41", "A-"},
      {"decoded text must start with one too", "412D", ""},
      {"non-ASCII bytes are not printable", "\xC3\xA9X12", "X12"},
      {"printable but not alphanumeric", " .X12", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormaliseDiskSerial(c.raw), c.expected) << c.name;
  }
}

TEST(DiskSerial, DrivesAreReadThroughThePlatform) {
  FakePlatform fake;
  // The blank serial and the one starting with an underscore normalise to empty, so index 2 holds
  // the first usable serial and index 4 is out of range.
  fake.disk_serials = std::vector<std::string>{"  ", "_X", "4241", "Z9"};
  fake.Install();
  EXPECT_EQ(DiskSerialOfDrive(0), "");
  EXPECT_EQ(DiskSerialOfDrive(2), "AB");
  EXPECT_EQ(DiskSerialOfDrive(4), "");
  EXPECT_EQ(DiskSerialOfDrive(-1), "");
  // FirstDiskSerial scans the first n drives: with 2 it sees only empty serials, and with 3 it
  // reaches index 2.
  EXPECT_EQ(FirstDiskSerial(2), "");
  EXPECT_EQ(FirstDiskSerial(3), "AB");
  EXPECT_EQ(FirstDiskSerial(0), "");
}

AdapterInfo Adapter(const char* name, const char* address, bool route = false,
                    const char* bus = "pci") {
  AdapterInfo a;
  a.name = name;
  a.address = address;
  a.carries_default_route = route;
  a.bus = bus;
  return a;
}

TEST(AdapterAddress, FollowsTheDefaultRouteThenTheFirstAddress) {
  struct Case {
    const char* name;
    std::vector<AdapterInfo> adapters;
    const char* expected;
  } cases[] = {
      {"default route wins",
       {Adapter("docker0", "0242AC110002", false, ""), Adapter("eth0", "001122334455", true)},
       "001122334455"},
      {"default route without address is skipped",
       {Adapter("tun0", "", true, ""), Adapter("eth0", "001122334455"),
        Adapter("wlan0", "66778899AABB")},
       "001122334455"},
      {"no default route: first with an address",
       {Adapter("eth0", ""), Adapter("usb0", "0A0B0C0D0E0F", false, "usb"),
        Adapter("wlan0", "66778899AABB")},
       "0A0B0C0D0E0F"},
      {"physical adapters without address give none",
       {Adapter("eth0", ""), Adapter("usb0", "")},
       ""},
      {"no adapters", {}, ""},
  };
  // Third case: the usb adapter is chosen as the first one with an address, so the bus does not
  // exclude it.
  for (const Case& c : cases) {
    EXPECT_EQ(SelectAdapterAddress(c.adapters), c.expected) << c.name;
  }
}

TEST(MachineCode, DigestsSerialAddressAndKeyOncePerProcess) {
  FakePlatform fake;
  fake.disk_serials = std::vector<std::string>{"4241", "ZZZ"};
  fake.adapters = std::vector<AdapterInfo>{Adapter("eth0", "001122334455", true)};
  fake.Install();
  const std::string code = GetMachineCode();
  // Drive 0 normalises to AB, which comes first, followed by the default-route address and then
  // the key.
  EXPECT_EQ(code, Md5Hex(std::string("AB001122334455") + secrets::kConfigKey));
  EXPECT_EQ(code.size(), 32u);
  fake.adapters = std::vector<AdapterInfo>{Adapter("eth0", "FEDCBA987654", true)};
  EXPECT_EQ(GetMachineCode(), code);  // new hardware counts from the next start
}

TEST(MachineCode, WithoutAnyAddressUsesTheAllOnesAddress) {
  FakePlatform fake;
  fake.disk_serials = std::vector<std::string>{};
  fake.adapters = std::vector<AdapterInfo>{Adapter("eth0", "")};
  fake.Install();
  // With no serial and no address, the digest input is twelve F digits followed by the key.
  EXPECT_EQ(GetMachineCode(), Md5Hex(std::string("FFFFFFFFFFFF") + secrets::kConfigKey));
}

TEST(IdentityString, IsBase64OfAddressSerialAndIdWithoutFallback) {
  FakePlatform fake;
  fake.disk_serials = std::vector<std::string>{"WD-1"};
  fake.adapters = std::vector<AdapterInfo>{Adapter("eth0", "001122334455", true)};
  fake.Install();
  const std::u16string text = MakeIdentityString(u"1700000000000-42");
  EXPECT_EQ(Base64Decode(Utf16ToUtf8(text)), "001122334455_WD-1_1700000000000-42");
  EXPECT_EQ(Utf16ToUtf8(text), Base64Encode("001122334455_WD-1_1700000000000-42"));

  fake.disk_serials = std::vector<std::string>{"-"};
  fake.adapters = std::vector<AdapterInfo>{};
  // A lone dash normalises to empty and no adapters give an empty address, leaving only the
  // separators; the identity string has no all-ones fallback.
  EXPECT_EQ(Base64Decode(Utf16ToUtf8(MakeIdentityString(u"7-8"))), "__7-8");
}

TEST(OsName, TheSystemsOwnNameElseTheEditionTable) {
  struct Case {
    OsFacts facts;
    const char* expected;
  } cases[] = {
      {{false, 10, 0, 0, "Debian GNU/Linux 12 (bookworm)"}, "Debian GNU/Linux 12 (bookworm)"},
      {{true, 10, 0, 0, "Server Linux"}, "Server Linux"},
      {{true, 6, 1, 1, ""}, "Windows Server"},
      {{false, 10, 0, 0, ""}, "Windows 10"},
      {{false, 11, 2, 0, ""}, "Windows 10"},
      {{false, 6, 3, 0, ""}, "Windows 8.1"},
      {{false, 6, 2, 0, ""}, "Windows 8"},
      {{false, 6, 1, 1, ""}, "Windows 7 SP1"},
      {{false, 6, 1, 0, ""}, "Windows 7"},
      {{false, 6, 0, 2, ""}, "Windows Vista SP2"},
      {{false, 6, 0, 1, ""}, "Windows Vista SP1"},
      {{false, 6, 0, 0, ""}, "Windows Vista"},
      {{false, 5, 2, 3, ""}, "Windows XP SP3"},
      {{false, 5, 1, 2, ""}, "Windows XP SP2"},
      {{false, 5, 1, 1, ""}, "Windows XP SP1"},
      {{false, 5, 1, 0, ""}, "Windows XP"},
      {{false, 5, 0, 4, ""}, "Windows XP"},
  };
  for (const Case& c : cases) {
    // A server flag with no own name gives the server name. Major 11 maps to the 10 name, and 5.0
    // maps to XP without a service pack.
    EXPECT_EQ(OsNameFromFacts(c.facts), c.expected)
        << c.facts.major << "." << c.facts.minor << " sp" << c.facts.service_pack;
  }
  FakePlatform fake;
  fake.os_facts = OsFacts{false, 6, 1, 1, ""};
  fake.Install();
  // GetOsName reads the facts on each call, so a change shows at once, unlike the machine code.
  EXPECT_EQ(GetOsName(), "Windows 7 SP1");
  fake.os_facts = OsFacts{false, 10, 0, 0, "Fedora Linux 40"};
  EXPECT_EQ(GetOsName(), "Fedora Linux 40");
}

}  // namespace
}  // namespace vanto
