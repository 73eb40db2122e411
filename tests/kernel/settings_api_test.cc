// The settings exports over the kernel's objects: each pair reaches its own field, and
// the list exports fill the caller's slots and records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "common/account_history.h"
#include "common/app_paths.h"
#include "common/crypto.h"
#include "common/file_util.h"
#include "common/json_file.h"
#include "data/remind_data.h"
#include "platform/fake/fake_platform.h"
#include "support/temp_dir.h"
#include "vanto/vanto_kernel.h"
#include "vanto_secrets.h"

namespace vanto {
namespace {

class SettingsApiTest : public ::testing::Test {
 protected:
  SettingsApiTest() {
    // The paths are set and the fake platform is installed before any export runs, so the settings
    // file lands in the temporary directory.
    AppPaths::Get().SetBaseDirectory(dir_.path());
    fake_.os_facts = platform::OsFacts{false, 6, 1, 1, ""};  // keeps the mode-4 option
    fake_.adapters = std::vector<platform::AdapterInfo>{};
    fake_.Install();
  }
  std::string Path(const std::string& relative) const { return dir_.path() + relative; }
  testing::TempDir dir_;
  platform::FakePlatform fake_;
};

TEST_F(SettingsApiTest, EachSetterChangesOnlyItsOwnGetterAndItsMember) {
  // Each entry ties an export pair to the member name it is stored under in setting.json and to
  // its default value.
  struct Pair {
    const char* member;
    bool (*get)();
    void (*set)(bool);
    bool initial;
  } pairs[] = {
      {"NotRemid", Vanto_GetNotReminSetting, Vanto_SetNotReminSetting, false},
      {"TurnOffMin", Vanto_GetCloseMinSetting, Vanto_SetCloseMinSetting, true},
      {"AutoRun", Vanto_GetAutoRunSetting, Vanto_SetAutoRunSetting, false},
      {"CreateDesktopLink", Vanto_GetAutoCreateShotcutSetting, Vanto_SetAutoCreateShotcutSetting,
       true},
      {"AutoZoom", Vanto_GetAutoZoomSetting, Vanto_SetAutoZoomSetting, true},
      {"ConsoleMode", Vanto_GetConsoleOldMode, Vanto_SetConsoleOldMode, true},
      {"Mode4Enhance", Vanto_GetMode4Enhance, Vanto_SetMode4Enhance, false},
      {"UdpToTcp", Vanto_GetUdpToTcp, Vanto_SetUdpToTcp, false},
      {"FecShut", Vanto_GetCloseFecFlag, Vanto_SetCloseFecFlag, true},  // automatic, wired
  };
  // expected holds the value each getter should report; each flip below updates one entry of it.
  std::vector<bool> expected;
  for (const Pair& p : pairs) expected.push_back(p.initial);
  for (std::size_t i = 0; i < std::size(pairs); ++i) {
    // The flips accumulate: earlier pairs stay flipped, so any getter that reads another pair's
    // field, or any setter that writes one, shows up as a mismatch against expected.
    pairs[i].set(!pairs[i].initial);
    expected[i] = !pairs[i].initial;
    for (std::size_t j = 0; j < std::size(pairs); ++j) {
      EXPECT_EQ(pairs[j].get(), expected[j])
          << "after setting " << pairs[i].member << ", " << pairs[j].member;
    }
    Json::Value root;
    // The settings file is encrypted with the config key and must already hold the new value once
    // the setter returns.
    ASSERT_TRUE(ReadJsonFile(Path("config/setting.json"), root, secrets::kConfigKey));
    const Json::Value& stored = root["Setting"][pairs[i].member];
    // A member may be stored as a bool or as an int; an int counts as true when it is above 0.
    EXPECT_EQ(stored.isBool() ? stored.asBool() : stored.asInt() > 0, expected[i])
        << pairs[i].member;
  }
}

TEST_F(SettingsApiTest, AccountsFillFiftyUnitSlots) {
  unsigned count = 7;
  // With no accounts remembered, the call fails and sets the count to 0.
  EXPECT_FALSE(Vanto_GetAllUserAccount(nullptr, &count));
  EXPECT_EQ(count, 0u);
  const std::u16string long_account(60, u'9');
  // The 60-unit account comes back cut to 49 units, leaving the fiftieth unit of the slot for the
  // terminator.
  Vanto_RememberUserAccount(long_account.c_str());
  Vanto_RememberUserAccount(nullptr);  // counts as empty: nothing changes
  // The last account remembered is listed first.
  Vanto_RememberUserAccount(u"13800000000");

  // Both pointers null is refused.
  EXPECT_FALSE(Vanto_GetAllUserAccount(nullptr, nullptr));
  ASSERT_TRUE(Vanto_GetAllUserAccount(nullptr, &count));
  ASSERT_EQ(count, 2u);
  VantoChar slots[3][VANTO_ACCOUNT_CAPACITY];
  // Filling the slots with '#' shows which ones the call leaves unwritten.
  for (auto& slot : slots) std::fill(std::begin(slot), std::end(slot), u'#');
  count = 3;
  ASSERT_TRUE(Vanto_GetAllUserAccount(slots, &count));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(std::u16string(slots[0]), u"13800000000");
  EXPECT_EQ(std::u16string(slots[1]), long_account.substr(0, 49));
  EXPECT_EQ(slots[2][0], u'#');  // beyond the list: untouched
  // A room of 1 writes only the first slot and reports 1.
  count = 1;
  ASSERT_TRUE(Vanto_GetAllUserAccount(slots, &count));
  EXPECT_EQ(count, 1u);
}

TEST_F(SettingsApiTest, RemindItemsArePackedRecords) {
  const std::string long_name(300, 'n');
  // The file is written encrypted with the config key. A flag missing from an item reads as false,
  // and the 300-character name comes back cut to 255 units.
  ASSERT_TRUE(
      ReplaceFileAtomically(Path("config/remind.json"),
                            Encipher(R"({"process":[{"name":"a.exe","check":true},{"name":")" +
                                         long_name + R"(","remind":true}]})",
                                     secrets::kConfigKey)));
  unsigned count = 0;
  // Before CRemindData is loaded the export fails, even though the file exists.
  EXPECT_FALSE(Vanto_GetRemindProcessData(nullptr, &count));  // not loaded yet
  DataCenter::CRemindData::Get().Load();
  ASSERT_TRUE(Vanto_GetRemindProcessData(nullptr, &count));
  ASSERT_EQ(count, 2u);
  std::vector<RemindProcessData> items(3);
  // The 0x5A fill marks every byte the call does not write.
  std::memset(items.data(), 0x5A, items.size() * sizeof(RemindProcessData));
  count = 3;
  ASSERT_TRUE(Vanto_GetRemindProcessData(items.data(), &count));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(std::u16string(items[0].name), u"a.exe");
  EXPECT_TRUE(items[0].check);
  EXPECT_FALSE(items[0].remind);
  EXPECT_EQ(std::u16string(items[1].name), std::u16string(255, u'n'));
  EXPECT_FALSE(items[1].check);
  EXPECT_TRUE(items[1].remind);
  // Byte layout as the interface sees it.
  const auto* bytes = reinterpret_cast<const unsigned char*>(items.data());
  // The name takes 256 char16_t units, or 512 bytes, so check sits at byte 512 and remind at 513.
  // Each record is therefore 514 bytes with no padding, and the third starts at 1028.
  EXPECT_EQ(bytes[512], 1);      // check of the first item
  EXPECT_EQ(bytes[513], 0);      // remind of the first item
  EXPECT_EQ(bytes[514], 'n');    // the second item's name starts right after
  EXPECT_EQ(bytes[1028], 0x5A);  // the third item is untouched
  // A null count pointer is refused even with a valid array.
  EXPECT_FALSE(Vanto_GetRemindProcessData(items.data(), nullptr));
}

}  // namespace
}  // namespace vanto
