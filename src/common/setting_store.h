// The user's client options, kept in config/setting.json (enciphered with the
// configuration key) and mirrored for the interface in the plain file temp/cache.
#ifndef VANTO_COMMON_SETTING_STORE_H_
#define VANTO_COMMON_SETTING_STORE_H_

#include <mutex>
#include <optional>
#include <string>

#include "common/singleton.h"
#include "platform/platform.h"

namespace vanto {

// FEC shut-off modes ("FecShut").
inline constexpr int kFecShutNever = 0;
inline constexpr int kFecShutAlways = 1;
inline constexpr int kFecShutAutomatic = 2;

// The settings record, in file order. Each field's initialiser is the value used when
// its member is missing from the file or has another type.
struct Settings {
  bool not_remind = false;           // "NotRemid"
  bool close_to_tray = true;         // "TurnOffMin"
  bool auto_run = false;             // "AutoRun"
  bool create_desktop_link = true;   // "CreateDesktopLink"
  int console_mode = 1;              // "ConsoleMode"
  int mode4_enhance = 0;             // "Mode4Enhance"
  int udp_to_tcp = 0;                // "UdpToTcp"
  bool auto_zoom = true;             // "AutoZoom"
  int zoom_size = -1;                // "ZoomSize"
  int fec_shut = kFecShutAutomatic;  // "FecShut"
  bool auto_find_game = true;        // "AutoFindGame"
  bool sticky_key = true;            // "StickyKey"
  bool win_key = false;              // "WinKey"

  bool operator==(const Settings& other) const;
};

// Whether the mode-4 enhancement applies on this system: only workstations older than
// Windows 8 (below version 6.2) keep it; everywhere else it reads and saves as 0.
bool Mode4EnhanceSupported(const platform::OsFacts& facts);

// The close-FEC decision for |fec_shut| when the default-route adapter is (or is not)
// wireless: never -> false, automatic -> off only on wired links, always (or any other
// value) -> true.
bool CloseFecDecision(int fec_shut, bool default_route_wireless);

// Whether the adapter carrying the IPv4 default route is wireless (false when no
// adapter carries it).
bool DefaultRouteIsWireless();

class SettingStore {
 public:
  // Reads config/setting.json, first copying config/cache.json into it when it does not
  // exist yet. A missing or unreadable file gives the defaults.
  void Load();

  // A copy of the whole record.
  Settings Snapshot() const;

  bool NotRemind() const;
  bool CloseToTray() const;
  bool AutoRun() const;
  bool CreateDesktopLink() const;
  bool AutoZoom() const;
  bool Mode4Enhance() const;  // value > 0
  bool UdpToTcp() const;      // value > 0
  // The console mode holds 1 by default and after SetConsoleOldMode(true), 0 after
  // SetConsoleOldMode(false); the old mode is on for any positive value, as the other
  // 0/1 options read.
  bool ConsoleOldMode() const;
  bool CloseFecFlag();
  int ZoomSize() const;
  bool AutoFindGame() const;
  bool StickyKey() const;
  bool WinKey() const;

  // Each setter stores the value, then saves the whole record. A failed save keeps the
  // new value in memory; the next save writes it.
  void SetNotRemind(bool value);
  void SetCloseToTray(bool value);
  void SetAutoRun(bool value);
  void SetCreateDesktopLink(bool value);
  void SetAutoZoom(bool value);
  void SetMode4Enhance(bool value);
  void SetUdpToTcp(bool value);
  void SetConsoleOldMode(bool value);
  void SetCloseFecFlag(bool value);

  // Writes the record into config/setting.json (other members of the file kept) and its
  // first nine fields into the mirror file. True when setting.json was written.
  bool Save();

  static SettingStore& Get() { return TSingleton<SettingStore>::Instance(); }

 private:
  template <typename Change>
  void Update(Change&& change);

  mutable std::mutex mutex_;
  Settings settings_;
  // Orders loads and whole saves, so the file always ends up with the latest record; the
  // record mutex above is never held while a file is read or written.
  std::mutex save_mutex_;
  // The wireless test is made once per object (one object per process).
  std::once_flag wireless_once_;
  bool default_route_wireless_ = false;
};

}  // namespace vanto

#endif  // VANTO_COMMON_SETTING_STORE_H_
