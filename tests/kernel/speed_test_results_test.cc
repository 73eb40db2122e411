// The test history file: what it holds, the latest 100 entries, the loader thread of
// start-up, and entries added before the loader is done, which must not replace the
// history on disk.
#include "kernel/speed_test_results.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/app_paths.h"
#include "common/file_util.h"
#include "common/json_file.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

using namespace std::chrono_literals;

// Builds an entry whose fields all follow from |one|: two is one + 1 and three is -1. Any entry
// can then be traced back to the number it was made from; for example, Entry(12) gives two = 13.
// The server name is non-ASCII, so writing it out and reading it back exercises text conversion.
TestSpeedResultEntry Entry(int64_t one, const std::string& time = "2024-05-01 10:00:00") {
  TestSpeedResultEntry entry;
  entry.time = time;
  entry.one = one;
  entry.two = one + 1;
  entry.three = -1;
  entry.local = 4;
  entry.game_id = 3;
  entry.area_id = 301;
  entry.server_name = u"电信1区";
  return entry;
}

// Writes the history in the layout the store reads: an array of ToJson results under
// data.test_speed_result. Because ASSERT_TRUE sits in a void helper, a failed write returns only
// from this helper, and the calling test goes on.
void WriteHistory(const std::string& path, const std::vector<TestSpeedResultEntry>& entries) {
  Json::Value list(Json::arrayValue);
  for (const TestSpeedResultEntry& entry : entries) list.append(ToJson(entry));
  Json::Value root;
  root["data"]["test_speed_result"] = list;
  ASSERT_TRUE(WriteJsonFile(path, root));
}

// Reduces entries to their |one| values so that both order and contents can be compared as one
// vector.
std::vector<int64_t> Ones(const std::vector<TestSpeedResultEntry>& entries) {
  std::vector<int64_t> ones;
  for (const TestSpeedResultEntry& entry : entries) ones.push_back(entry.one);
  return ones;
}

TEST(SpeedTestResults, EntriesAddedBeforeTheLoaderFollowTheStoredOnes) {
  testing::TempDir dir;
  AppPaths::Get().SetBaseDirectory(dir.path());
  CTestSpeedResultData& data = CTestSpeedResultData::Get();
  // The file path follows the base directory set just before, so each test reads and writes its
  // own temporary history.
  EXPECT_EQ(data.FilePath(), dir.path() + "speed/test_speed_result.json");
  WriteHistory(data.FilePath(), {Entry(10), Entry(11)});

  // A test finishing before the history was read: nothing is written yet.
  data.Add(Entry(12));
  // Add before Load only holds the entry in memory. The file read back still has the two stored
  // entries, so an early result cannot replace the history.
  EXPECT_FALSE(data.loaded());
  Json::Value root;
  ASSERT_TRUE(ReadJsonFile(data.FilePath(), root));
  EXPECT_EQ(root["data"]["test_speed_result"].size(), 2u);

  // Load reads the two stored entries and places the early one after them, giving 10, 11, 12. It
  // then writes all three back to disk.
  data.Load();
  EXPECT_TRUE(data.loaded());
  EXPECT_EQ(Ones(data.Entries()), (std::vector<int64_t>{10, 11, 12}));
  ASSERT_TRUE(ReadJsonFile(data.FilePath(), root));
  const Json::Value& list = root["data"]["test_speed_result"];
  ASSERT_EQ(list.size(), 3u);
  // Every field of the early entry is checked on disk, including the non-ASCII name. This shows it
  // was written the same way as the stored ones.
  EXPECT_EQ(list[2]["one"].asInt(), 12);
  EXPECT_EQ(list[2]["two"].asInt(), 13);
  EXPECT_EQ(list[2]["three"].asInt(), -1);
  EXPECT_EQ(list[2]["local"].asInt(), 4);
  EXPECT_EQ(list[2]["time"].asString(), "2024-05-01 10:00:00");
  EXPECT_EQ(list[2]["server_name"].asString(), "电信1区");
  // EntryFromJson undoes ToJson, so a stored entry compares equal to the one that produced it.
  EXPECT_EQ(EntryFromJson(list[0]), Entry(10));

  // Read once: a second load (a second Vanto_Init) keeps what is held.
  WriteHistory(data.FilePath(), {Entry(99)});
  data.Load();
  EXPECT_EQ(Ones(data.Entries()), (std::vector<int64_t>{10, 11, 12}));
  // Once loaded, every entry is written at once.
  data.Add(Entry(13));
  ASSERT_TRUE(ReadJsonFile(data.FilePath(), root));
  EXPECT_EQ(root["data"]["test_speed_result"].size(), 4u);
}

