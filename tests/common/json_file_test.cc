/*
 * Tests reading and writing JSON files, plain or enciphered with a key, and the typed member
 * lookups on parsed values. ReadJsonFile accepts a byte-order mark, comments and text cut at a
 * NUL, but only a non-empty object or array counts as success, and on failure the output is reset
 * to null. Writes go through a temporary file that replaces the target. A failed write therefore
 * leaves the old file and no stray files, and a replaced file keeps its permission bits. The
 * member getters return nothing unless the member exists with the requested type.
 */
#include "common/json_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/crypto.h"
#include "common/file_util.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

using testing::ReadFile;
using testing::TempDir;

// Writes raw bytes, embedded NULs included, so each case reaches the reader exactly as given.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(JsonFile, ReadsTheFormsTheFilesComeIn) {
  TempDir dir;
  const std::string path = dir.path() + "f.json";
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"object", R"({"a":1})", true},
      {"array", "[1,2]", true},
      {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}", true},
      {"comments", "// note\n{\"a\":1 /* one */}", true},
      {"cut at NUL", std::string("{\"a\":1}\0garbage", 15), true},
      {"empty object", "{}", false},
      {"empty array", "[]", false},
      {"scalar", "42", false},
      {"null", "null", false},
      {"truncated", R"({"a":)", false},
      {"garbage", "\x01\x02\xFF", false},
      {"empty file", "", false},
  };
  for (const Case& c : cases) {
    Write(path, c.bytes);
    // Starts from a non-null value so that a failed read is seen to reset it.
    Json::Value value(7);
    EXPECT_EQ(ReadJsonFile(path, value), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_TRUE(value.isNull()) << c.name;
    }
  }
  Json::Value value(7);
  EXPECT_FALSE(ReadJsonFile(dir.path() + "missing.json", value));
  EXPECT_TRUE(value.isNull());
}

TEST(JsonFile, EnciphersAndDeciphersWithTheKey) {
  TempDir dir;
  const std::string path = dir.path() + "config/deep/setting.json";
  Json::Value root;
  root["Setting"]["AutoRun"] = true;
  root["名字"] = "值";
  ASSERT_TRUE(WriteJsonFile(path, root, "Vt9#kQ2xL"));
  const std::string stored = ReadFile(path);
  // The enciphered file ends in a newline, and its stored text does not reveal the member names.
  EXPECT_EQ(stored.back(), '\n');
  EXPECT_EQ(stored.find("AutoRun"), std::string::npos);
  Json::Value back;
  ASSERT_TRUE(ReadJsonFile(path, back, "Vt9#kQ2xL"));
  EXPECT_EQ(back, root);
  EXPECT_FALSE(ReadJsonFile(path, back, "wrongkey1"));
  EXPECT_FALSE(ReadJsonFile(path, back));  // Base64 text is not JSON
}

// A file edited in place by the kernel (a game's own settings file, say) keeps its
// permission bits; a new file is created readable by all.
TEST(JsonFile, ReplacingAFileKeepsItsPermissionBits) {
  TempDir dir;
  const std::string kept = dir.path() + "kept.yaml";
  // Masking with 07777 compares only the permission and special bits, not the file type bits.
  ASSERT_TRUE(ReplaceFileAtomically(kept, "a"));
  struct stat st {};
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(chmod(kept.c_str(), 0600), 0);
  ASSERT_TRUE(ReplaceFileAtomically(kept, "b"));
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(kept), "b");
}

TEST(JsonFile, AFailedWriteKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.path() + "cache.json";
  Json::Value first;
  first["v"] = 1;
  ASSERT_TRUE(WriteJsonFile(path, first));
  const std::string before = ReadFile(path);
  // A read-only folder refuses the temporary file.
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  Json::Value second;
  second["v"] = 2;
  const bool written = WriteJsonFile(path, second);
  // Permissions are restored right after the write, so the later steps and the cleanup run in a
  // writable folder.
  chmod(dir.path().c_str(), 0755);
  if (getuid() != 0) {  // root writes anyway
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile(path), before);
  }
  // A path whose folder is a file cannot be written at all, by anyone.
  EXPECT_FALSE(WriteJsonFile(path + "/inner.json", second));
  EXPECT_EQ(ReadFile(path), written ? ReadFile(path) : before);
  // No temporary files are left behind.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(JsonMembers, PresenceAndTypeChecks) {
  Json::Value o;
  ASSERT_TRUE(ParseJsonText(
      R"({"s":"x","e":"","i":5,"big":5000000000,"b":true,"n":null,"ea":[],"eo":{},"a":[1],"o":{"k":1},"f":1.5})",
      o));
  EXPECT_EQ(GetString(o, "s"), "x");
  EXPECT_EQ(GetString(o, "e"), "");  // an empty string is a value
  EXPECT_EQ(GetString(o, "i"), std::nullopt);
  EXPECT_EQ(GetInt(o, "i"), 5);
  // 5000000000 is outside the 32-bit range, so GetInt refuses it while GetInt64 accepts it.
  EXPECT_EQ(GetInt(o, "big"), std::nullopt);
  EXPECT_EQ(GetInt64(o, "big"), 5000000000LL);
  EXPECT_EQ(GetInt(o, "s"), std::nullopt);
  EXPECT_EQ(GetBool(o, "b"), true);
  EXPECT_EQ(GetBool(o, "i"), std::nullopt);
  EXPECT_EQ(GetDouble(o, "f"), 1.5);
  // FindMember treats null, an empty array and an empty object the same as an absent member.
  EXPECT_EQ(FindMember(o, "n"), nullptr);
  EXPECT_EQ(FindMember(o, "ea"), nullptr);
  EXPECT_EQ(FindMember(o, "eo"), nullptr);
  EXPECT_EQ(FindMember(o, "absent"), nullptr);
  EXPECT_NE(GetArray(o, "a"), nullptr);
  EXPECT_EQ(GetArray(o, "o"), nullptr);
  EXPECT_NE(GetObject(o, "o"), nullptr);
  // Looking up a member of a non-object yields nothing rather than failing.
  EXPECT_EQ(GetString(Json::Value("scalar"), "s"), std::nullopt);
}

}  // namespace
}  // namespace vanto
