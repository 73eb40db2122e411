/*
 * Tests AccountHistory, which keeps recent accounts in an enciphered JSON file at
 * config/history.json under the application's base directory. The fixture points AppPaths at a
 * fresh temporary directory, so each test starts with no history file. WriteHistory and
 * ReadHistory use the same configuration key as the object, so a test can prepare a file for Load
 * and inspect what Remember wrote. The cases cover ordering, the limit of three, bad files,
 * keeping unrelated JSON members, failed writes and concurrent Remember calls.
 */
#include "common/account_history.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/app_paths.h"
#include "common/crypto.h"
#include "common/file_util.h"
#include "common/json_file.h"
#include "support/temp_dir.h"
#include "vanto_secrets.h"

namespace vanto {
namespace {

using Accounts = std::vector<std::u16string>;

class AccountHistoryTest : public ::testing::Test {
 protected:
  // The base directory must be set before any AccountHistory is built, so that every path the
  // object uses lands inside dir_.
  AccountHistoryTest() { AppPaths::Get().SetBaseDirectory(dir_.path()); }

  // Plain concatenation, so dir_.path() has to end with a separator for this to name a file inside
  // it.
  std::string HistoryPath() const { return dir_.path() + "config/history.json"; }

  void WriteHistory(const std::string& json) {
    // ASSERT_TRUE in a void helper returns only from this helper, so the calling test goes on
    // after a failed write.
    ASSERT_TRUE(ReplaceFileAtomically(HistoryPath(), Encipher(json, secrets::kConfigKey)));
  }
  Json::Value ReadHistory() const {
    Json::Value root;
    // On a failed read the failure is recorded and an empty value is returned.
    EXPECT_TRUE(ReadJsonFile(HistoryPath(), root, secrets::kConfigKey));
    return root;
  }

  testing::TempDir dir_;
};

// Traces: "four in order" gives D,C,B once A drops off. In "an older one again" the list is D,C,B
// after four calls, and remembering B moves it to the front, giving B,D,C. Empty accounts leave
// the list unchanged.
TEST_F(AccountHistoryTest, RememberPutsTheAccountFirstWithoutDuplicatesAndKeepsThree) {
  struct Case {
    const char* name;
    Accounts remembered;
    Accounts expected;
  } cases[] = {
      {"four in order", {u"A", u"B", u"C", u"D"}, {u"D", u"C", u"B"}},
      {"an older one again", {u"A", u"B", u"C", u"D", u"B"}, {u"B", u"D", u"C"}},
      {"the first one again", {u"A", u"B", u"B"}, {u"B", u"A"}},
      {"empty changes nothing", {u"A", u"", u"B", u""}, {u"B", u"A"}},
      {"only empty", {u""}, {}},
      {"text beyond ASCII", {u"手机一", u"138"}, {u"138", u"手机一"}},
  };
  for (const Case& c : cases) {
    // All cases share one directory, so the previous case's file is removed to start from nothing.
    std::filesystem::remove(HistoryPath());
    AccountHistory history;
    for (const std::u16string& account : c.remembered) history.Remember(account);
    EXPECT_EQ(history.Accounts(), c.expected) << c.name;
    // The file holds the same list, read back by a fresh object.
    AccountHistory reloaded;
    // A fresh object sees only what was written to disk, so this checks that every Remember also
    // saved the list.
    reloaded.Load();
    EXPECT_EQ(reloaded.Accounts(), c.expected) << c.name;
  }
}

TEST_F(AccountHistoryTest, TheRewriteKeepsTheFilesOtherMembers) {
  // "Other" is not a member the history uses, and the rewrite must carry it over untouched.
  WriteHistory(R"({"Other":{"x":1},"Phone":["111"]})");
  AccountHistory history;
  history.Load();
  history.Remember(u"222");
  const Json::Value root = ReadHistory();
  EXPECT_EQ(root["Other"]["x"], 1);
  ASSERT_EQ(root["Phone"].size(), 2u);
  EXPECT_EQ(root["Phone"][0], "222");
  EXPECT_EQ(root["Phone"][1], "111");
  // The account must not appear as plain text in the raw bytes.
  EXPECT_EQ(testing::ReadFile(HistoryPath()).find("222"), std::string::npos);  // enciphered
}

// Only non-empty strings inside a "Phone" array count. A non-array Phone, an array root or
// truncated JSON all give an empty list.
TEST_F(AccountHistoryTest, LoadTakesTheNonEmptyStringsOfPhone) {
  struct Case {
    const char* file;
    Accounts expected;
  } cases[] = {
      {R"({"Phone":["13800000000","",5,null,["x"],"13900000000"]})",
       {u"13800000000", u"13900000000"}},
      {R"({"Phone":"13800000000"})", {}},
      {R"({"Phone":[]})", {}},
      {R"(["13800000000"])", {}},
      {R"({"Phone":["1")", {}},
  };
  for (const auto& c : cases) {
    WriteHistory(c.file);
    AccountHistory history;
    history.Load();
    EXPECT_EQ(history.Accounts(), c.expected) << c.file;
  }
}

TEST_F(AccountHistoryTest, ALoadReplacesTheListAndAMissingFileEmptiesIt) {
  WriteHistory(R"({"Phone":["1","2"]})");
  AccountHistory history;
  history.Load();
  // A second Load replaces the list rather than appending to it, so the list stays 1,2 and not
  // 1,2,1,2.
  history.Load();
  EXPECT_EQ(history.Accounts(), (Accounts{u"1", u"2"}));
  std::filesystem::remove(HistoryPath());
  history.Load();
  EXPECT_TRUE(history.Accounts().empty());
}

TEST_F(AccountHistoryTest, AFailedWriteKeepsTheListInMemory) {
  // A plain file named config blocks the creation of the config folder, so the next write fails.
  ASSERT_TRUE(ReplaceFileAtomically(dir_.path() + "config", "a file where the folder belongs"));
  AccountHistory history;
  history.Remember(u"1");
  EXPECT_EQ(history.Accounts(), (Accounts{u"1"}));
  std::filesystem::remove(dir_.path() + "config");
  // With the blocker gone, this write saves the whole list held in memory, including the "1" whose
  // own write failed.
  history.Remember(u"2");
  AccountHistory reloaded;
  reloaded.Load();
  EXPECT_EQ(reloaded.Accounts(), (Accounts{u"2", u"1"}));
}

// Each round, four threads call Remember at the same moment. Afterwards the file must match the
// in-memory list, so an older list written late must not overwrite a newer one.
TEST_F(AccountHistoryTest, ConcurrentRemembersLeaveTheLatestListOnDisk) {
  AccountHistory history;
  for (int round = 0; round < 10; ++round) {
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      // Each thread gets a one-letter account u'a' + round + t. For example, round 2 thread 1 gets
      // 'd'. The letters overlap between rounds, so existing entries also get moved to the front.
      threads.emplace_back([&history, &go, account = std::u16string(1, u'a' + round + t)] {
        while (!go.load()) std::this_thread::yield();
        history.Remember(account);
      });
    }
    // Releasing every thread at once makes their Remember calls overlap as much as possible.
    go = true;
    for (std::thread& t : threads) t.join();
    AccountHistory reloaded;
    reloaded.Load();
    EXPECT_EQ(reloaded.Accounts(), history.Accounts()) << "round " << round;
  }
}

}  // namespace
}  // namespace vanto
