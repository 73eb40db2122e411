// Client identity through the real library: the installer's files in a fresh base
// directory, read by Vanto_Init.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "e2e/kernel_harness.h"

namespace vanto::testing {
namespace {

namespace fs = std::filesystem;

void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Narrow(const std::u16string& text) {  // the texts here are ASCII
  return std::string(text.begin(), text.end());
}

template <typename Getter>
std::string GetText(const KernelHarness& k, const char* name) {
  // The buffer starts zeroed, so a getter that writes nothing yields "". That is how the channel
  // number reads as empty before Init.
  VantoChar buffer[256] = {};
  k.Bind<Getter>(name)(buffer, 256);
  return Narrow(buffer);
}

// Each character adds 6 bits, and a byte is emitted whenever 8 or more are pending. For "TWE=": T
// (19) and W (22) give 12 bits and emit 0x4D 'M'. E (4) brings 10 pending bits and emits 0x61 'a'.
// '=' stops, so the result is "Ma".
std::string DecodeBase64(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const std::size_t value = alphabet.find(c);
    if (value == std::string::npos) break;  // '=' padding ends the data
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// "<adapter address>_<disk serial>_<milliseconds>-<64-bit number>"; the hardware parts
// depend on the machine the test runs on and may be empty.
const std::regex kIdentity("[0-9A-F]*_.*_[0-9]{13}-[0-9]{1,20}");

TEST(Identity, InitReadsTheInstallersFilesAndKeepsTheIdentity) {
  KernelHarness k;
  WriteText(k.base() + "config/client.json",
            R"({"Install":{"Type":2,"AdditionField":0,"ChannelNumber":"NB00077"}})");
  // The version file separates its parts with ", ", while the getters report them joined by dots.
  WriteText(k.base() + "client.version", "1, 0, 2, 3\n");

  // Before Vanto_Init everything is empty.
  EXPECT_EQ(k.Bind<decltype(Vanto_GetClientType)>("Vanto_GetClientType")(), 0);
  EXPECT_EQ(GetText<decltype(Vanto_GetClientChannelNumber)>(k, "Vanto_GetClientChannelNumber"), "");

  // The base path is widened one char per unit, which keeps it intact only while the path is
  // ASCII.
  const std::u16string client(k.base().begin(), k.base().end());
  k.Init((client + u"client").c_str());
  EXPECT_EQ(k.Bind<decltype(Vanto_GetClientType)>("Vanto_GetClientType")(), 2);
  EXPECT_EQ(k.Bind<decltype(Vanto_GetClientAdditionField)>("Vanto_GetClientAdditionField")(), 0);
  // Install Type 2 makes the SaoMa check true, while the BaoYue and personal checks stay false.
  EXPECT_TRUE(
      k.Bind<decltype(Vanto_IsNetBarSaoMaClientVersion)>("Vanto_IsNetBarSaoMaClientVersion")());
  EXPECT_FALSE(
      k.Bind<decltype(Vanto_IsNetBarBaoYueClientVersion)>("Vanto_IsNetBarBaoYueClientVersion")());
  EXPECT_FALSE(k.Bind<decltype(Vanto_IsPersonalVersionClientVersion)>(
      "Vanto_IsPersonalVersionClientVersion")());
  EXPECT_EQ(GetText<decltype(Vanto_GetClientChannelNumber)>(k, "Vanto_GetClientChannelNumber"),
            "NB00077");
  EXPECT_EQ(GetText<decltype(Vanto_GetClientVersion)>(k, "Vanto_GetClientVersion"), "1.0.2.3");
  EXPECT_EQ(GetText<decltype(Vanto_GetClientVersionEx)>(k, "Vanto_GetClientVersionEx"), "1.0.2.3");

  const std::string guid = GetText<decltype(Vanto_GetClientGUID)>(k, "Vanto_GetClientGUID");
  const std::string identity = DecodeBase64(guid);
  EXPECT_TRUE(std::regex_match(identity, kIdentity)) << identity;

  // Only the plain file was there: the enciphered one was written beside it.
  const std::string stored = ReadFile(k.base() + "config/client.txt");
  // client.txt must be non-empty, yet neither the key name nor the channel number may appear in it
  // as plain text.
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.find("Guid"), std::string::npos);
  EXPECT_EQ(stored.find("NB00077"), std::string::npos);

  // A second start reads that file back: same identity, file untouched.
  fs::remove(k.base() + "config/client.json");
  k.Init((client + u"client").c_str());
  EXPECT_EQ(GetText<decltype(Vanto_GetClientGUID)>(k, "Vanto_GetClientGUID"), guid);
  EXPECT_EQ(GetText<decltype(Vanto_GetClientChannelNumber)>(k, "Vanto_GetClientChannelNumber"),
            "NB00077");
  EXPECT_EQ(ReadFile(k.base() + "config/client.txt"), stored);
}

TEST(Identity, WithoutFilesTheClientIsAPersonalEditionWithANewId) {
  KernelHarness k;
  k.Init();
  // Without installer files, the type falls back to 1 and the channel to PV00001.
  EXPECT_EQ(k.Bind<decltype(Vanto_GetClientType)>("Vanto_GetClientType")(), 1);
  EXPECT_TRUE(k.Bind<decltype(Vanto_IsPersonalVersionClientVersion)>(
      "Vanto_IsPersonalVersionClientVersion")());
  EXPECT_FALSE(k.Bind<decltype(Vanto_IsBaoYueSwitchToSaoMaClientVersion)>(
      "Vanto_IsBaoYueSwitchToSaoMaClientVersion")());
  EXPECT_EQ(GetText<decltype(Vanto_GetClientChannelNumber)>(k, "Vanto_GetClientChannelNumber"),
            "PV00001");
  // The test program records no version of its own.
  EXPECT_EQ(GetText<decltype(Vanto_GetClientVersion)>(k, "Vanto_GetClientVersion"), "0.0.0.0");
  const std::string identity =
      DecodeBase64(GetText<decltype(Vanto_GetClientGUID)>(k, "Vanto_GetClientGUID"));
  EXPECT_TRUE(std::regex_match(identity, kIdentity)) << identity;
  // Even without installer files, the first start writes client.txt so the new identity is kept.
  EXPECT_TRUE(fs::exists(k.base() + "config/client.txt"));
}

}  // namespace
}  // namespace vanto::testing
