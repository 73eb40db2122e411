/*
 * Tests the service configuration loaded from an enciphered opensdk.txt in the base directory, and
 * the host table derived from it. Load reads named sections of a JSON object and applies only
 * string members of known keys, except APP_TYPE, which takes only an integer. An unreadable file
 * leaves the current values as they were, so a failed first load keeps every default. Readers get
 * whole snapshots, so a reload never shows a mix of two files. GetHostTable starts from the
 * configured hosts on each call and overlays one URL file: a valid plain file in the platform's
 * system override folder, else an enciphered one under config/.
 */
#include "common/open_sdk_config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "common/app_paths.h"
#include "common/crypto.h"
#include "common/json_file.h"
#include "common/log_settings.h"
#include "platform/fake/fake_platform.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Creates parent folders first, since config/ and the a/ and b/ subfolders do not exist in a fresh
// temporary folder.
void WriteBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Enciphers with the configuration's own key and adds a trailing newline, as WriteJsonFile does,
// which the reader tolerates.
std::string Enciphered(const std::string& plain) {
  return Encipher(plain, COpenSDKConfig::ConfigurationKey()) + "\n";
}

// A base directory, a system override folder beside it, and a fake platform that
// points there.
struct ConfigFixture {
  TempDir base;
  TempDir system;
  platform::FakePlatform fake;
  // Points the system override folder and the base directory at temporary folders, so no test
  // reads or writes outside them.
  ConfigFixture() {
    fake.system_override_directory = system.path();
    fake.Install();
    AppPaths::Get().SetBaseDirectory(base.path());
  }
  void WriteOpenSdk(const std::string& plain_json) {
    WriteBytes(base.path() + "opensdk.txt", Enciphered(plain_json));
  }
  void WriteSystemUrlFile(const std::string& plain_json,
                          const std::string& name = "vantourl.json") {
    WriteBytes(system.path() + name, plain_json);
  }
  void WriteConfigUrlFile(const std::string& plain_json,
                          const std::string& name = "vantourl.json") {
    WriteBytes(base.path() + "config/" + name, Enciphered(plain_json));
  }
};

// Checks every entry against its default, and AppType against its default integer of 1.
void ExpectDefaults(const COpenSDKConfig& config) {
  for (const ConfigEntry& entry : kConfigEntries) {
    EXPECT_EQ(config.Value(entry.key), entry.default_value) << entry.name;
  }
  EXPECT_EQ(config.AppType(), 1);
}

TEST(OpenSDKConfig, KeyTableIsComplete) {
  // The 63 keys of the service configuration and the CA bundle setting.
  EXPECT_EQ(std::size(kConfigEntries), 64u);
  std::set<std::string> names;
  for (const ConfigEntry& entry : kConfigEntries) {
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    // FindKey maps each name back to its own entry's key, so names and keys correspond one to one.
    EXPECT_EQ(COpenSDKConfig::FindKey(entry.name), entry.key);
  }
  EXPECT_FALSE(COpenSDKConfig::FindKey("NO_SUCH_KEY"));
  EXPECT_EQ(COpenSDKConfig::ConfigurationKey().size(), 9u);
}

TEST(OpenSDKConfig, WithoutTheFileEveryDefaultHolds) {
  ConfigFixture f;
  COpenSDKConfig config;
  // Load reports false when opensdk.txt is missing, yet the object stays usable with its defaults.
  EXPECT_FALSE(config.Load(f.base.path()));
  ExpectDefaults(config);
  EXPECT_EQ(config.Value(ConfigKey::WND_CLS_NAME_MSG_WND), "VantoKernel_WndMsg");
  // WideValue returns the UTF-16 form of the same value.
  EXPECT_EQ(config.WideValue(ConfigKey::WND_CLS_NAME_MSG_WND), u"VantoKernel_WndMsg");
  EXPECT_EQ(config.AppType(), 1);
  EXPECT_EQ(config.Value(ConfigKey::APP_TYPE), "1");
  EXPECT_EQ(config.Value(ConfigKey::DEBUG_LOG_FILE_NAME), "vanto");
}

