// Settings, remembered accounts and process reminders.
#include "common/account_history.h"
#include "common/setting_store.h"
#include "common/text.h"
#include "data/remind_data.h"
#include "kernel/api/conventions.h"
#include "vanto/vanto_kernel.h"

using vanto::SettingStore;
using vanto::api::Guard;
using vanto::api::GuardVoid;

extern "C" {

VANTO_API bool Vanto_GetNotReminSetting(void) {
  // Each getter reads one flag from the SettingStore singleton and hands Guard false as its
  // default; each setter passes the new value straight to the store and returns nothing.
  return Guard("Vanto_GetNotReminSetting", false, [] { return SettingStore::Get().NotRemind(); });
}

VANTO_API void Vanto_SetNotReminSetting(bool value) {
  // value is captured by copy; no other state is involved.
  GuardVoid("Vanto_SetNotReminSetting", [value] { SettingStore::Get().SetNotRemind(value); });
}

VANTO_API bool Vanto_GetCloseMinSetting(void) {
  return Guard("Vanto_GetCloseMinSetting", false, [] { return SettingStore::Get().CloseToTray(); });
}

VANTO_API void Vanto_SetCloseMinSetting(bool value) {
  GuardVoid("Vanto_SetCloseMinSetting", [value] { SettingStore::Get().SetCloseToTray(value); });
}

VANTO_API bool Vanto_GetAutoRunSetting(void) {
  return Guard("Vanto_GetAutoRunSetting", false, [] { return SettingStore::Get().AutoRun(); });
}

VANTO_API void Vanto_SetAutoRunSetting(bool value) {
  GuardVoid("Vanto_SetAutoRunSetting", [value] { SettingStore::Get().SetAutoRun(value); });
}

VANTO_API bool Vanto_GetAutoCreateShotcutSetting(void) {
  // The shortcut export reads the store's CreateDesktopLink flag, and its setter writes the same
  // flag.
  return Guard("Vanto_GetAutoCreateShotcutSetting", false,
               [] { return SettingStore::Get().CreateDesktopLink(); });
}

VANTO_API void Vanto_SetAutoCreateShotcutSetting(bool value) {
  GuardVoid("Vanto_SetAutoCreateShotcutSetting",
            [value] { SettingStore::Get().SetCreateDesktopLink(value); });
}

VANTO_API bool Vanto_GetAutoZoomSetting(void) {
  return Guard("Vanto_GetAutoZoomSetting", false, [] { return SettingStore::Get().AutoZoom(); });
}

VANTO_API void Vanto_SetAutoZoomSetting(bool value) {
  GuardVoid("Vanto_SetAutoZoomSetting", [value] { SettingStore::Get().SetAutoZoom(value); });
}

VANTO_API bool Vanto_GetConsoleOldMode(void) {
  // The console, enhance, UDP and FEC flags follow the same get and set pattern against their own
  // store accessors.
  return Guard("Vanto_GetConsoleOldMode", false,
               [] { return SettingStore::Get().ConsoleOldMode(); });
}

VANTO_API void Vanto_SetConsoleOldMode(bool value) {
  GuardVoid("Vanto_SetConsoleOldMode", [value] { SettingStore::Get().SetConsoleOldMode(value); });
}

VANTO_API bool Vanto_GetMode4Enhance(void) {
  return Guard("Vanto_GetMode4Enhance", false, [] { return SettingStore::Get().Mode4Enhance(); });
}

VANTO_API void Vanto_SetMode4Enhance(bool value) {
  GuardVoid("Vanto_SetMode4Enhance", [value] { SettingStore::Get().SetMode4Enhance(value); });
}

VANTO_API bool Vanto_GetUdpToTcp(void) {
  return Guard("Vanto_GetUdpToTcp", false, [] { return SettingStore::Get().UdpToTcp(); });
}

VANTO_API void Vanto_SetUdpToTcp(bool value) {
  GuardVoid("Vanto_SetUdpToTcp", [value] { SettingStore::Get().SetUdpToTcp(value); });
}

VANTO_API bool Vanto_GetCloseFecFlag(void) {
  return Guard("Vanto_GetCloseFecFlag", false, [] { return SettingStore::Get().CloseFecFlag(); });
}

VANTO_API void Vanto_SetCloseFecFlag(bool value) {
  GuardVoid("Vanto_SetCloseFecFlag", [value] { SettingStore::Get().SetCloseFecFlag(value); });
}

VANTO_API void Vanto_RememberUserAccount(const VantoChar* account) {
  // The account is copied into an owned string before AccountHistory remembers it.
  GuardVoid("Vanto_RememberUserAccount",
            [&] { vanto::AccountHistory::Get().Remember(vanto::CopyArg(account)); });
}

VANTO_API bool Vanto_GetAllUserAccount(VantoChar (*accounts)[VANTO_ACCOUNT_CAPACITY],
                                       unsigned* count) {
  return Guard("Vanto_GetAllUserAccount", false, [&] {
    // accounts points to fixed-size slots of VANTO_ACCOUNT_CAPACITY characters each; CopyList is
    // given the remembered accounts, the slots and count, and fills one slot per account through
    // the lambda.
    return vanto::api::CopyList(
        vanto::AccountHistory::Get().Accounts(), accounts, count,
        [](VantoChar(&slot)[VANTO_ACCOUNT_CAPACITY], const std::u16string& account) {
          // CopyField writes the account text into the fixed-size slot.
          CopyField(slot, account);
        });
  });
}

VANTO_API bool Vanto_GetRemindProcessData(RemindProcessData* items, unsigned* count) {
  return Guard("Vanto_GetRemindProcessData", false, [&] {
    // Produces one RemindProcessData per entry from the remind store, carrying the name together
    // with its check and remind values.
    return vanto::api::CopyList(
        vanto::DataCenter::CRemindData::Get().Entries(), items, count,
        [](RemindProcessData& item, const vanto::DataCenter::RemindEntry& entry) {
          CopyField(item.name, entry.name);
          item.check = entry.check;
          item.remind = entry.remind;
        });
  });
}

}  // extern "C"
