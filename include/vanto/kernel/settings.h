/* Settings, remembered accounts and reminders. Part of vanto/vanto_kernel.h; include that header. */
#ifndef VANTO_KERNEL_SETTINGS_H_
#define VANTO_KERNEL_SETTINGS_H_

#ifndef VANTO_KERNEL_H_
#error "include vanto/vanto_kernel.h instead"
#endif

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The user's client options. Vanto_Init reads them from config/setting.json; before it
 * (or without the file) every getter answers the default given below. Getters return
 * the current value at once. Each setter stores the value and rewrites
 * config/setting.json before it returns, together with the plain copy temp/cache that
 * the interface may read itself ("Setting": the options from "NotRemid" to
 * "ZoomSize"). When the file cannot be written the new value still holds for this
 * process and is written by the next setter.
 */

/* "Do not remind me" flag. Default false. */
VANTO_API bool Vanto_GetNotReminSetting(void);
VANTO_API void Vanto_SetNotReminSetting(bool value);

/* Closing the main window minimises to the tray. Default true. */
VANTO_API bool Vanto_GetCloseMinSetting(void);
VANTO_API void Vanto_SetCloseMinSetting(bool value);

/* Start with the system. Default false. */
VANTO_API bool Vanto_GetAutoRunSetting(void);
VANTO_API void Vanto_SetAutoRunSetting(bool value);

/* Create a desktop shortcut. Default true. */
VANTO_API bool Vanto_GetAutoCreateShotcutSetting(void);
VANTO_API void Vanto_SetAutoCreateShotcutSetting(bool value);

/* Zoom the interface automatically. Default true. */
VANTO_API bool Vanto_GetAutoZoomSetting(void);
VANTO_API void Vanto_SetAutoZoomSetting(bool value);

/*
 * Console old mode. The stored console mode is 1 by default; the setter stores 1 for
 * true and 0 for false. The getter answers true when the stored value is greater than
 * 0 (a hand-edited file may hold other numbers: 2 reads true, -1 reads false), so
 * the default is true and a value set is read back unchanged.
 */
VANTO_API bool Vanto_GetConsoleOldMode(void);
VANTO_API void Vanto_SetConsoleOldMode(bool value);

/*
 * Mode-4 enhancement, stored as 1 or 0; the getter answers stored value > 0. Default
 * false. It applies only to workstations older than Windows 8: on other systems (this
 * platform counts as version 10.0) Vanto_Init reads it as 0 and the file always
 * records 0, though a value set keeps its answer until the process ends.
 */
VANTO_API bool Vanto_GetMode4Enhance(void);
VANTO_API void Vanto_SetMode4Enhance(bool value);

/* UDP carried over TCP, stored as 1 or 0; the getter answers stored value > 0. Default false. */
VANTO_API bool Vanto_GetUdpToTcp(void);
VANTO_API void Vanto_SetUdpToTcp(bool value);

/*
 * Turn FEC off. The setter stores "always" (true) or "never" (false), and the getter
 * then answers that value. A fresh installation is in automatic mode, where the getter
 * answers true on a wired link and false when the adapter carrying the IPv4 default
 * route is wireless (tested once per process).
 */
VANTO_API bool Vanto_GetCloseFecFlag(void);
VANTO_API void Vanto_SetCloseFecFlag(bool value);

/* ------------------------------------------------------- Remembered accounts */

/* Capacity of one account slot, in VantoChar units, terminator included. */
#define VANTO_ACCOUNT_CAPACITY 50

/*
 * Remembers the phone account |account| (null or empty: nothing happens). The account
 * becomes the first of the list, its older copy is dropped and the list keeps the 3
 * most recent; config/history.json is rewritten before the call returns.
 */
VANTO_API void Vanto_RememberUserAccount(const VantoChar* account);

/*
 * The remembered accounts, most recent first (list convention 4). Each item is one
 * slot of VANTO_ACCOUNT_CAPACITY units holding the account, cut to 49 units and
 * terminated. False when |count| is null or no account is remembered.
 */
VANTO_API bool Vanto_GetAllUserAccount(VantoChar (*accounts)[VANTO_ACCOUNT_CAPACITY],
                                       unsigned* count);

/* ------------------------------------------------------ Process reminders */

#pragma pack(push, 1)
/* One process the interface reminds the user about (514 bytes, packed). */
typedef struct RemindProcessData {
  VantoChar name[256]; /* process name, cut to 255 units and terminated; offset 0 */
  bool check;          /* offset 512 */
  bool remind;         /* offset 513 */
} RemindProcessData;
#pragma pack(pop)

VANTO_LAYOUT_ASSERT(sizeof(RemindProcessData) == 514, "RemindProcessData is 514 bytes");
VANTO_LAYOUT_ASSERT(offsetof(RemindProcessData, check) == 512, "check at 512");
VANTO_LAYOUT_ASSERT(offsetof(RemindProcessData, remind) == 513, "remind at 513");

/*
 * The reminder list read from config/remind.json at Vanto_Init, in file order (list
 * convention 4). Missing "check" or "remind" members read false.
 */
VANTO_API bool Vanto_GetRemindProcessData(RemindProcessData* items, unsigned* count);

#ifdef __cplusplus
}
#endif

#endif /* VANTO_KERNEL_SETTINGS_H_ */
