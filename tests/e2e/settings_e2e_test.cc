// Settings, remembered accounts and reminders through the real library: what one start
// sets is what the next start (a second copy of the library over the same files) reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "e2e/kernel_harness.h"

namespace vanto::testing {
namespace {

namespace fs = std::filesystem;

struct Options {
  bool close_min, auto_run, shortcut, auto_zoom, not_remind, console_old, mode4, udp, close_fec;
};

Options ReadOptions(const KernelHarness& k) {
  return {
      k.Bind<decltype(Vanto_GetCloseMinSetting)>("Vanto_GetCloseMinSetting")(),
      k.Bind<decltype(Vanto_GetAutoRunSetting)>("Vanto_GetAutoRunSetting")(),
      k.Bind<decltype(Vanto_GetAutoCreateShotcutSetting)>("Vanto_GetAutoCreateShotcutSetting")(),
      k.Bind<decltype(Vanto_GetAutoZoomSetting)>("Vanto_GetAutoZoomSetting")(),
      k.Bind<decltype(Vanto_GetNotReminSetting)>("Vanto_GetNotReminSetting")(),
      k.Bind<decltype(Vanto_GetConsoleOldMode)>("Vanto_GetConsoleOldMode")(),
      k.Bind<decltype(Vanto_GetMode4Enhance)>("Vanto_GetMode4Enhance")(),
      k.Bind<decltype(Vanto_GetUdpToTcp)>("Vanto_GetUdpToTcp")(),
      k.Bind<decltype(Vanto_GetCloseFecFlag)>("Vanto_GetCloseFecFlag")()};
}

std::vector<std::u16string> Accounts(const KernelHarness& k) {
  auto get = k.Bind<decltype(Vanto_GetAllUserAccount)>("Vanto_GetAllUserAccount");
  unsigned count = 0;
  if (!get(nullptr, &count)) return {};
  std::unique_ptr<VantoChar[][VANTO_ACCOUNT_CAPACITY]> slots(
      new VantoChar[count][VANTO_ACCOUNT_CAPACITY]);
  if (!get(slots.get(), &count)) return {};
  std::vector<std::u16string> accounts;
  for (unsigned i = 0; i < count; ++i) accounts.emplace_back(slots[i]);
  return accounts;
}

bool Mentions(const std::string& json, const std::string& member, const std::string& value) {
  return std::regex_search(json, std::regex("\"" + member + "\"\\s*:\\s*" + value));
}

TEST(SettingsE2e, AFreshInstallationAnswersTheDefaults) {
  KernelHarness k;
  for (int start = 0; start < 2; ++start) {  // before Vanto_Init and after it
    const Options o = ReadOptions(k);
    EXPECT_TRUE(o.close_min);
    EXPECT_FALSE(o.auto_run);
    EXPECT_TRUE(o.shortcut);
    EXPECT_TRUE(o.auto_zoom);
    EXPECT_FALSE(o.not_remind);
    EXPECT_TRUE(o.console_old);
    EXPECT_FALSE(o.mode4);
    EXPECT_FALSE(o.udp);
    EXPECT_TRUE(Accounts(k).empty());
    unsigned count = 5;
    EXPECT_FALSE(k.Bind<decltype(Vanto_GetRemindProcessData)>("Vanto_GetRemindProcessData")(
        nullptr, &count));
    EXPECT_EQ(count, 0u);
    k.Init();
  }
  // Reading changes nothing on disk.
  EXPECT_FALSE(fs::exists(k.base() + "config/setting.json"));
  EXPECT_FALSE(fs::exists(k.base() + "temp/cache"));
}

TEST(SettingsE2e, WhatOneStartSetsTheNextStartReads) {
  KernelHarness first;
  first.Init();
  first.Bind<decltype(Vanto_SetCloseMinSetting)>("Vanto_SetCloseMinSetting")(false);
  first.Bind<decltype(Vanto_SetAutoRunSetting)>("Vanto_SetAutoRunSetting")(true);
  first.Bind<decltype(Vanto_SetConsoleOldMode)>("Vanto_SetConsoleOldMode")(false);
  first.Bind<decltype(Vanto_SetUdpToTcp)>("Vanto_SetUdpToTcp")(true);
  first.Bind<decltype(Vanto_SetCloseFecFlag)>("Vanto_SetCloseFecFlag")(false);
  first.Bind<decltype(Vanto_SetMode4Enhance)>("Vanto_SetMode4Enhance")(true);
  auto remember = first.Bind<decltype(Vanto_RememberUserAccount)>("Vanto_RememberUserAccount");
  for (const VantoChar* account : {u"A", u"B", u"C", u"D"}) remember(account);

  const Options set = ReadOptions(first);
  EXPECT_FALSE(set.close_min);
  EXPECT_TRUE(set.auto_run);
  EXPECT_FALSE(set.console_old);
  EXPECT_TRUE(set.udp);
  EXPECT_FALSE(set.close_fec);
  EXPECT_TRUE(set.mode4);  // this process keeps what it set
  EXPECT_EQ(Accounts(first), (std::vector<std::u16string>{u"D", u"C", u"B"}));

  // The setting and account files are enciphered; the mirror is plain.
  const std::string setting = ReadFile(first.base() + "config/setting.json");
  EXPECT_FALSE(setting.empty());
  EXPECT_EQ(setting.find("AutoRun"), std::string::npos);
  EXPECT_EQ(ReadFile(first.base() + "config/history.json").find("\"B\""), std::string::npos);
  const std::string mirror = ReadFile(first.base() + "temp/cache");
  EXPECT_TRUE(Mentions(mirror, "TurnOffMin", "false")) << mirror;
  EXPECT_TRUE(Mentions(mirror, "AutoRun", "true")) << mirror;
  EXPECT_TRUE(Mentions(mirror, "ConsoleMode", "0")) << mirror;
  EXPECT_TRUE(Mentions(mirror, "Mode4Enhance", "0")) << mirror;  // not on this system
  EXPECT_EQ(mirror.find("FecShut"), std::string::npos) << mirror;

  // A second copy of the library over a copy of the files, as the next start sees them.
  KernelHarness second(HarnessOptions{false});
  fs::copy(first.base() + "config", second.base() + "config", fs::copy_options::recursive);
  second.Init();
  const Options next = ReadOptions(second);
  EXPECT_FALSE(next.close_min);
  EXPECT_TRUE(next.auto_run);
  EXPECT_TRUE(next.shortcut);
  EXPECT_TRUE(next.auto_zoom);
  EXPECT_FALSE(next.console_old);
  EXPECT_TRUE(next.udp);
  EXPECT_FALSE(next.close_fec);
  EXPECT_FALSE(next.mode4);  // dropped at load on a system of version 6.2 or later
  EXPECT_EQ(Accounts(second), (std::vector<std::u16string>{u"D", u"C", u"B"}));

  // Remembering B again in the new start moves it to the front.
  second.Bind<decltype(Vanto_RememberUserAccount)>("Vanto_RememberUserAccount")(u"B");
  EXPECT_EQ(Accounts(second), (std::vector<std::u16string>{u"B", u"D", u"C"}));
}

}  // namespace
}  // namespace vanto::testing