TEST(OpenSDKConfig, LoadAppliesEverySectionAndOnlyWellTypedKeys) {
  ConfigFixture f;
  f.WriteOpenSdk(R"({
    // Comments are allowed, as in every file the kernel reads.
    "api_host": {"NEW_LOGIN_HOST": 5, "DB_SERVER": "https://auth.test", "FX_JS_HOST": "",
                 "GAME_NODE_HOST": null, "ANCHOR_HOST": ["x"], "WEAL_API_HOST": {},
                 "UNKNOWN": "ignored", "PROC_FILE_NAME_CORE_DLL": "wrong-section.so"},
    "module_dll": {"PROC_FILE_NAME_DEBUG_DLL": "libTrace.so"},
    "config_file": {"DEBUG_LOG_FILE_NAME": "trace", "CONFIG_FILE_NAME_URL": true},
    "update_dir": {"CONFIG_FILE_DIR_UPDATE_TMP": "upd"},
    "other_config": {"APP_TYPE": 7, "WND_CLS_NAME_MSG_WND": "名字"},
    "core_config": {"OFFICIAL_HOST_ADDRESS": "www.test"}
  })");
  // Only well-typed members of known keys in their own section count. Numbers, null, arrays,
  // objects, unknown names, a key placed in another section and a boolean for a string key are all
  // skipped.
  COpenSDKConfig config;
  ASSERT_TRUE(config.Load(f.base.path()));
  const std::map<ConfigKey, std::string> changed = {
      {ConfigKey::DB_SERVER, "https://auth.test"},
      {ConfigKey::FX_JS_HOST, ""},  // an empty string replaces the default too
      {ConfigKey::PROC_FILE_NAME_DEBUG_DLL, "libTrace.so"},
      {ConfigKey::DEBUG_LOG_FILE_NAME, "trace"},
      {ConfigKey::CONFIG_FILE_DIR_UPDATE_TMP, "upd"},
      {ConfigKey::APP_TYPE, "7"},
      {ConfigKey::WND_CLS_NAME_MSG_WND, "名字"},
      {ConfigKey::OFFICIAL_HOST_ADDRESS, "www.test"},
  };
  for (const ConfigEntry& entry : kConfigEntries) {
    auto it = changed.find(entry.key);
    EXPECT_EQ(config.Value(entry.key), it != changed.end() ? it->second : entry.default_value)
        << entry.name;
  }
  // The integer 7 also sets the string value of APP_TYPE to "7".
  EXPECT_EQ(config.AppType(), 7);
  // This key held the number 5, so it keeps its default.
  EXPECT_EQ(config.Value(ConfigKey::NEW_LOGIN_HOST), "https://login.vanto.example");
}

TEST(OpenSDKConfig, AppTypeMustBeAnInteger) {
  struct Case {
    const char* value;
    int expected;
  } cases[] = {{"\"2\"", 1}, {"2.5", 1}, {"true", 1}, {"4294967296", 1}, {"-3", -3}, {"0", 0}};
  for (const Case& c : cases) {
    ConfigFixture f;
    f.WriteOpenSdk(std::string(R"({"other_config": {"APP_TYPE": )") + c.value + "}}");
    COpenSDKConfig config;
    ASSERT_TRUE(config.Load(f.base.path())) << c.value;
    EXPECT_EQ(config.AppType(), c.expected) << c.value;
    EXPECT_EQ(config.Value(ConfigKey::APP_TYPE), std::to_string(c.expected)) << c.value;
  }
}

