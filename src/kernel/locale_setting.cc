/*
 * Checks and carries out a locale change in one settings file named by a drive path.
 * ParseLocaleSettingValue splits the stored text. OpenLocaleTarget then runs the checks in order
 * (locale text, MapDrivePath, ResolveInsideDrive, reading, FindLocaleValue) and returns the file's
 * bytes with the span of its current value. WriteLocale splices a new value into that span and
 * replaces the file. A failed check stops the chain with a reason, and nothing is written before
 * every check has passed.
 */
#include "kernel/locale_setting.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "common/file_util.h"

namespace vanto {
namespace {

constexpr std::size_t kMaxLocaleLength = 64;
// Matched with its colon, so a key such as "locales:" does not match.
constexpr std::string_view kLocaleKey = "locale:";
// Characters no file name may hold (':' would also open an alternate stream).
constexpr std::string_view kNotInNames = ":*?\"<>|";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A part of a drive path that names a file or folder and nothing else.
bool IsPlainName(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (char c : part) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes and DEL are refused; bytes of 0x80 and above pass, so UTF-8 names are kept.
    if (byte < 0x20 || byte == 0x7f) return false;
    if (kNotInNames.find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::optional<std::string> RealPath(const std::string& path) {
  // realpath with a null buffer allocates its result, which std::free releases here; it fails when
  // the path does not exist.
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

}  // namespace

std::optional<LocaleSettingValue> ParseLocaleSettingValue(std::string_view value) {
  const std::size_t bar = value.find('|');
  // Exactly one '|': "a|b" splits, while "a" and "a|b|c" give nullopt. Either side may be empty.
  if (bar == std::string_view::npos || value.find('|', bar + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  return LocaleSettingValue{std::string(value.substr(0, bar)), std::string(value.substr(bar + 1))};
}

std::string FormatLocaleSettingValue(const LocaleSettingValue& value) {
  return value.path_text + "|" + value.locale;
}

bool IsLocaleText(std::string_view text, bool allow_empty) {
  if (text.empty()) return allow_empty;
  if (text.size() > kMaxLocaleLength) return false;
  for (char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == '@';
    if (!allowed) return false;
  }
  return true;
}

std::optional<MappedDrivePath> MapDrivePath(std::string_view path_text,
                                            const std::string& drives_root) {
  // Needs "X:" and a separator plus at least one more character, so "C:\" alone is refused.
  if (path_text.size() < 4 || path_text[1] != ':' ||
      (path_text[2] != '\\' && path_text[2] != '/')) {
    return std::nullopt;
  }
  char drive = path_text[0];
  if (drive >= 'A' && drive <= 'Z') drive = static_cast<char>(drive - 'A' + 'a');
  if (drive < 'a' || drive > 'z') return std::nullopt;
  MappedDrivePath mapped;
  // Example: "C:\Game\s.yaml" with root "/base/drives/" gives the folder "/base/drives/c/" and the
  // file "/base/drives/c/Game/s.yaml".
  mapped.drive_folder = drives_root + drive + "/";
  mapped.file = mapped.drive_folder;
  std::string_view rest = path_text.substr(3);
  while (true) {
    const std::size_t cut = rest.find_first_of("\\/");
    const std::string_view part = rest.substr(0, cut);
    // An empty part refuses doubled or trailing separators, as in "C:\a\\b" or "C:\a\".
    if (!IsPlainName(part)) return std::nullopt;
    mapped.file.append(part.data(), part.size());
    if (cut == std::string_view::npos) break;
    mapped.file.push_back('/');
    rest.remove_prefix(cut + 1);
  }
  return mapped;
}

std::optional<std::string> ResolveInsideDrive(const MappedDrivePath& mapped, std::string* reason) {
  const std::optional<std::string> folder = RealPath(mapped.drive_folder);
  struct stat info {};
  if (!folder || stat(folder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *reason = "盘符目录不存在";
    return std::nullopt;
  }
  const std::optional<std::string> file = RealPath(mapped.file);
  if (!file) {
    *reason = "设置文件不存在";
    return std::nullopt;
  }
  // The prefix ends in '/', so "/base/drives/cd/x" cannot pass for a file in "c"; requiring a
  // longer path refuses the folder itself.
  const std::string prefix = folder->back() == '/' ? *folder : *folder + "/";
  if (file->size() <= prefix.size() || file->compare(0, prefix.size(), prefix) != 0) {
    *reason = "设置文件不在允许的目录内";
    return std::nullopt;
  }
  // Checked on the resolved path, so a directory or device inside the folder is refused.
  if (stat(file->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    *reason = "设置文件不是普通文件";
    return std::nullopt;
  }
  return file;
}

std::optional<TextSpan> FindLocaleValue(std::string_view text) {
  std::size_t line = 0;
  while (line < text.size()) {
    std::size_t line_end = text.find('\n', line);
    if (line_end == std::string_view::npos) line_end = text.size();
    std::size_t content_end = line_end;
    // A CRLF line ending is handled by leaving the '\r' out of the content.
    if (content_end > line && text[content_end - 1] == '\r') --content_end;
    std::size_t at = line;
    while (at < content_end && IsBlank(text[at])) ++at;
    // The key must open the line after blanks and be followed by the line end or a blank;
    // "locale:en" is not a match, and the search moves on to the next line.
    if (text.compare(at, kLocaleKey.size(), kLocaleKey) == 0 &&
        (at + kLocaleKey.size() == content_end || IsBlank(text[at + kLocaleKey.size()]))) {
      at += kLocaleKey.size();
      while (at < content_end && IsBlank(text[at])) ++at;
      // The first matching line decides: an empty value or a comment there gives nullopt even when
      // a later line has a value.
      if (at == content_end || text[at] == '#') return std::nullopt;  // no value to change
      const char quote = text[at];
      if (quote == '"' || quote == '\'') {
        const std::size_t close = text.find(quote, at + 1);
        // The closing quote must be on the same line; for locale: "en" the span covers en without
        // its quotes.
        if (close == std::string_view::npos || close >= content_end) return std::nullopt;
        return TextSpan{at + 1, close};
      }
      // A bare value stops at a '#' that follows a blank, and then trailing blanks are dropped:
      // "locale: en_US # x" gives "en_US", while "en#x" stays whole.
      std::size_t end = at;
      while (end < content_end && !(text[end] == '#' && IsBlank(text[end - 1]))) ++end;
      while (end > at && IsBlank(text[end - 1])) --end;
      return TextSpan{at, end};
    }
    line = line_end + 1;
  }
  return std::nullopt;
}

std::optional<LocaleTarget> OpenLocaleTarget(const LocaleSettingValue& value,
                                             const std::string& drives_root,
                                             bool allow_empty_locale, std::string* reason) {
  if (!IsLocaleText(value.locale, allow_empty_locale)) {
    *reason = "语言值无效";
    return std::nullopt;
  }
  const std::optional<MappedDrivePath> mapped = MapDrivePath(value.path_text, drives_root);
  if (!mapped) {
    *reason = "设置文件路径无效";
    return std::nullopt;
  }
  std::optional<std::string> real = ResolveInsideDrive(*mapped, reason);
  if (!real) return std::nullopt;
  std::optional<std::string> text = ReadWholeFile(*real);
  if (!text) {
    *reason = "读取设置文件失败";
    return std::nullopt;
  }
  const std::optional<TextSpan> span = FindLocaleValue(*text);
  if (!span) {
    *reason = "设置文件中没有语言值";
    return std::nullopt;
  }
  std::string current = text->substr(span->begin, span->end - span->begin);
  // The current value must itself be locale text so that it can be saved and put back; a quoted
  // value holding a space is refused.
  if (!IsLocaleText(current, true)) {
    *reason = "设置文件中的语言值无法还原";
    return std::nullopt;
  }
  return LocaleTarget{std::move(*real), std::move(*text), *span, std::move(current)};
}

bool WriteLocale(const LocaleTarget& target, std::string_view locale) {
  // An equal value writes nothing and counts as success.
  if (target.current == locale) return true;
  std::string text;
  text.reserve(target.text.size() + locale.size());
  // The bytes before and after the span are kept as they are, including any quotes, comments and
  // line endings.
  text.append(target.text, 0, target.span.begin);
  text.append(locale);
  text.append(target.text, target.span.end, std::string::npos);
  return ReplaceFileAtomically(target.real_path, text);
}

}  // namespace vanto
