/*
 * Checks the locale-setting helpers one layer at a time, from plain text up to files on disk. A
 * setting value is split into a path and a locale, and the locale text is checked on its own. A
 * drive path is mapped below a root folder, and the first locale line of a YAML text is found as a
 * byte span. The fixture then builds a root with a "c" drive folder so that OpenLocaleTarget can
 * resolve, read and refuse real files. WriteLocale is only called on a target that
 * OpenLocaleTarget returned.
 */
#include "kernel/locale_setting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/file_util.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;

// The value must hold exactly one bar: with none the path has no locale, and with two the split is
// ambiguous, so both are refused. Formatting a parsed value gives back the original text.
TEST(LocaleSetting, TheValueIsAPathAndALocaleAroundOneBar) {
  const auto value = ParseLocaleSettingValue("C:\\dir\\f.yaml|zh_CN");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->path_text, "C:\\dir\\f.yaml");
  EXPECT_EQ(value->locale, "zh_CN");
  EXPECT_EQ(FormatLocaleSettingValue(*value), "C:\\dir\\f.yaml|zh_CN");
  EXPECT_FALSE(ParseLocaleSettingValue("C:\\dir\\f.yaml"));
  EXPECT_FALSE(ParseLocaleSettingValue("C:\\a|b|zh_CN"));
}

// The first argument is checked character by character: spaces, quotes, newlines, '#', ':',
// slashes and non-ASCII are refused, so the text cannot end a YAML scalar or add a key. Passing
// true as the second argument lets the empty text through.
TEST(LocaleSetting, LocaleTextCannotCarryAnythingButALocale) {
  for (const char* ok : {"zh_CN", "en-US", "en_US.UTF-8", "sr@latin", "C"}) {
    EXPECT_TRUE(IsLocaleText(ok, false)) << ok;
  }
  for (const char* bad : {"", "zh CN", "zh_CN\nfoo: bar", "\"zh\"", "zh'", "zh#", "zh:CN", "zh/CN",
                          "zh\\CN", "中文"}) {
    EXPECT_FALSE(IsLocaleText(bad, false)) << bad;
  }
  EXPECT_TRUE(IsLocaleText("", true));
  // 64 characters is the longest text accepted; 65 is refused.
  EXPECT_TRUE(IsLocaleText(std::string(64, 'a'), false));
  EXPECT_FALSE(IsLocaleText(std::string(65, 'a'), false));
}

