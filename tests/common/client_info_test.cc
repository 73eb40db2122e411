/*
 * Tests ClientInfo, the shared object that reads installation details from client files under
 * config/ and serves them through the Vanto_ C functions. The fixture installs a FakePlatform with
 * one disk serial, one default-route adapter and a host executable path, so the machine code and
 * identity text are predictable. Tests write client.txt or client.bin enciphered with the
 * configuration key, or client.json as plain text, then call Load and check the getters and
 * whatever was written back to client.txt. Version tests also drive VersionInfo, whose state the
 * version getters read.
 */
#include "common/client_info.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "common/app_paths.h"
#include "common/crypto.h"
#include "common/file_util.h"
#include "common/json_file.h"
#include "common/machine_identity.h"
#include "common/text.h"
#include "common/version_info.h"
#include "platform/fake/fake_platform.h"
#include "support/temp_dir.h"
#include "vanto/vanto_kernel.h"
#include "vanto_secrets.h"

namespace vanto {
namespace {

using platform::AdapterInfo;
using platform::FakePlatform;
using testing::ReadFile;
using testing::TempDir;

// Short alias for the configuration key that enciphers client.txt, client.bin, vid_hash.txt and
// verinfo.json.
constexpr const char* kKey = secrets::kConfigKey;

void WriteBytes(const std::string& path, const std::string& bytes) {
  // Creates the parent folders first, so tests can place files under config/ before anything else
  // has made that folder. The bytes are written raw, with no cipher.
  CreateDirectories(DirectoryOf(path));
  std::ofstream(path, std::ios::binary) << bytes;
}

Json::Value Parse(const std::string& text) {
  Json::Value value;
  // On a parse failure the failure is recorded with the offending text, and an empty value is
  // returned.
  EXPECT_TRUE(ParseJsonText(text, value)) << text;
  return value;
}

std::string GetText(void (*getter)(VantoChar*, unsigned)) {
  // The buffer starts zeroed, so a getter that writes nothing yields an empty string rather than
  // garbage.
  VantoChar buffer[512] = {};
  getter(buffer, 512);
  return Utf16ToUtf8(buffer);
}

class ClientInfoTest : public ::testing::Test {
 protected:
  ClientInfoTest() {
    // The fakes are filled in before Install(). These values make the identity text
    // "001122334455_WD-1_<id>" in the GUID test.
    fake_.disk_serials = std::vector<std::string>{"WD-1"};
    AdapterInfo eth;
    eth.name = "eth0";
    eth.address = "001122334455";
    eth.carries_default_route = true;
    fake_.adapters = std::vector<AdapterInfo>{eth};
    // When Load gets an empty path, this host path stands in as the client executable.
    fake_.executable_path = dir_.path() + "host";
    fake_.Install();
    AppPaths::Get().SetBaseDirectory(dir_.path());
  }

  std::string Path(const std::string& relative) const { return dir_.path() + relative; }
  // Writes |json| enciphered with the configuration key, compact (the kernel's own
  // writer styles its output, so a rewrite shows).
  void WriteEnciphered(const std::string& relative, const std::string& json) {
    WriteBytes(Path(relative), Encipher(ToCompactJson(Parse(json)), kKey));
  }
  // Defaults to client.txt, the file that Load writes back.
  Json::Value ReadBack(const std::string& relative = "config/client.txt") {
    Json::Value value;
    EXPECT_TRUE(ReadJsonFile(Path(relative), value, kKey));
    return value;
  }
  // An "Install" object carrying this machine's code and |guid|.
  static std::string Current(const std::string& guid, const std::string& more = "") {
    // For example, Current("1-1", R"(,"X":1)") builds {"Install":{"MachineCode":"<this
    // machine>","Guid":"1-1","X":1}}, so |more| must begin with a comma.
    return R"({"Install":{"MachineCode":")" + GetMachineCode() + R"(","Guid":")" + guid + "\"" +
           more + "}}";
  }

