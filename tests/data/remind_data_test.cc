/*
 * Tests that CRemindData::Load reads the enciphered config/remind.json under a temporary base
 * directory into a list of name, check and remind entries. The fixture points AppPaths at a fresh
 * temporary folder, so each Load in a test reads that folder, and WriteRemind puts JSON there the
 * way the kernel expects to find it. Rows turns the loaded entries into tuples so that a whole
 * list is compared in one EXPECT_EQ. The cases cover mistyped members, files of the wrong shape, a
 * missing file and a repeated load.
 */
#include "data/remind_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "common/app_paths.h"
#include "common/crypto.h"
#include "common/file_util.h"
#include "support/temp_dir.h"
#include "vanto_secrets.h"

namespace vanto::DataCenter {
namespace {

class RemindDataTest : public ::testing::Test {
 protected:
  // dir_ is a member and is built before this body runs, so its path is valid here, and every Load
  // in the test resolves config/remind.json inside it.
  RemindDataTest() { AppPaths::Get().SetBaseDirectory(dir_.path()); }
  void WriteRemind(const std::string& json) {
    // The file is stored enciphered with secrets::kConfigKey, which is the form Load has to
    // decipher.
    ASSERT_TRUE(ReplaceFileAtomically(dir_.path() + "config/remind.json",
                                      Encipher(json, secrets::kConfigKey)));
  }
  testing::TempDir dir_;
};

using Row = std::tuple<std::u16string, bool, bool>;

// Tuples of (name, check, remind) compare element by element with ==, so one expectation checks
// order, length and every field at once.
std::vector<Row> Rows(const std::vector<RemindEntry>& entries) {
  std::vector<Row> rows;
  for (const RemindEntry& e : entries) rows.emplace_back(e.name, e.check, e.remind);
  return rows;
}

TEST_F(RemindDataTest, ReadsEachObjectOfProcessWithTypedMembers) {
  WriteRemind(R"({"process":[
      {"name":"game.exe","check":true,"remind":true},
      {"name":"游戏.exe","check":false,"remind":true},
      "not an object",
      {"name":7,"check":"yes","remind":1},
      {},
      {"check":true}
  ],"other":1})");
  CRemindData data;
  data.Load();
  // Six array items give five rows: the string item is dropped because it is not an object, and
  // members of the wrong type count as absent. So {"name":7,...} and {} both give an empty name
  // with false flags, {"check":true} keeps only check, and "other" is ignored.
  const std::vector<Row> expected = {
      {u"game.exe", true, true}, {u"游戏.exe", false, true}, {u"", false, false},
      {u"", false, false},       {u"", true, false},
  };
  EXPECT_EQ(Rows(data.Entries()), expected);
  // The kernel only reads the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() + "config"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(RemindDataTest, AnythingElseGivesAnEmptyList) {
  // The cases are "process" as an object instead of an array, an empty array, a top-level array,
  // JSON cut off before its end, and a file of two non-text bytes.
  for (const char* file :
       {R"({"process":{"name":"a.exe"}})", R"({"process":[]})", R"([{"name":"a.exe"}])",
        R"({"process":[{"name":"a.exe"})", "\xEF\xBB"}) {
    WriteRemind(file);
    CRemindData data;
    data.Load();
    EXPECT_TRUE(data.Entries().empty()) << file;
  }
  // With the file removed, the last Load meets no file at all and must still give an empty list.
  std::filesystem::remove(dir_.path() + "config/remind.json");
  CRemindData none;
  none.Load();
  EXPECT_TRUE(none.Entries().empty());
}

TEST_F(RemindDataTest, ALoadReplacesTheList) {
  WriteRemind(R"({"process":[{"name":"a.exe"}]})");
  CRemindData data;
  data.Load();
  // The second Load reads the same one-entry file, and a size of 1 shows that it replaces the list
  // rather than appending to it.
  data.Load();
  EXPECT_EQ(data.Entries().size(), 1u);
}

}  // namespace
}  // namespace vanto::DataCenter
