// The one change a type-1 game setting may make: the locale value of a game's settings
// file. The setting's value comes from the service (or from temp/gameconfig.json when
// it is put back), so everything it names is checked before a byte is written:
//
//  - the value is "<drive path>|<locale>";
//  - the drive path is absolute ("C:\dir\file" or "C:/dir/file"), its parts are
//    non-empty file names without "." / ".." or characters a file name cannot hold;
//  - drive X stands for the folder <drives root>x/; the file must exist, be a regular
//    file and resolve (symbolic links followed) inside the real path of that folder;
//  - the locale is 1 to 64 characters of letters, digits, '_', '-', '.', '@', so the
//    new text cannot add a line, a key or a quote to the file;
//  - only the scalar of the first "locale:" line changes, and the file is replaced
//    atomically.
#ifndef VANTO_KERNEL_LOCALE_SETTING_H_
#define VANTO_KERNEL_LOCALE_SETTING_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vanto {

struct LocaleSettingValue {
  std::string path_text;  // as given, e.g. "C:\ProgramData\Game\settings.yaml"
  std::string locale;
};

// Splits "<path>|<locale>" (exactly one '|'). The parts are not checked here.
std::optional<LocaleSettingValue> ParseLocaleSettingValue(std::string_view value);
std::string FormatLocaleSettingValue(const LocaleSettingValue& value);

// 0 to 64 characters of [A-Za-z0-9_.@-]; empty only when |allow_empty|.
bool IsLocaleText(std::string_view text, bool allow_empty);

// Where a drive path lies below |drives_root| (ending in '/'): the drive's folder
// (<drives_root>x/) and the file below it. Nullopt for anything but a plain absolute
// drive path.
struct MappedDrivePath {
  std::string drive_folder;
  std::string file;
};
std::optional<MappedDrivePath> MapDrivePath(std::string_view path_text,
                                            const std::string& drives_root);

// The real path of the mapped file when it is an existing regular file inside the real
// path of its drive folder; otherwise nullopt and |reason| says why.
std::optional<std::string> ResolveInsideDrive(const MappedDrivePath& mapped, std::string* reason);

// The characters of the locale scalar in settings text: the value of the first line
// whose key is exactly "locale" (any indentation), inside its quotes when quoted, a
// bare value ending before a " #" comment or trailing blanks. Nullopt when there is no
// such line, its value is missing, or a quote is not closed on the line.
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};
std::optional<TextSpan> FindLocaleValue(std::string_view text);

// A settings file ready for its locale to change: checked, read, its locale found.
struct LocaleTarget {
  std::string real_path;
  std::string text;  // the file's bytes
  TextSpan span;
  std::string current;
};
// Checks |value| (all the rules above; |allow_empty_locale| lets an empty value that a
// file held be put back) and reads its file. The file's current locale must itself be
// locale text (empty allowed), so that it can be put back. Nullopt with |reason| else.
std::optional<LocaleTarget> OpenLocaleTarget(const LocaleSettingValue& value,
                                             const std::string& drives_root,
                                             bool allow_empty_locale, std::string* reason);
// Writes |locale| into |target|'s span and replaces the file atomically (nothing is
// written when the value is already |locale|). False when the write failed.
bool WriteLocale(const LocaleTarget& target, std::string_view locale);

}  // namespace vanto

#endif  // VANTO_KERNEL_LOCALE_SETTING_H_