TEST(OpenSDKConfig, ASectionOfTheWrongTypeIsAbsent) {
  // A section that is a string, an array, an empty object, null or a number is ignored without
  // making Load fail.
  for (const char* section :
       {R"("https://x")", "[{\"NEW_LOGIN_HOST\":\"https://x\"}]", "{}", "null", "1"}) {
    ConfigFixture f;
    f.WriteOpenSdk(std::string(R"({"api_host": )") + section +
                   R"(, "update_dir": {"CONFIG_FILE_DIR_UPDATE_TMP": "upd"}})");
    COpenSDKConfig config;
    ASSERT_TRUE(config.Load(f.base.path())) << section;
    EXPECT_EQ(config.Value(ConfigKey::NEW_LOGIN_HOST), "https://login.vanto.example") << section;
    // The other sections still apply.
    EXPECT_EQ(config.Value(ConfigKey::CONFIG_FILE_DIR_UPDATE_TMP), "upd") << section;
  }
}

TEST(OpenSDKConfig, AnUnreadableFileLeavesEveryDefault) {
  const std::string good = R"({"api_host": {"DB_SERVER": "https://auth.test"}})";
  // Eight MiB of bytes that vary with the index.
  std::string huge(8 << 20, '\0');
  for (std::size_t i = 0; i < huge.size(); ++i)
    huge[i] = static_cast<char>((i * 2654435761u) >> 13);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"garbage", "\x01\x02\xFF\xFE garbage"},
      {"huge garbage", huge},
      {"huge enciphered garbage", Enciphered(huge)},
      {"huge unterminated string",
       Enciphered(R"({"api_host": {"DB_SERVER": ")" + std::string(8 << 20, 'a'))},
      {"plain JSON, not enciphered", good},
      {"truncated", Enciphered(good.substr(0, good.size() / 2))},
      {"truncated ciphertext", Enciphered(good).substr(0, 20)},
      {"wrong key", Encipher(good, "Wr0ngKey!") + "\n"},
      {"byte-order mark before the ciphertext", "\xEF\xBB\xBF" + Enciphered(good)},
      {"array root", Enciphered(R"([{"api_host": {"DB_SERVER": "https://auth.test"}}])")},
      {"empty object", Enciphered("{}")},
      {"scalar", Enciphered("\"text\"")},
  };
  for (const Case& c : cases) {
    ConfigFixture f;
    WriteBytes(f.base.path() + "opensdk.txt", c.bytes);
    COpenSDKConfig config;
    // Each case makes Load return false and change no value: undecodable or plain text, a wrong
    // key, a mark before the ciphertext, a truncation, or a root that is not a non-empty object.
    EXPECT_FALSE(config.Load(f.base.path())) << c.name;
    ExpectDefaults(config);
  }
}

TEST(OpenSDKConfig, AByteOrderMarkInsideThePlainTextIsAccepted) {
  ConfigFixture f;
  // The mark is enciphered along with the text, so it appears only after deciphering, where the
  // JSON reader accepts it.
  f.WriteOpenSdk("\xEF\xBB\xBF{\"api_host\": {\"DB_SERVER\": \"https://auth.test\"}}");
  COpenSDKConfig config;
  ASSERT_TRUE(config.Load(f.base.path()));
  EXPECT_EQ(config.Value(ConfigKey::DB_SERVER), "https://auth.test");
}

TEST(OpenSDKConfig, ASecondLoadReplacesTheValuesWithoutTouchingHeldSnapshots) {
  ConfigFixture f;
  COpenSDKConfig config;
  f.WriteOpenSdk(
      R"({"api_host": {"DB_SERVER": "https://a.test", "NEW_GAME_HOST": "https://g.test"}})");
  ASSERT_TRUE(config.Load(f.base.path()));
  // A snapshot holds the values of one load; a later Load installs a new set rather than changing
  // the one already held.
  const auto first = config.Snapshot();
  f.WriteOpenSdk(R"({"api_host": {"DB_SERVER": "https://b.test"}})");
  ASSERT_TRUE(config.Load(f.base.path()));
  EXPECT_EQ((*first)[ConfigKey::DB_SERVER], "https://a.test");
  EXPECT_EQ(config.Value(ConfigKey::DB_SERVER), "https://b.test");
  // Keys the second file does not name keep what the first one set.
  EXPECT_EQ(config.Value(ConfigKey::NEW_GAME_HOST), "https://g.test");
  // A second Load that finds no file changes nothing.
  fs::remove(f.base.path() + "opensdk.txt");
  EXPECT_FALSE(config.Load(f.base.path()));
  EXPECT_EQ(config.Value(ConfigKey::DB_SERVER), "https://b.test");
}

// Readers on many threads while Vanto_Init loads again: every snapshot is one file's
// values, never a mix.
TEST(OpenSDKConfig, ReadersNeverSeeAHalfAppliedLoad) {
  ConfigFixture f;
  // Builds a file that sets every host key to one value, so any difference among the hosts in one
  // table means a mixed read.
  auto file_setting_all_hosts = [](const std::string& host) {
    Json::Value root;
    for (const char* name : kHostKeyNames) root["api_host"][name] = host;
    return ToCompactJson(root);
  };
  const std::string dir_a = f.base.path() + "a/";
  const std::string dir_b = f.base.path() + "b/";
  WriteBytes(dir_a + "opensdk.txt", Enciphered(file_setting_all_hosts("https://a.test")));
  WriteBytes(dir_b + "opensdk.txt", Enciphered(file_setting_all_hosts("https://b.test")));
  COpenSDKConfig config;
  // Starting from b makes every table uniform before the readers begin.
  ASSERT_TRUE(config.Load(dir_b));  // the defaults differ from host to host
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const HostTable table = config.GetHostTable();
        // Every host from index 1 on is compared with NEW_LOGIN_HOST, and each difference counts
        // as mixed.
        for (std::size_t i = 1; i < kHostKeyCount; ++i) {
          if (table.Host(static_cast<HostKey>(i)) != table.Host(HostKey::NEW_LOGIN_HOST)) ++mixed;
        }
      }
    });
  }
  // There are 200 alternating loads, and the last one reads b, so the final values are b's.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(config.Load(i % 2 == 0 ? dir_a : dir_b));
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_EQ(config.Value(ConfigKey::DB_SERVER), "https://b.test");
}

