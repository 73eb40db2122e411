// The operator tool and the kernel agree on the enciphered files: what `vantoctl config
// encipher` writes, the kernel reads, and `decipher` gives back the operator's bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/json_file.h"
#include "common/open_sdk_config.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs `vantoctl config <arguments>` through the shell; the exit status.
int Vantoctl(const std::string& arguments) {
  const std::string command =
      std::string("'") + VANTOCTL_BIN + "' config " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string Key() { return std::string(COpenSDKConfig::ConfigurationKey()); }

TEST(VantoctlConfig, EveryFileKindRoundTripsAndTheKernelReadsIt) {
  TempDir dir;
  ASSERT_EQ(Vantoctl("template > " + Quoted(dir.path() + "opensdk.json")), 0);
  struct Kind {
    const char* name;
    std::string plain;
  } kinds[] = {
      {"opensdk.txt", ReadFile(dir.path() + "opensdk.json")},
      {"vantourl.json", R"({"DB_SERVER": "https://auth.test", "NEW_LOGIN_HOST": ""})"},
      {"client.txt", "{\r\n\t\"ChannelId\": \"官方\",\r\n\t\"Version\": 3\r\n}\r\n"},
      {"client.bin", "\xEF\xBB\xBF{\"MachineCode\": \"0123456789ABCDEF\"}"},
      {"vid_hash.txt", R"([{"vid": 1, "hash": "d41d8cd98f00b204e9800998ecf8427e"}])"},
      {"verinfo.json", R"({"version": "1.0.2.3" /* shipped */})"},
      {"setting.json", "{\n\t\"Setting\": {\"AutoRun\": true, \"名字\": \"值\"}\n}\n"},
      {"history.json", R"([{"GameId": 17, "Time": 1767225600}, {"GameId": 4}])"},
      {"remind.json", R"({"Remind": {"LastShown": "2026-12-04"}})"},
  };
  for (const Kind& kind : kinds) {
    const std::string plain = dir.path() + kind.name + ".plain";
    const std::string enciphered = dir.path() + kind.name;
    const std::string back = dir.path() + kind.name + ".back";
    WriteBytes(plain, kind.plain);
    ASSERT_EQ(Vantoctl("encipher --in " + Quoted(plain) + " --out " + Quoted(enciphered) +
                       " > /dev/null"),
              0)
        << kind.name;
    EXPECT_EQ(ReadFile(enciphered).find("\": "), std::string::npos) << kind.name;
    ASSERT_EQ(
        Vantoctl("decipher --in " + Quoted(enciphered) + " --out " + Quoted(back) + " > /dev/null"),
        0)
        << kind.name;
    EXPECT_EQ(ReadFile(back), kind.plain) << kind.name;

    Json::Value expected;
    ASSERT_TRUE(ParseJsonText(kind.plain, expected)) << kind.name;
    Json::Value read;
    EXPECT_TRUE(ReadJsonFile(enciphered, read, Key())) << kind.name;
    EXPECT_EQ(read, expected) << kind.name;
  }
  // The template, enciphered into a base directory, loads as exactly the defaults.
  COpenSDKConfig config;
  ASSERT_TRUE(config.Load(dir.path()));
  for (const ConfigEntry& entry : kConfigEntries) {
    EXPECT_EQ(config.Value(entry.key), entry.default_value) << entry.name;
  }
  Json::Value opensdk;
  ASSERT_TRUE(ParseJsonText(kinds[0].plain, opensdk));
  for (const ConfigEntry& entry : kConfigEntries) {
    EXPECT_TRUE(opensdk[entry.section].isMember(entry.name)) << entry.name;
  }
}

TEST(VantoctlConfig, StandardStreamsAndAKeyOfTheOperatorsChoice) {
  TempDir dir;
  const std::string plain = R"({"DB_SERVER": "https://auth.test"})";
  WriteBytes(dir.path() + "plain", plain);
  ASSERT_EQ(Vantoctl("encipher --key 0therKey9 --in - --out - < " + Quoted(dir.path() + "plain") +
                     " > " + Quoted(dir.path() + "enc")),
            0);
  Json::Value read;
  EXPECT_TRUE(ReadJsonFile(dir.path() + "enc", read, "0therKey9"));
  EXPECT_FALSE(ReadJsonFile(dir.path() + "enc", read, Key()));
  ASSERT_EQ(Vantoctl("decipher --key 0therKey9 --in - < " + Quoted(dir.path() + "enc") + " > " +
                     Quoted(dir.path() + "back")),
            0);
  EXPECT_EQ(ReadFile(dir.path() + "back"), plain);
}

TEST(VantoctlConfig, DeciphersWhatTheKernelWrites) {
  TempDir dir;
  Json::Value root;
  root["Setting"]["AutoRun"] = true;
  root["名字"] = "值";
  ASSERT_TRUE(WriteJsonFile(dir.path() + "setting.json", root, Key()));
  ASSERT_EQ(Vantoctl("decipher --in " + Quoted(dir.path() + "setting.json") + " > " +
                     Quoted(dir.path() + "plain")),
            0);
  Json::Value back;
  ASSERT_TRUE(ParseJsonText(ReadFile(dir.path() + "plain"), back));
  EXPECT_EQ(back, root);
}

TEST(VantoctlConfig, RefusesWhatTheKernelCouldNotRead) {
  TempDir dir;
  const std::string plain = dir.path() + "plain";
  const std::string enc = dir.path() + "enc";
  const std::string out = dir.path() + "out";
  WriteBytes(plain, R"({"DB_SERVER": "https://auth.test"})");
  ASSERT_EQ(Vantoctl("encipher --in " + Quoted(plain) + " --out " + Quoted(enc) + " > /dev/null"),
            0);

  // A wrong key deciphers to noise: refused, nothing written.
  EXPECT_EQ(Vantoctl("decipher --key Wr0ngKey! --in " + Quoted(enc) + " --out " + Quoted(out)), 1);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(Vantoctl("decipher --key '' --in " + Quoted(enc) + " --out " + Quoted(out)), 1);
  EXPECT_EQ(Vantoctl("decipher --in " + Quoted(plain) + " --out " + Quoted(out)), 1);
  EXPECT_FALSE(fs::exists(out));

  // Input the kernel would not take as a JSON file.
  for (const char* text : {"hello", "{}", "[]", "42", "{\"a\":"}) {
    WriteBytes(plain, text);
    EXPECT_EQ(Vantoctl("encipher --in " + Quoted(plain) + " --out " + Quoted(out)), 1) << text;
    EXPECT_FALSE(fs::exists(out)) << text;
  }
  EXPECT_EQ(Vantoctl("encipher --in " + Quoted(dir.path() + "missing") + " --out " + Quoted(out)),
            1);

  // --raw writes it anyway, both ways.
  WriteBytes(plain, "hello");
  ASSERT_EQ(
      Vantoctl("encipher --raw --in " + Quoted(plain) + " --out " + Quoted(enc) + " > /dev/null"),
      0);
  ASSERT_EQ(
      Vantoctl("decipher --raw --in " + Quoted(enc) + " --out " + Quoted(out) + " > /dev/null"), 0);
  EXPECT_EQ(ReadFile(out), "hello");
}

}  // namespace
}  // namespace vanto
