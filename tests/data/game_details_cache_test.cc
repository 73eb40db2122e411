// The detail and node answers kept on disk: names, the read rules with their log lines,
// styled atomic writes, and the one lock readers and writers share.
#include "data/game_details_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "common/app_paths.h"
#include "common/debug_log.h"
#include "common/json_file.h"
#include "platform/fake/fake_platform.h"
#include "support/temp_dir.h"

namespace vanto::DataCenter {
namespace {

// Gives each test a fresh temporary base directory, a fake platform and a debug log opened in that
// directory, so reads and writes land in, and log to, files the test can inspect.
struct CacheFixture {
  testing::TempDir dir;
  platform::FakePlatform fake;
  CacheFixture() {
    // The debug library is copied into the temporary directory because Load is given that
    // directory and the file name, not the library's build location.
    std::filesystem::copy_file(VANTO_DEBUG_LIB, dir.path() + "libVantoDebug.so");
    fake.Install();
    AppPaths::Get().SetBaseDirectory(dir.path());
    DebugLog::Get().Load(dir.path(), "libVantoDebug.so");
    DebugLog::Get().Open(dir.path(), "vanto");
  }
  // Returns the whole log file; callers note its size before a call and take the tail after it, so
  // they see only that call's lines.
  std::string Log() const { return testing::ReadFile(DebugLog::Get().LogFilePath()); }
  // Writes raw bytes in binary mode into the folder the cache reads, creating it first, so tests
  // can plant empty, malformed or comment-bearing files.
  void Put(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(dir.path() + "config/game");
    std::ofstream(dir.path() + "config/game/" + name, std::ios::binary) << bytes;
  }
  // A process-wide singleton shared by every test, bound during member initialisation, before the
  // constructor body has set the base directory.
  GameDetailsCache& cache = GameDetailsCache::Get();
};

// Detail files are "<game>_1.txt"; node files are "<game>_<server>_<digit>.txt" with 2, 3 and 4
// for server, virtual and area IP group nodes, e.g. game 123, server 4567 gives "123_4567_2.txt".
TEST(GameDetailsCache, FileNamesFollowTheKindAndIds) {
  CacheFixture f;
  const std::string folder = f.dir.path() + "config/game/";
  EXPECT_EQ(f.cache.Folder(), folder);
  EXPECT_EQ(f.cache.DetailPath(123), folder + "123_1.txt");
  EXPECT_EQ(f.cache.NodePath(NodeFileKind::kServerNodes, 123, 4567), folder + "123_4567_2.txt");
  EXPECT_EQ(f.cache.NodePath(NodeFileKind::kVirtualNodes, 1, 0), folder + "1_0_3.txt");
  EXPECT_EQ(f.cache.NodePath(NodeFileKind::kAreaIpGroupNodes, 7, 8), folder + "7_8_4.txt");
  // The folder is fixed on first use.
  AppPaths::Get().SetBaseDirectory("/elsewhere/");
  EXPECT_EQ(f.cache.Folder(), folder);
}

// A read succeeds only for parseable, non-null JSON that is not an empty object; comments are
// allowed. A failed read leaves the output null, and every read logs one line naming the game id
// and path.
TEST(GameDetailsCache, ReadsAcceptNonEmptyJsonAndLogEachOutcome) {
  CacheFixture f;
  struct Case {
    const char* name;  // file written (nullptr: none)
    const char* bytes;
    bool usable;
    const char* log_text;  // the line the read leaves
  };
  // Cases run in order against one file: the first runs before any file exists, and each later
  // case overwrites the same "10_1.txt".
  const Case cases[] = {
      {nullptr, "", false, "信息文件不存在(gameid: 10, path: "},
      {"10_1.txt", "{}", false, "信息解析失败(gameid: 10, path: "},
      {"10_1.txt", "", false, "信息解析失败(gameid: 10, path: "},
      {"10_1.txt", "not json", false, "信息解析失败(gameid: 10, path: "},
      {"10_1.txt", "null", false, "信息解析失败(gameid: 10, path: "},
      {"10_1.txt", "[1]", true, "信息解析成功(gameid: 10, path: "},
      {"10_1.txt", "// kept\n{\"code\": 200}", true, "信息解析成功(gameid: 10, path: "},
  };
  for (const Case& c : cases) {
    if (c.name != nullptr) f.Put(c.name, c.bytes);
    const std::size_t before = f.Log().size();
    // Seeded with a non-null value so the isNull check proves a failed read clears the output.
    Json::Value value("stale");
    EXPECT_EQ(f.cache.ReadDetail(10, value), c.usable) << c.bytes;
    EXPECT_EQ(value.isNull(), !c.usable) << c.bytes;
    const std::string line = f.Log().substr(before);
    EXPECT_NE(line.find(c.log_text + f.cache.DetailPath(10) + ")"), std::string::npos) << line;
  }

  Json::Value value;
  EXPECT_FALSE(f.cache.ReadServerNodes(10, 20, value));
  EXPECT_NE(f.Log().find("信息文件不存在(gameid: 10, svrid: 20, path: " +
                         f.cache.NodePath(NodeFileKind::kServerNodes, 10, 20) + ")"),
            std::string::npos);
  // Digit 3 is the virtual-node file, so this empty object is what ReadVirtualNodes parses for
  // game 10, server 20.
  f.Put("10_20_3.txt", "{}");
  EXPECT_FALSE(f.cache.ReadVirtualNodes(10, 20, value));
  EXPECT_NE(f.Log().find("信息解析失败(gameid: 10, svrid: 20, path: "), std::string::npos);
  f.Put("10_20_4.txt", R"({"code": 1})");
  EXPECT_TRUE(f.cache.ReadAreaIpGroupNodes(10, 20, value));
  EXPECT_EQ(value["code"].asInt(), 1);
  EXPECT_NE(f.Log().find("信息解析成功(gameid: 10, svrid: 20, path: "), std::string::npos);
  // A file of one server is never read for another.
  EXPECT_FALSE(f.cache.ReadAreaIpGroupNodes(10, 21, value));
}

// Writes are multi-line with UTF-8 text left unescaped, and reading a file back and writing it
// again reproduces the same bytes.
TEST(GameDetailsCache, WritesAreStyledAndReadBackUnchanged) {
  CacheFixture f;
  Json::Value answer(Json::objectValue);
  answer["code"] = 200;
  answer["data"]["game_name"] = "游戏";
  answer["data"]["game_server_list"][0]["name"] = "A|s1";
  ASSERT_TRUE(f.cache.WriteDetail(5, answer));
  const std::string bytes = testing::ReadFile(f.cache.DetailPath(5));
  // The first and last newline differ only when the file has at least two newlines.
  EXPECT_NE(bytes.find('\n'), bytes.rfind('\n'));    // several lines
  EXPECT_NE(bytes.find("游戏"), std::string::npos);  // UTF-8, not escaped

  Json::Value read;
  ASSERT_TRUE(f.cache.ReadDetail(5, read));
  EXPECT_EQ(read, answer);
  ASSERT_TRUE(f.cache.WriteDetail(5, read));
  EXPECT_EQ(testing::ReadFile(f.cache.DetailPath(5)), bytes);

  ASSERT_TRUE(f.cache.WriteNodes(NodeFileKind::kVirtualNodes, 5, 6, answer));
  ASSERT_TRUE(f.cache.ReadVirtualNodes(5, 6, read));
  EXPECT_EQ(read, answer);
}

// Two writers each replace the file 30 times while two readers each read it 60 times; every answer
// has 300 list entries, so a read of a half-written file would fail to parse or count fewer
// entries.
TEST(GameDetailsCache, ReadersNeverSeeAPartOfAFileBeingReplaced) {
  CacheFixture f;
  auto answer_of = [](int round) {
    Json::Value answer(Json::objectValue);
    answer["round"] = round;
    for (int i = 0; i < 300; ++i) answer["data"]["game_server_list"][i]["name"] = "区|服1/服2";
    return answer;
  };
  // The file exists before any thread starts, so a failed read cannot come from absence.
  ASSERT_TRUE(f.cache.WriteDetail(1, answer_of(0)));
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    // t is captured by value so the two writers write different rounds, 1 to 30 and 101 to 130.
    threads.emplace_back([&, t] {
      for (int round = 1; round <= 30; ++round) f.cache.WriteDetail(1, answer_of(t * 100 + round));
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 60; ++i) {
        Json::Value read;
        if (!f.cache.ReadDetail(1, read) || read["data"]["game_server_list"].size() != 300) ++bad;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace vanto::DataCenter