TEST(OpenSDKConfig, LogSettingsComeFromTheConfiguration) {
  ConfigFixture f;
  f.WriteOpenSdk(R"({"module_dll": {"PROC_FILE_NAME_DEBUG_DLL": "libTrace.so"},
                     "config_file": {"DEBUG_LOG_FILE_NAME": "trace"}})");
  // Uses the process-wide instance because CurrentDebugLogSettings reads its values from it.
  ASSERT_TRUE(COpenSDKConfig::Get().Load(f.base.path()));
  const DebugLogSettings settings = CurrentDebugLogSettings();
  EXPECT_EQ(settings.library_file, "libTrace.so");
  EXPECT_EQ(settings.log_base_name, "trace");
  // Put the defaults back for any later test sharing this process.
  Json::Value defaults;
  // The defaults are written explicitly because Load keeps any key a file does not name, so
  // omitting them would leave this test's values in place.
  defaults["module_dll"]["PROC_FILE_NAME_DEBUG_DLL"] =
      EntryOf(ConfigKey::PROC_FILE_NAME_DEBUG_DLL).default_value;
  defaults["config_file"]["DEBUG_LOG_FILE_NAME"] =
      EntryOf(ConfigKey::DEBUG_LOG_FILE_NAME).default_value;
  f.WriteOpenSdk(ToCompactJson(defaults));
  ASSERT_TRUE(COpenSDKConfig::Get().Load(f.base.path()));
  EXPECT_EQ(CurrentDebugLogSettings().log_base_name, "vanto");
}

// ---- host table ----

