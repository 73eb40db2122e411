// The speed-test result history, kept in <base>speed/test_speed_result.json as
// {"data": {"test_speed_result": [entry, ...]}}, oldest first, the latest kCapacity
// entries. Test series add an entry per tested batch; the acceleration adds its own.
//
// The history is read once by a detached loader thread at start-up. Entries added
// before the loader has finished are kept and written after the loaded ones, so an
// early test never overwrites the history on disk with its one entry.
//
// Two mutexes: the entries (held only to copy), and the file (held across a write and
// the copy it writes, so a newer copy never loses the race to the disk against an older
// one). The file mutex is taken first, the entry mutex inside it, never the reverse.
#ifndef VANTO_KERNEL_SPEED_TEST_RESULTS_H_
#define VANTO_KERNEL_SPEED_TEST_RESULTS_H_

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "common/singleton.h"

namespace vanto {

// One entry. Figures are ms; -1 where there was nothing to measure.
struct TestSpeedResultEntry {
  std::string time;    // "time": local time, "YYYY-MM-DD HH:MM:SS"
  int64_t one = -1;    // "one": best delay among the nodes of group 0
  int64_t two = -1;    // "two": group 1
  int64_t three = -1;  // "three": group 2
  int64_t local = -1;  // "local": the client's own best figure
  // Which game server it was measured for (0 and empty when not a server's).
  uint32_t game_id = 0;
  uint32_t area_id = 0;
  std::u16string server_name;

  bool operator==(const TestSpeedResultEntry& other) const;
};

Json::Value ToJson(const TestSpeedResultEntry& entry);
// Members missing or of another type keep the defaults.
TestSpeedResultEntry EntryFromJson(const Json::Value& object);
// "YYYY-MM-DD HH:MM:SS" of |seconds| since 1970 in local time.
std::string LocalTimeText(int64_t seconds);

class CTestSpeedResultData {
 public:
  static constexpr std::size_t kCapacity = 100;

  // Start-up: one detached thread that runs Load. Throws std::system_error when the
  // thread cannot be started.
  void StartLoading();
  // Reads the file, once per process: the loaded entries, then those added meanwhile,
  // and writes the file when any were. A missing or malformed file gives no entries.
  void Load();
  bool loaded() const;

  // Appends |entry| (dropping the oldest beyond kCapacity) and, once loaded, writes the
  // file atomically.
  void Add(TestSpeedResultEntry entry);
  std::vector<TestSpeedResultEntry> Entries() const;  // oldest first

  std::string FilePath() const;

  static CTestSpeedResultData& Get() { return TSingleton<CTestSpeedResultData>::Instance(); }

 private:
  void TrimLocked();
  bool WriteFileLocked();  // file_mutex_ held

  std::mutex file_mutex_;
  mutable std::mutex mutex_;  // guards the fields below
  std::deque<TestSpeedResultEntry> entries_;
  bool loaded_ = false;
};

}  // namespace vanto

#endif  // VANTO_KERNEL_SPEED_TEST_RESULTS_H_
