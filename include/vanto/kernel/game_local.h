/* Per-game local state. Part of vanto/vanto_kernel.h; include that header. */
#ifndef VANTO_KERNEL_GAME_LOCAL_H_
#define VANTO_KERNEL_GAME_LOCAL_H_

#ifndef VANTO_KERNEL_H_
#error "include vanto/vanto_kernel.h instead"
#endif

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Besides the catalogue, the kernel keeps two small files of its own for each game:
 *
 *  - temp/gameconfig.json: the user's choices: the launch path per launcher platform,
 *    the selected platform, the on/off state of each game setting, and what an
 *    applied setting replaced (so that it can be put back).
 *  - config/game.json: the last acceleration of each game (area, server, node, mode,
 *    times). Vanto_Init reads it; on the first start of a client that kept these
 *    records in config/cache.json, the records are carried over from there.
 *
 * Setters write the file before they return; a file that cannot be written leaves
 * nothing changed. A missing or unreadable file reads as empty: getters answer false
 * (or 0). Game, platform and setting-type arguments below 0 name nothing: getters
 * answer false and setters do nothing. Platform ids are those of the game's launch
 * entries (the catalogue's "start_url_group_list").
 */

/* ------------------------------------------------------------ Launch paths */

/* Records |path| as the user's launch path of game |gameId| on platform |platformId|. */
VANTO_API void Vanto_SetGameStartupPath(int gameId, int platformId, const VantoChar* path);

/* Records |platformId| as the platform the user selected for the game. */
VANTO_API void Vanto_SetGameStartupPathSelectPlatID(int gameId, int platformId);

/* The platform the user selected for the game; 0 when none was recorded. */
VANTO_API int Vanto_GetGameStartupPathSelectPlatID(int gameId);

/*
 * The launch to use for the game, from the user's choices and the game's launch
 * entries in the catalogue (known once its detail was downloaded):
 *
 *  1. The platform: the one the user selected; without a selection, the platform of
 *     the game's first launch entry; without entries, the lowest platform for which
 *     the user recorded a path.
 *  2. The path: the user's path for that platform when one is recorded and not empty;
 *     otherwise the "startup" text of the game's first launch entry for that platform.
 *  3. The parameters: the "run_param" text of that launch entry; empty when the game
 *     has no entry for the platform.
 *
 * Each output pointer may be null (that output is skipped). A text is copied with its
 * terminator; it is never cut, as a cut path would name another file. Returns false,
 * writing nothing, when no path is found or when a given buffer's capacity is not
 * greater than its text's length; VANTO_GAME_PATH_CAPACITY units always suffice.
 */
#define VANTO_GAME_PATH_CAPACITY 1024
VANTO_API bool Vanto_GetGameStartupPath_V2(int gameId, int* platformId, VantoChar* path,
                                           unsigned pathCapacity, VantoChar* runParam,
                                           unsigned runParamCapacity);

/* ------------------------------------------------------------ Game settings */

/*
 * A game setting offered with the game's detail (2569 bytes, packed), one per game and
 * type. Type 1 switches the game's interface language: |value| is "<settings file>|
 * <locale>", for example "C:\...\product_settings.yaml|zh_CN". Type 2 names a repair
 * tool of the tool box.
 */
#pragma pack(push, 1)
typedef struct GameSettingData {
  uint32_t gameId;       /* offset 0 */
  uint32_t type;         /* offset 4 */
  VantoChar name[256];   /* title shown to the user; offset 8 */
  VantoChar value[1024]; /* what the setting does (see above); offset 520 */
  uint8_t enabled;       /* on by default; offset 2568 */
} GameSettingData;
#pragma pack(pop)

VANTO_LAYOUT_ASSERT(sizeof(GameSettingData) == 2569, "GameSettingData is 2569 bytes");
VANTO_LAYOUT_ASSERT(offsetof(GameSettingData, type) == 4, "type at 4");
VANTO_LAYOUT_ASSERT(offsetof(GameSettingData, name) == 8, "name at 8");
VANTO_LAYOUT_ASSERT(offsetof(GameSettingData, value) == 520, "value at 520");
VANTO_LAYOUT_ASSERT(offsetof(GameSettingData, enabled) == 2568, "enabled at 2568");

/*
 * The settings that came with the game's last detail download, in the order received
 * (list convention 4). Text fields are cut to their capacity minus one and terminated.
 */
VANTO_API bool Vanto_GetGameSettingDataList(int gameId, GameSettingData* items, unsigned* count);

/*
 * The user's on/off choice for setting |settingType| of the game, as recorded by
 * Vanto_SetGameLocalSetting. Returns false, leaving *enabled untouched, when no choice
 * is recorded (or |enabled| is null); otherwise stores it in *enabled and returns true.
 * A recorded number, boolean or decimal text reads as on when it is not 0.
 */
VANTO_API bool Vanto_GetGameLocalSetting(int gameId, int settingType, bool* enabled);

/* Records the user's on/off choice for the setting (written as 1 or 0). */
VANTO_API void Vanto_SetGameLocalSetting(int gameId, int settingType, bool enabled);

/*
 * Hands setting |settingType| of the game to the kernel's setting worker, which runs it
 * in the background, one at a time, and logs the outcome. |text| is the setting's value
 * as Vanto_GetGameSettingDataList gives it; null or empty text takes the value of the
 * game's listed setting of that type. Returns true when the work was handed over;
 * false before Vanto_Init, or when there is no value.
 *
 *  - Type 1: the worker changes the locale value of the named settings file, and only
 *    that value of that file. It first records the value it replaces (kept until it is
 *    put back, so applying twice to the same file still restores the original); when
 *    that record cannot be written nothing is changed. The settings file must
 *    be an existing regular file named by an absolute drive path ("C:\...", without
 *    "." or ".." parts); drive X stands for the folder drives/x/ under the kernel's
 *    base directory (which an installer may link to where the game keeps that drive).
 *    The file must resolve inside that folder, symbolic links included, and hold a
 *    line "locale: <value>" (the first such line is changed; quotes and the rest of the
 *    line are kept). Locales are 1 to 64 letters, digits and "_", "-", ".", "@". The
 *    file is replaced atomically. Anything else is refused and logged.
 *  - Type 2 (repair tools): nothing is run on this platform; the worker logs so.
 */
VANTO_API bool Vanto_ExecGameSetting(int gameId, int settingType, const VantoChar* text);

/*
 * Asks the setting worker to put back, for every type-1 setting of game |gameId| that
 * was applied, the locale value it replaced, under the same rules as applying it. A
 * value put back is forgotten. Returns true when the work was handed over (false
 * before Vanto_Init).
 */
VANTO_API bool Vanto_RestoreGameSetting(int gameId);

/* ------------------------------------------------------- Last acceleration */

/*
 * The game's last acceleration. Every pointer may be null (that output is skipped).
 * The names are copied cut to their capacity minus one unit and terminated (nothing is
 * written for a capacity of 0). *automaticNode is 1 when the node was chosen
 * automatically. Times are as the acceleration recorded them: *lastTime when it last
 * ran, *lastSeconds how long, *totalSeconds the sum over all runs. False, with nothing
 * written, when the game has no record.
 */
VANTO_API bool Vanto_GetGameLastAccelInfoEx(int gameId, uint32_t* areaId, VantoChar* areaName,
                                            uint32_t areaNameCapacity, VantoChar* serverName,
                                            uint32_t serverNameCapacity, uint32_t* nodeId,
                                            uint8_t* automaticNode, uint32_t* mode,
                                            uint64_t* lastTime, uint64_t* lastSeconds,
                                            uint64_t* totalSeconds);

#ifdef __cplusplus
}
#endif

#endif /* VANTO_KERNEL_GAME_LOCAL_H_ */