  TempDir dir_;
  FakePlatform fake_;
  // A reference to the single process-wide object, so state carries over between Loads and between
  // cases.
  ClientInfo& info_ = ClientInfo::Get();
};

// The form of a generated id: 13 digits, a hyphen, then 1 to 20 digits.
const std::regex kGeneratedId("[0-9]{13}-[0-9]{1,20}");

// Only integer Types 2 and 3 are kept, and any other value, including the string "2", reads as 1.
// Within Type 2, AdditionField 1 gives the NetBarBaoYue edition and any other value NetBarSaoMa.
// Type 3 follows the same pattern with the Studio editions. A non-integer AdditionField such as
// true reads as 0.
TEST_F(ClientInfoTest, TypeAndAdditionFieldDecideTheEdition) {
  struct Case {
    const char* members;
    int type;
    int addition;
    bool personal, netbar_monthly, netbar_scan, studio_monthly, studio_scan;
  } cases[] = {
      {R"("Type":7)", 1, 0, true, false, false, false, false},
      {R"("Type":0,"AdditionField":1)", 1, 1, true, false, false, false, false},
      {R"("Type":-2)", 1, 0, true, false, false, false, false},
      {R"("Type":"2","AdditionField":1)", 1, 1, true, false, false, false, false},
      {R"("Type":2,"AdditionField":0)", 2, 0, false, false, true, false, false},
      {R"("Type":2,"AdditionField":1)", 2, 1, false, true, false, false, false},
      {R"("Type":3,"AdditionField":1)", 3, 1, false, false, false, true, false},
      {R"("Type":3,"AdditionField":5)", 3, 5, false, false, false, false, true},
      {R"("Type":3,"AdditionField":true)", 3, 0, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    // Written as plain client.json with no machine code, so Load takes its members and then
    // rewrites client.txt.
    WriteBytes(Path("config/client.json"), std::string(R"({"Install":{)") + c.members + "}}");
    info_.Load(u"");
    EXPECT_EQ(Vanto_GetClientType(), c.type) << c.members;
    EXPECT_EQ(Vanto_GetClientAdditionField(), c.addition) << c.members;
    EXPECT_EQ(Vanto_IsPersonalVersionClientVersion(), c.personal) << c.members;
    EXPECT_EQ(Vanto_IsNetBarBaoYueClientVersion(), c.netbar_monthly) << c.members;
    EXPECT_EQ(Vanto_IsNetBarSaoMaClientVersion(), c.netbar_scan) << c.members;
    EXPECT_EQ(Vanto_IsStudioBaoYueClientVersion(), c.studio_monthly) << c.members;
    EXPECT_EQ(Vanto_IsStudioSaoMaClientVersion(), c.studio_scan) << c.members;
    std::remove(Path("config/client.txt").c_str());  // so the next case reads client.json
  }
}

// The stored MachineCode differs from this machine's, so Load makes a new id and rewrites the
// file. Every other member is kept, including the unknown "Extra" and the root-level "Other".
TEST_F(ClientInfoTest, AForeignMachineCodeGetsANewIdAndTheFileRewritten) {
  WriteEnciphered("config/client.txt", R"({"Install":{"MachineCode":"0123456789abcdef",
      "Guid":"1600000000000-1","Type":2,"ChannelNumber":"NB12345","AdditionField":1,
      "bar_server_ip":"10.0.0.9","bar_server_port":8080,"Extra":"kept"},"Other":[1,2]})");
  info_.Load(u"");
  const std::string id = Utf16ToUtf8(info_.InstallationId());
  EXPECT_NE(id, "1600000000000-1");
  EXPECT_TRUE(std::regex_match(id, kGeneratedId)) << id;
  EXPECT_EQ(Utf16ToUtf8(info_.MachineCode()), GetMachineCode());

  const Json::Value stored = ReadBack();
  EXPECT_EQ(stored["Install"]["Guid"].asString(), id);
  EXPECT_EQ(stored["Install"]["MachineCode"].asString(), GetMachineCode());
  EXPECT_EQ(stored["Install"]["ChannelNumber"].asString(), "NB12345");
  EXPECT_EQ(stored["Install"]["bar_server_port"].asInt(), 8080);
  EXPECT_EQ(stored["Install"]["Extra"].asString(), "kept");
  EXPECT_EQ(stored["Other"], Parse("[1,2]"));

  // The next start finds its own code: same id, file left alone.
  const std::string before = ReadFile(Path("config/client.txt"));
  // The stored code now matches, so the id stays the same and the file's bytes are left unchanged.
  info_.Load(u"");
  EXPECT_EQ(Utf16ToUtf8(info_.InstallationId()), id);
  EXPECT_EQ(ReadFile(Path("config/client.txt")), before);
}