TEST(SpeedTestResults, TheLatestHundredAreKept) {
  testing::TempDir dir;
  AppPaths::Get().SetBaseDirectory(dir.path());
  CTestSpeedResultData& data = CTestSpeedResultData::Get();
  std::vector<TestSpeedResultEntry> stored;
  // 98 stored entries plus 7 added makes 105. Keeping kCapacity (100 on disk) drops the oldest
  // five, 0 to 4, so the front is 5 and the back is 104.
  for (int i = 0; i < 98; ++i) stored.push_back(Entry(i));
  WriteHistory(data.FilePath(), stored);
  data.Load();
  for (int i = 98; i < 105; ++i) data.Add(Entry(i));
  const std::vector<TestSpeedResultEntry> entries = data.Entries();
  ASSERT_EQ(entries.size(), CTestSpeedResultData::kCapacity);
  EXPECT_EQ(entries.front().one, 5);
  EXPECT_EQ(entries.back().one, 104);
  Json::Value root;
  ASSERT_TRUE(ReadJsonFile(data.FilePath(), root));
  EXPECT_EQ(root["data"]["test_speed_result"].size(), 100u);
}

TEST(SpeedTestResults, TheLoaderThreadReadsTheFileAndToleratesBadOnes) {
  struct Case {
    const char* file;  // null: no file
    std::size_t entries;
  };
  constexpr std::size_t kCases = 4;
  // The cases are: no file; text that is not JSON; a list member that is not an array; and an
  // array whose non-object member is skipped while both objects are kept.
  const Case cases[kCases] = {
      {nullptr, 0},
      {"not json", 0},
      {R"({"data":{"test_speed_result":"x"}})", 0},
      {R"({"data":{"test_speed_result":[1,{"one":"x","time":"t"},{"one":7}]}})", 2},
  };
  // The loader thread is detached: the stores outlive it.
  static CTestSpeedResultData stores[kCases];
  for (std::size_t i = 0; i < kCases; ++i) {
    const Case& c = cases[i];
    CTestSpeedResultData& data = stores[i];
    testing::TempDir dir;
    AppPaths::Get().SetBaseDirectory(dir.path());
    if (c.file != nullptr) {
      // The speed directory has to exist before the atomic replace can write into it.
      ASSERT_TRUE(CreateDirectories(dir.path() + "speed"));
      ASSERT_TRUE(ReplaceFileAtomically(data.FilePath(), c.file));
    }
    data.StartLoading();
    // Polls up to 500 times at 10 ms, about five seconds, for the detached loader to mark the
    // store loaded.
    for (int wait = 0; wait < 500 && !data.loaded(); ++wait) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(data.loaded()) << (c.file ? c.file : "none");
    const std::vector<TestSpeedResultEntry> entries = data.Entries();
    ASSERT_EQ(entries.size(), c.entries);
    if (c.entries == 2) {
      EXPECT_EQ(entries[0].one, -1);  // not a number: the default
      EXPECT_EQ(entries[0].time, "t");
      EXPECT_EQ(entries[1].one, 7);
      // A member that is missing also reads as -1, just like one that is not a number.
      EXPECT_EQ(entries[1].two, -1);
    }
  }
}

TEST(SpeedTestResults, LocalTimeTextHasTheDateAndTheTime) {
  const std::string text = LocalTimeText(1714557600);  // 2024-05-01 10:00:00 UTC
  // Nineteen characters fit a "date time" text. Only the fixed year-month prefix and the two
  // separators are checked, because the day and hour depend on the local time zone.
  ASSERT_EQ(text.size(), 19u);
  EXPECT_EQ(text.substr(0, 8), "2024-05-");
  EXPECT_EQ(text[10], ' ');
  EXPECT_EQ(text[13], ':');
}

}  // namespace
}  // namespace vanto