void ExpectHosts(const HostTable& table, const COpenSDKConfig& config,
                 const std::map<HostKey, std::string>& overridden) {
  // For each host key, expects the given override if there is one, else the configuration value
  // stored under the same name.
  for (std::size_t i = 0; i < kHostKeyCount; ++i) {
    const auto key = static_cast<HostKey>(i);
    auto it = overridden.find(key);
    const std::string expected = it != overridden.end()
                                     ? it->second
                                     : config.Value(*COpenSDKConfig::FindKey(kHostKeyNames[i]));
    EXPECT_EQ(table.Host(key), expected) << kHostKeyNames[i];
  }
}

TEST(HostTable, ComesFromTheConfigurationInApiHostOrder) {
  ConfigFixture f;
  f.WriteOpenSdk(R"({"api_host": {"COS_SCENE_HOST": "https://scene.test"}})");
  COpenSDKConfig config;
  ASSERT_TRUE(config.Load(f.base.path()));
  const HostTable table = config.GetHostTable();
  ExpectHosts(table, config, {});
  EXPECT_EQ(table.Host(HostKey::COS_SCENE_HOST), "https://scene.test");
  EXPECT_EQ(table.Host(HostKey::NEW_LOGIN_HOST), "https://login.vanto.example");
  EXPECT_EQ(table.Host(HostKey::TM_QUEUE_UP_UDP_HOST), "queue-udp.vanto.example");
  // Find takes the key name as text and returns an optional value.
  EXPECT_EQ(table.Find("DB_SERVER"), "https://auth.vanto.example");
  // The two alternates of the authentication host are not in the table.
  EXPECT_FALSE(table.Find("DB_SERVER_BAK"));
  EXPECT_FALSE(table.Find("DB_SERVER_BAK_IP"));
  // Names and keys map to each other in both directions through the same index.
  for (std::size_t i = 0; i < kHostKeyCount; ++i) {
    EXPECT_EQ(HostTable::FindKey(kHostKeyNames[i]), static_cast<HostKey>(i));
    EXPECT_STREQ(HostTable::KeyName(static_cast<HostKey>(i)), kHostKeyNames[i]);
  }
}

TEST(HostTable, ThePlainSystemFileWinsAndTheEncipheredOneIsThenNotRead) {
  ConfigFixture f;
  f.WriteSystemUrlFile(R"({"DB_SERVER": "https://auth.override.test"})");
  f.WriteConfigUrlFile(R"({"NEW_LOGIN_HOST": "https://login.override.test"})");
  COpenSDKConfig config;
  // Only the system file's DB_SERVER applies; the enciphered login host is not used because a
  // valid system file was found.
  ExpectHosts(config.GetHostTable(), config, {{HostKey::DB_SERVER, "https://auth.override.test"}});
}

TEST(HostTable, AnInvalidSystemFileCountsAsAbsent) {
  // An empty, unparsable, truncated, empty-object or empty-array system file lets the enciphered
  // file under config/ apply instead.
  for (const char* system_file : {"", "not json", "{\"DB_SERVER\":", "{}", "[]"}) {
    ConfigFixture f;
    f.WriteSystemUrlFile(system_file);
    f.WriteConfigUrlFile(R"({"NEW_LOGIN_HOST": "https://login.override.test"})");
    COpenSDKConfig config;
    ExpectHosts(config.GetHostTable(), config,
                {{HostKey::NEW_LOGIN_HOST, "https://login.override.test"}});
  }
  // The system file is read as plain text: an enciphered one there is not JSON.
  ConfigFixture f;
  WriteBytes(f.system.path() + "vantourl.json", Enciphered(R"({"DB_SERVER": "https://x.test"})"));
  COpenSDKConfig config;
  EXPECT_EQ(config.GetHostTable().Host(HostKey::DB_SERVER), "https://auth.vanto.example");
}

TEST(HostTable, TheFileUnderConfigMustBeEnciphered) {
  ConfigFixture f;
  // A plain file under config/ does not decipher, so every host keeps its configured value.
  WriteBytes(f.base.path() + "config/vantourl.json", R"({"DB_SERVER": "https://x.test"})");
  COpenSDKConfig config;
  ExpectHosts(config.GetHostTable(), config, {});
}

TEST(HostTable, OnlyStringMembersOfTheTableApply) {
  ConfigFixture f;
  // Only string members under host key names apply, including an empty string. Numbers, null,
  // objects, arrays, DB_SERVER_BAK and unknown names are skipped.
  f.WriteSystemUrlFile(R"({
    "NEW_LOGIN_HOST": "", "DB_SERVER": 5, "NEW_GAME_HOST": null, "ANCHOR_HOST": {"a": 1},
    "FX_JS_HOST": ["https://x.test"], "DB_SERVER_BAK": "https://bak.test", "OTHER": "x",
    "TM_QUEUE_UP_UDP_HOST": "udp.test"})");
  COpenSDKConfig config;
  const HostTable table = config.GetHostTable();
  ExpectHosts(table, config,
              {{HostKey::NEW_LOGIN_HOST, ""}, {HostKey::TM_QUEUE_UP_UDP_HOST, "udp.test"}});
  // Find tells an empty host from a missing one: here it returns an empty string, not nothing.
  EXPECT_EQ(table.Find("NEW_LOGIN_HOST"), "");
}

TEST(HostTable, IsRebuiltForEveryCallUnderTheConfiguredName) {
  ConfigFixture f;
  // CONFIG_FILE_NAME_URL renames the URL file in both folders.
  f.WriteOpenSdk(R"({"config_file": {"CONFIG_FILE_NAME_URL": "hosts.json"}})");
  COpenSDKConfig config;
  ASSERT_TRUE(config.Load(f.base.path()));
  f.WriteSystemUrlFile(R"({"DB_SERVER": "https://default-name.test"})");  // not the configured name
  EXPECT_EQ(config.GetHostTable().Host(HostKey::DB_SERVER), "https://auth.vanto.example");
  f.WriteConfigUrlFile(R"({"DB_SERVER": "https://one.test"})", "hosts.json");
  EXPECT_EQ(config.GetHostTable().Host(HostKey::DB_SERVER), "https://one.test");
  // The system file under the configured name now takes precedence over the one under config/.
  f.WriteSystemUrlFile(R"({"DB_SERVER": "https://two.test"})", "hosts.json");
  EXPECT_EQ(config.GetHostTable().Host(HostKey::DB_SERVER), "https://two.test");
  fs::remove(f.system.path() + "hosts.json");
  fs::remove(f.base.path() + "config/hosts.json");
  // With both files gone the configured value returns, so nothing is carried over from earlier
  // calls.
  EXPECT_EQ(config.GetHostTable().Host(HostKey::DB_SERVER), "https://auth.vanto.example");
}

TEST(HostTable, ApplyUrlFileReportsWhetherTheFileWasRead) {
  TempDir dir;
  HostTable table;
  table.SetHost(HostKey::DB_SERVER, "https://auth.test");
  // ApplyUrlFile returns whether the file was read and parsed, not whether a host changed: a
  // missing file gives false, while a JSON array gives true.
  EXPECT_FALSE(table.ApplyUrlFile(dir.path() + "missing.json", false));
  WriteBytes(dir.path() + "array.json", R"(["DB_SERVER"])");
  EXPECT_TRUE(table.ApplyUrlFile(dir.path() + "array.json", false));  // read, nothing to apply
  WriteBytes(dir.path() + "enc.json", Enciphered(R"({"DB_SERVER": "https://enc.test"})"));
  // The second argument selects deciphering: read as plain, the enciphered file fails and leaves
  // the host unchanged, and with true it applies.
  EXPECT_FALSE(table.ApplyUrlFile(dir.path() + "enc.json", false));
  EXPECT_EQ(table.Host(HostKey::DB_SERVER), "https://auth.test");
  EXPECT_TRUE(table.ApplyUrlFile(dir.path() + "enc.json", true));
  EXPECT_EQ(table.Host(HostKey::DB_SERVER), "https://enc.test");
}

}  // namespace
}  // namespace vanto
