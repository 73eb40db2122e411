/*
 * Checks that VersionInfo::Load reads verinfo.json from the base directory set in AppPaths,
 * enciphered with secrets::kConfigKey, and takes file_ver and file_gray only when both are present
 * as a string and a bool. Any other content, a plain unenciphered file or no file leaves a fresh
 * object at an empty version and false, and leaves the shared object with the values it already
 * held.
 */
#include "common/version_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "common/app_paths.h"
#include "common/crypto.h"
#include "support/temp_dir.h"
#include "vanto_secrets.h"

namespace vanto {
namespace {

TEST(VersionInfo, TakesBothValuesOnlyWhenBothAreTyped) {
  testing::TempDir dir;
  AppPaths::Get().SetBaseDirectory(dir.path());
  const std::string path = dir.path() + "verinfo.json";
  struct Case {
    const char* name;
    std::string bytes;  // empty: no file
    std::u16string file_ver;
    bool file_gray;
  } cases[] = {
      {"both", Encipher(R"({"file_ver":"2.5.0.1","file_gray":true})", secrets::kConfigKey),
       u"2.5.0.1", true},
      {"not gray", Encipher(R"({"file_ver":"2.6","file_gray":false})", secrets::kConfigKey), u"2.6",
       false},
      {"empty version", Encipher(R"({"file_ver":"","file_gray":true})", secrets::kConfigKey), u"",
       true},
      {"gray missing", Encipher(R"({"file_ver":"2.5.0.1"})", secrets::kConfigKey), u"", false},
      {"gray as text", Encipher(R"({"file_ver":"2.5","file_gray":"true"})", secrets::kConfigKey),
       u"", false},
      {"version as number", Encipher(R"({"file_ver":25,"file_gray":true})", secrets::kConfigKey),
       u"", false},
      {"plain file", R"({"file_ver":"2.5.0.1","file_gray":true})", u"", false},
      {"no file", "", u"", false},
  };
  for (const Case& c : cases) {
    // Removing the file first makes the no-file case real and keeps one case's file from leaking
    // into the next.
    std::remove(path.c_str());
    if (!c.bytes.empty()) std::ofstream(path, std::ios::binary) << c.bytes;
    VersionInfo fresh;  // one load per object, as at start
    fresh.Load();
    const VersionInfo::Values values = fresh.Current();
    EXPECT_EQ(values.file_ver, c.file_ver) << c.name;
    EXPECT_EQ(values.file_gray, c.file_gray) << c.name;
    EXPECT_EQ(fresh.FileVer(), c.file_ver) << c.name;
    EXPECT_EQ(fresh.FileGray(), c.file_gray) << c.name;
  }
}

TEST(VersionInfo, AnUnusableFileKeepsTheHeldValues) {
  testing::TempDir dir;
  AppPaths::Get().SetBaseDirectory(dir.path());
  const std::string path = dir.path() + "verinfo.json";
  std::ofstream(path, std::ios::binary)
      << Encipher(R"({"file_ver":"3.0","file_gray":true})", secrets::kConfigKey);
  // Get returns the shared instance, so the values loaded from the first file must survive the
  // second Load, whose file has no file_gray.
  VersionInfo& info = VersionInfo::Get();
  info.Load();
  std::ofstream(path, std::ios::binary) << Encipher(R"({"file_ver":"4.0"})", secrets::kConfigKey);
  info.Load();
  EXPECT_EQ(info.FileVer(), u"3.0");
  EXPECT_TRUE(info.FileGray());
}

}  // namespace
}  // namespace vanto