// The vid_hash comes from its own file, vid_hash.txt. A matching client.bin is used as it stands
// and no client.txt is created.
TEST_F(ClientInfoTest, AMatchingRecordIsTakenAsItIsAndNotWritten) {
  WriteEnciphered("config/client.bin",
                  Current("1600000000000-77", R"(,"Type":3,"ChannelNumber":"ST001",
                  "AdditionField":1,"bar_server_ip":"192.168.1.2","bar_server_port":9000)"));
  WriteEnciphered("config/vid_hash.txt", R"({"Install":{"vid_hash":"9f86d081"}})");
  info_.Load(u"");
  EXPECT_EQ(info_.InstallationId(), u"1600000000000-77");
  EXPECT_EQ(info_.Type(), 3);
  EXPECT_EQ(info_.ChannelNumber(), u"ST001");
  EXPECT_EQ(info_.AdditionField(), 1);
  EXPECT_EQ(info_.BarServerIp(), u"192.168.1.2");
  EXPECT_EQ(info_.BarServerPort(), 9000);
  EXPECT_EQ(info_.VidHash(), u"9f86d081");
  EXPECT_FALSE(FileExists(Path("config/client.txt")));  // client.bin was readable
}

// client.txt is read first, then client.bin, then client.json. A file that fails to read passes
// the choice to the next one.
TEST_F(ClientInfoTest, FilesAreTriedInOrderTxtBinJson) {
  WriteEnciphered("config/client.txt", Current("1-1", R"(,"ChannelNumber":"TXT")"));
  WriteEnciphered("config/client.bin", Current("1-1", R"(,"ChannelNumber":"BIN")"));
  WriteBytes(Path("config/client.json"), Current("1-1", R"(,"ChannelNumber":"JSON")"));
  info_.Load(u"");
  EXPECT_EQ(info_.ChannelNumber(), u"TXT");
  // Plain text in client.txt cannot be deciphered, so the enciphered client.bin wins.
  WriteBytes(Path("config/client.txt"), "not enciphered at all");
  info_.Load(u"");
  EXPECT_EQ(info_.ChannelNumber(), u"BIN");
  // An enciphered file is not read as plain text, nor the plain file as enciphered.
  WriteBytes(Path("config/client.bin"), Current("1-1", R"(,"ChannelNumber":"PLAINBIN")"));
  info_.Load(u"");
  // Unenciphered bytes in client.bin are rejected too, which leaves the plain client.json.
  EXPECT_EQ(info_.ChannelNumber(), u"JSON");
}

TEST_F(ClientInfoTest, OnlyThePlainFileReadableWritesTheEncipheredOne) {
  WriteBytes(Path("config/client.json"),
             Current("1600000000000-5", R"(,"Type":2,"ChannelNumber":"","Note":"x")"));
  info_.Load(u"");
  EXPECT_EQ(info_.InstallationId(), u"1600000000000-5");
  // An empty ChannelNumber reads as PV00001 in memory, while the rewritten file keeps its own
  // empty value.
  EXPECT_EQ(info_.ChannelNumber(), u"PV00001");
  // Eight units hold the seven of PV00001 plus a terminator. The GUID test shows that a buffer one
  // unit shorter receives nothing.
  char16_t channel[8] = {};
  Vanto_GetClientChannelNumber(channel, 8);
  EXPECT_EQ(std::u16string(channel), u"PV00001");
  const Json::Value stored = ReadBack();
  EXPECT_EQ(stored["Install"]["Guid"].asString(), "1600000000000-5");
  EXPECT_EQ(stored["Install"]["Type"].asInt(), 2);
  EXPECT_EQ(stored["Install"]["ChannelNumber"].asString(), "");  // the file keeps its own
  EXPECT_EQ(stored["Install"]["Note"].asString(), "x");
}

// With no file at all, Load uses the defaults and writes a client.txt holding only Guid and
// MachineCode.
TEST_F(ClientInfoTest, NoClientFileGivesANewIdAndAMinimalFile) {
  info_.Load(u"");
  const std::string id = Utf16ToUtf8(info_.InstallationId());
  EXPECT_TRUE(std::regex_match(id, kGeneratedId)) << id;
  EXPECT_EQ(info_.Type(), 1);
  EXPECT_EQ(info_.AdditionField(), 0);
  EXPECT_EQ(info_.ChannelNumber(), u"PV00001");
  EXPECT_EQ(info_.BarServerIp(), u"");
  EXPECT_EQ(info_.VidHash(), u"");
  Json::Value expected;
  expected["Install"]["Guid"] = id;
  expected["Install"]["MachineCode"] = GetMachineCode();
  EXPECT_EQ(ReadBack(), expected);
}

TEST_F(ClientInfoTest, UnreadableOrMistypedContentLeavesDefaults) {
  // Each member has the wrong JSON type for its field, such as "Type":"2" as a string, so none of
  // them is taken.
  const std::string mistyped = R"({"Install":{"MachineCode":7,"Guid":["a"],"Type":"2",
      "ChannelNumber":5,"AdditionField":"1","bar_server_ip":1,"bar_server_port":"80"}})";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"garbage", "\x01\x02garbage\xFF"},
      {"enciphered garbage", Encipher("{\"Install\":", kKey)},
      {"mistyped members", Encipher(mistyped, kKey)},
      {"Install not an object", Encipher(R"({"Install":"Type=2"})", kKey)},
      {"array root", Encipher(R"([{"Install":{"Type":2}}])", kKey)},
  };
  for (const Case& c : cases) {
    WriteBytes(Path("config/client.txt"), c.bytes);
    // The same bytes also go into vid_hash.txt, so the vid hash has to fall back to empty as well.
    WriteBytes(Path("config/vid_hash.txt"), c.bytes);
    info_.Load(u"");
    EXPECT_EQ(info_.Type(), 1) << c.name;
    EXPECT_EQ(info_.AdditionField(), 0) << c.name;
    EXPECT_EQ(info_.ChannelNumber(), u"PV00001") << c.name;
    EXPECT_EQ(info_.BarServerIp(), u"") << c.name;
    EXPECT_EQ(info_.BarServerPort(), 0) << c.name;
    EXPECT_EQ(info_.VidHash(), u"") << c.name;
    // Even with an unreadable file, the machine code comes from the platform and a fresh id is
    // generated.
    EXPECT_EQ(info_.MachineCode(), Utf8ToUtf16(GetMachineCode())) << c.name;
    EXPECT_TRUE(std::regex_match(Utf16ToUtf8(info_.InstallationId()), kGeneratedId)) << c.name;
  }
}