// A path is accepted only as a drive letter, a colon, a separator, and then non-empty plain
// segments. Any ".", "..", empty segment, trailing separator, extra colon or wildcard makes it
// refused, as do relative, UNC and POSIX forms. Either slash direction works, and the letter is
// lowercased.
TEST(LocaleSetting, OnlyPlainAbsoluteDrivePathsMapBelowTheirDriveFolder) {
  struct Case {
    const char* path;
    const char* file;  // null: refused
  } cases[] = {
      {"C:\\ProgramData\\Game Co\\live.product_settings.yaml",
       "/r/c/ProgramData/Game Co/live.product_settings.yaml"},
      {"d:/Games/x.yaml", "/r/d/Games/x.yaml"},
      {"C:\\x", "/r/c/x"},
      {"C:\\a\\..\\..\\etc\\passwd", nullptr},
      {"C:\\a\\.\\b", nullptr},
      {"C:\\..", nullptr},
      {"C:\\a\\\\b", nullptr},
      {"C:\\a\\", nullptr},
      {"C:\\", nullptr},
      {"C:x.yaml", nullptr},
      {"/etc/passwd", nullptr},
      {"\\\\server\\share\\f", nullptr},
      {"relative\\f.yaml", nullptr},
      {"1:\\f", nullptr},
      {"C:\\a:stream", nullptr},
      {"C:\\a\\b?", nullptr},
      {"C:\\a\nb", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto mapped = MapDrivePath(c.path, "/r/");
    if (c.file == nullptr) {
      EXPECT_FALSE(mapped);
    } else {
      ASSERT_TRUE(mapped);
      EXPECT_EQ(mapped->file, c.file);
      // The drive folder is the root plus the letter at index 3 of the mapped file: for "/r/c/x",
      // index 3 is 'c', which gives "/r/c/".
      EXPECT_EQ(mapped->drive_folder, std::string("/r/") + mapped->file[3] + "/");
    }
  }
}

// Only a line whose key is exactly "locale" followed by ": " counts, and it may be indented by
// spaces or a tab. Surrounding quotes and a trailing comment are left out of the span. A missing
// value, a missing space after the colon, or an unclosed quote yields nothing, and later duplicate
// keys are ignored.
TEST(LocaleSetting, TheFirstLocaleLineGivesTheValue) {
  struct Case {
    const char* text;
    const char* value;  // null: none found
  } cases[] = {
      {"locale: zh_CN\n", "zh_CN"},
      {"settings:\n    locale: \"en_US\"\n    other: 1\n", "en_US"},
      {"settings:\r\n  locale: 'ko_KR'\r\n", "ko_KR"},
      {"locale: en_GB   # chosen by the user\n", "en_GB"},
      {"\tlocale: en_GB", "en_GB"},
      {"locale: \"\"\n", ""},
      {"locale_data:\n  available: [a]\nlocale: fr_FR\nlocale: de_DE\n", "fr_FR"},
      {"default_locale: ja_JP\n", nullptr},
      {"locale:ja_JP\n", nullptr},
      {"locale:\n", nullptr},
      {"locale:   # nothing\n", nullptr},
      {"locale: \"en_US\n\"\n", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    const auto span = FindLocaleValue(text);
    if (c.value == nullptr) {
      EXPECT_FALSE(span);
    } else {
      ASSERT_TRUE(span);
      // The span holds offsets into the text, with end exclusive: in "locale: zh_CN\n", begin is 8
      // and end is 13.
      EXPECT_EQ(text.substr(span->begin, span->end - span->begin), c.value);
    }
  }
}

class LocaleTargetTest : public ::testing::Test {
 protected:
  // Only drive "c" exists under the root, with a "Game" folder inside it, so any other drive
  // letter has no folder to resolve to.
  LocaleTargetTest() { fs::create_directories(Root() + "c/Game"); }
  std::string Root() const { return dir_.path() + "drives/"; }
  void Write(const std::string& path, const std::string& text) {
    ASSERT_TRUE(ReplaceFileAtomically(path, text));
  }
  std::optional<LocaleTarget> Open(const std::string& path_text, std::string* reason) {
    // Every open in this fixture asks for "zh_CN" and passes false as the third argument; the
    // reason is filled in when the open is refused.
    return OpenLocaleTarget({path_text, "zh_CN"}, Root(), false, reason);
  }
  testing::TempDir dir_;
  // A second temporary folder that lies outside the root, used as the target of escaping links.
  testing::TempDir outside_;
};

// Rewriting keeps the CRLF line ends, the surrounding quotes, the trailing comment and the
// look-alike key "locale_x" untouched.
TEST_F(LocaleTargetTest, OnlyTheLocaleScalarChangesAndQuotesAndLineEndsStay) {
  const std::string file = Root() + "c/Game/settings.yaml";
  Write(file, "product: x\r\nsettings:\r\n  locale: \"en_US\" # note\r\n  locale_x: 1\r\n");
  std::string reason;
  const auto target = Open("C:\\Game\\settings.yaml", &reason);
  ASSERT_TRUE(target) << reason;
  EXPECT_EQ(target->current, "en_US");
  ASSERT_TRUE(WriteLocale(*target, "zh_CN"));
  EXPECT_EQ(testing::ReadFile(file),
            "product: x\r\nsettings:\r\n  locale: \"zh_CN\" # note\r\n  locale_x: 1\r\n");
}

// A link whose target stays inside the drive folder is resolved, and the target file is written.
// The link itself is kept as a link rather than being replaced by a plain file.
TEST_F(LocaleTargetTest, LinksInsideTheDriveAreFollowedAndTheTargetIsWritten) {
  const std::string real = Root() + "c/Game/real.yaml";
  Write(real, "locale: en_US\n");
  fs::create_symlink(real, Root() + "c/Game/link.yaml");
  std::string reason;
  const auto target = Open("C:\\Game\\link.yaml", &reason);
  ASSERT_TRUE(target) << reason;
  ASSERT_TRUE(WriteLocale(*target, "zh_CN"));
  EXPECT_EQ(testing::ReadFile(real), "locale: zh_CN\n");
  EXPECT_TRUE(fs::is_symlink(Root() + "c/Game/link.yaml"));
}

// Each path is refused with a reason: a file link or a folder link leading outside, a missing
// file, a folder, a drive that is a file, an absent drive, and ".." segments. Neither file outside
// the root is modified.
TEST_F(LocaleTargetTest, AnythingResolvingOutsideTheDriveFolderIsRefused) {
  const std::string victim = outside_.path() + "victim.yaml";
  Write(victim, "locale: en_US\n");
  fs::create_directories(outside_.path() + "dir");
  Write(outside_.path() + "dir/victim.yaml", "locale: en_US\n");
  fs::create_symlink(victim, Root() + "c/Game/escape.yaml");
  fs::create_symlink(outside_.path() + "dir", Root() + "c/Linked");
  fs::create_directories(Root() + "c/Game/folder.yaml");
  Write(Root() + "d", "locale: en_US\n");  // drive d is a file, not a folder

  for (const char* path :
       {"C:\\Game\\escape.yaml", "C:\\Linked\\victim.yaml", "C:\\Game\\missing.yaml",
        "C:\\Game\\folder.yaml", "D:\\x.yaml", "E:\\x.yaml", "C:\\Game\\..\\..\\..\\victim.yaml"}) {
    SCOPED_TRACE(path);
    std::string reason;
    EXPECT_FALSE(Open(path, &reason));
    EXPECT_FALSE(reason.empty());
  }
  EXPECT_EQ(testing::ReadFile(victim), "locale: en_US\n");
  EXPECT_EQ(testing::ReadFile(outside_.path() + "dir/victim.yaml"), "locale: en_US\n");
}

// A file is refused when it has no locale line, or when its value is not locale text (it contains
// a space, or is a flow list). A requested locale holding a newline is refused too, and so is an
// empty one when false is passed.
TEST_F(LocaleTargetTest, AFileWhoseLocaleCannotBePutBackIsLeftAlone) {
  const std::string file = Root() + "c/Game/s.yaml";
  for (const char* text : {"other: 1\n", "locale: en US\n", "locale: [en]\n"}) {
    SCOPED_TRACE(text);
    Write(file, text);
    std::string reason;
    EXPECT_FALSE(Open("C:\\Game\\s.yaml", &reason));
  }
  std::string reason;
  EXPECT_FALSE(OpenLocaleTarget({"C:\\Game\\s.yaml", "zh\nx: 1"}, Root(), false, &reason));
  EXPECT_FALSE(OpenLocaleTarget({"C:\\Game\\s.yaml", ""}, Root(), false, &reason));
}

}  // namespace
}  // namespace vanto