TEST_F(ClientInfoTest, ExecutableFileVersionComesFromTheVersionSidecar) {
  struct Case {
    const char* text;  // first line of "<program>.version"; null: no such file
    const char* expected;
  } cases[] = {
      {"1, 0, 2, 3", "1.0.2.3"},
      {"2,5,0,1\nsecond line", "2.5.0.1"},
      {"  ", "0.0.0.0"},
      {nullptr, "0.0.0.0"},
  };
  for (const Case& c : cases) {
    // Removes the previous case's sidecar so that a missing-file case really has none.
    std::remove(Path("client.version").c_str());
    if (c.text != nullptr) WriteBytes(Path("client.version"), c.text);
    // The argument names the client executable, and its ".version" sidecar is looked for next to
    // it.
    info_.Load(Utf8ToUtf16(Path("client")));
    EXPECT_EQ(Utf16ToUtf8(info_.ExecutableFileVersion()), c.expected) << c.expected;
    EXPECT_EQ(GetText(Vanto_GetClientVersion), c.expected);
  }
  EXPECT_EQ(Utf16ToUtf8(info_.ClientExecutablePath()), Path("client"));
  // Without an argument the host executable is the client.
  WriteBytes(Path("host.version"), "3, 1, 0, 0");
  // An empty argument falls back to the platform's executable path, the fixture's "host".
  info_.Load(u"");
  EXPECT_EQ(Utf16ToUtf8(info_.ClientExecutablePath()), Path("host"));
  EXPECT_EQ(info_.ExecutableFileVersion(), u"3.1.0.0");
}

TEST_F(ClientInfoTest, VersionFileOverridesTheExecutableVersion) {
  // A non-empty file_ver overrides the executable's version. file_gray adds "_beta", but only to
  // the Ex text.
  WriteEnciphered("verinfo.json", R"({"file_ver":"2.5.0.1","file_gray":true})");
  fake_.file_version_text = "1, 0, 0, 9";
  // VersionInfo is loaded before ClientInfo so that the client version is built with verinfo.json
  // already read.
  VersionInfo::Get().Load();
  info_.Load(u"");
  EXPECT_EQ(GetText(Vanto_GetClientVersion), "2.5.0.1");
  EXPECT_EQ(GetText(Vanto_GetClientVersionEx), "2.5.0.1_beta");
}

TEST_F(ClientInfoTest, WithoutAVersionTextTheExecutableVersionIsTheClientVersion) {
  fake_.file_version_text = "1, 0, 0, 9";
  VersionInfo::Get().Load();  // no verinfo.json
  info_.Load(u"");
  EXPECT_EQ(GetText(Vanto_GetClientVersion), "1.0.0.9");
  EXPECT_EQ(GetText(Vanto_GetClientVersionEx), "1.0.0.9");
  // A gray release without its own version text marks the executable's.
  WriteEnciphered("verinfo.json", R"({"file_ver":"","file_gray":true})");
  // Only VersionInfo is reloaded here, yet both getters change, so they consult VersionInfo at
  // call time.
  VersionInfo::Get().Load();
  EXPECT_EQ(GetText(Vanto_GetClientVersion), "1.0.0.9");
  EXPECT_EQ(GetText(Vanto_GetClientVersionEx), "1.0.0.9_beta");
}

TEST_F(ClientInfoTest, BeforeTheLoadEverythingIsEmpty) {
  // Before any Load, the type is 0 and the edition checks are false, not the defaults of 1 and
  // PV00001 that Load sets.
  EXPECT_EQ(Vanto_GetClientType(), 0);
  EXPECT_FALSE(Vanto_IsPersonalVersionClientVersion());
  EXPECT_FALSE(Vanto_IsNetBarSaoMaClientVersion());
  EXPECT_FALSE(Vanto_IsStudioSaoMaClientVersion());
  EXPECT_EQ(GetText(Vanto_GetClientChannelNumber), "");
  EXPECT_EQ(GetText(Vanto_GetClientVersionEx), "");
  EXPECT_FALSE(Vanto_IsBaoYueSwitchToSaoMaClientVersion());
  // The switch is set separately from Load, and Load does not reset it.
  info_.SetBaoYueSwitchToSaoMa(true);
  EXPECT_TRUE(Vanto_IsBaoYueSwitchToSaoMaClientVersion());
  info_.Load(u"");
  EXPECT_TRUE(Vanto_IsBaoYueSwitchToSaoMaClientVersion());  // the load leaves the switch
}

TEST_F(ClientInfoTest, TheIdentityTextCarriesTheInstallationIdOnceLoaded) {
  // Asked before the load, the text lacks the id and is not kept.
  EXPECT_EQ(Base64Decode(GetText(Vanto_GetClientGUID)), "001122334455_WD-1_");
  WriteEnciphered("config/client.txt", Current("1600000000000-9"));
  info_.Load(u"");
  const std::string expected = "001122334455_WD-1_1600000000000-9";
  EXPECT_EQ(GetText(Vanto_GetClientGUID), Base64Encode(expected));
  // Kept for the process even when the hardware answers differently later.
  fake_.disk_serials = std::vector<std::string>{"OTHER"};
  // Once built after a load, the text is kept, so the changed disk serial does not show.
  EXPECT_EQ(Base64Decode(GetText(Vanto_GetClientGUID)), expected);
  // The string getter convention: a buffer one unit short stays untouched.
  const std::u16string text = Utf8ToUtf16(Base64Encode(expected));
  std::u16string buffer(text.size() + 1, u'#');
  // The passed size leaves no room for a terminator, so the getter writes nothing and every '#'
  // stays.
  Vanto_GetClientGUID(buffer.data(), static_cast<unsigned>(text.size()));
  EXPECT_EQ(buffer, std::u16string(text.size() + 1, u'#'));
}

TEST_F(ClientInfoTest, ConcurrentReadersSeeOneIdentity) {
  WriteEnciphered("config/client.txt", Current("1600000000000-3", R"(,"Type":2)"));
  std::vector<std::thread> threads;
  std::vector<std::string> seen(4);
  // The loader is joined before the readers start, so every reader sees a loaded id.
  std::thread loader([&] { info_.Load(u""); });
  loader.join();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      seen[i] = GetText(Vanto_GetClientGUID);
      Vanto_IsNetBarSaoMaClientVersion();
      info_.SetBaoYueSwitchToSaoMa(true);
    });
  }
  // This reload runs alongside the readers and the switch setters. Because the file is the same,
  // the id it loads is the same one.
  std::thread reloader([&] { info_.Load(u""); });
  for (auto& t : threads) t.join();
  reloader.join();
  for (const std::string& s : seen) {
    EXPECT_EQ(Base64Decode(s), "001122334455_WD-1_1600000000000-3");
  }
}

}  // namespace
}  // namespace vanto
