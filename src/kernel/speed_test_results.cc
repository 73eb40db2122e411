/*
 * Keeps the speed-test history as a bounded deque of entries mirrored to one JSON file, turning
 * each entry into and out of a JSON object by member name. StartLoading runs Load once on a
 * detached thread. Until Load is done, Add only appends in memory; Load then puts the file's
 * entries ahead of those and writes the merged list. After loading, each Add writes the whole list
 * under the file mutex, which WriteFileLocked needs held while it copies the entries under the
 * entry mutex.
 */
#include "kernel/speed_test_results.h"

#include <ctime>
#include <exception>
#include <thread>
#include <utility>

#include "common/app_paths.h"
#include "common/debug_log.h"
#include "common/json_file.h"
#include "common/text.h"

namespace vanto {
namespace {

constexpr const char* kLogSource = "kernel/GetCTestSpeed.cpp";
constexpr char kRelativePath[] = "speed/test_speed_result.json";

}  // namespace

bool TestSpeedResultEntry::operator==(const TestSpeedResultEntry& other) const {
  return time == other.time && one == other.one && two == other.two && three == other.three &&
         local == other.local && game_id == other.game_id && area_id == other.area_id &&
         server_name == other.server_name;
}

Json::Value ToJson(const TestSpeedResultEntry& entry) {
  Json::Value o(Json::objectValue);
  o["time"] = entry.time;
  o["one"] = static_cast<Json::Int64>(entry.one);
  o["two"] = static_cast<Json::Int64>(entry.two);
  o["three"] = static_cast<Json::Int64>(entry.three);
  o["local"] = static_cast<Json::Int64>(entry.local);
  o["game_id"] = entry.game_id;
  o["area_id"] = entry.area_id;
  o["server_name"] = Utf16ToUtf8(entry.server_name);
  return o;
}

TestSpeedResultEntry EntryFromJson(const Json::Value& object) {
  TestSpeedResultEntry entry;
  entry.time = GetString(object, "time").value_or("");
  entry.one = GetInt64(object, "one").value_or(-1);
  entry.two = GetInt64(object, "two").value_or(-1);
  entry.three = GetInt64(object, "three").value_or(-1);
  entry.local = GetInt64(object, "local").value_or(-1);
  // The id is read as a 64-bit integer and narrowed, so only values within the uint32 range come
  // back unchanged.
  entry.game_id = static_cast<uint32_t>(GetInt64(object, "game_id").value_or(0));
  entry.area_id = static_cast<uint32_t>(GetInt64(object, "area_id").value_or(0));
  entry.server_name = Utf8ToUtf16(GetString(object, "server_name").value_or(""));
  return entry;
}

std::string LocalTimeText(int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  // localtime_r fills |parts| for this call alone; when it fails the text is empty rather than
  // some default date.
  if (localtime_r(&t, &parts) == nullptr) return {};
  char text[32];
  // strftime returns 0 when the text does not fit in 32 bytes, and that gives an empty string;
  // this format's 19 characters fit.
  const std::size_t n = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &parts);
  return std::string(text, n);
}

std::string CTestSpeedResultData::FilePath() const { return AppPaths::Get().Under(kRelativePath); }

void CTestSpeedResultData::StartLoading() {
  auto load = [this] {
    try {
      Load();
    } catch (const std::exception& e) {
      VLOG(kLogSource, kLogError, "读取测速结果失败：%s", e.what());
    }
  };
  try {
    std::thread(load).detach();
  } catch (const std::exception&) {
    load();  // no thread to spare: read the history here rather than not at all
  }
}

void CTestSpeedResultData::Load() {
  // The file mutex is held across the whole load. An Add that already sees loaded_ set waits for
  // it until the merged list is written, and a second Load returns at the check below.
  std::lock_guard<std::mutex> file_lock(file_mutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (loaded_) return;
  }
  Json::Value root;
  std::deque<TestSpeedResultEntry> stored;
  if (ReadJsonFile(FilePath(), root)) {
    if (const Json::Value* data = GetObject(root, "data")) {
      if (const Json::Value* list = GetArray(*data, "test_speed_result")) {
        for (const Json::Value& item : *list) {
          if (item.isObject()) stored.push_back(EntryFromJson(item));
        }
      }
    }
  }
  // Entries added while the file was read go after the file's own. For example, 99 stored plus 3
  // added gives 102, and trimming drops the two oldest file entries to leave 100.
  bool added_meanwhile = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    added_meanwhile = !entries_.empty();
    for (TestSpeedResultEntry& entry : entries_) stored.push_back(std::move(entry));
    entries_ = std::move(stored);
    TrimLocked();
    loaded_ = true;
  }
  // With nothing added, the file is left as it was read.
  if (added_meanwhile) WriteFileLocked();
}

bool CTestSpeedResultData::loaded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loaded_;
}

void CTestSpeedResultData::Add(TestSpeedResultEntry entry) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
    TrimLocked();
    // Before the loader is done the file still holds the history: it writes both.
    if (!loaded_) return;
  }
  // The entry mutex is released before the file mutex is taken, which keeps the file-then-entries
  // order. The write copies the list as it stands then, so it may also carry entries of other
  // concurrent Adds.
  std::lock_guard<std::mutex> file_lock(file_mutex_);
  WriteFileLocked();
}

std::vector<TestSpeedResultEntry> CTestSpeedResultData::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {entries_.begin(), entries_.end()};
}

void CTestSpeedResultData::TrimLocked() {
  while (entries_.size() > kCapacity) entries_.pop_front();
}

// Copies the entries under the entry mutex only, then builds and writes the JSON outside it, so
// Entries and Add do not wait on the disk. The caller's file mutex keeps the writes in order.
bool CTestSpeedResultData::WriteFileLocked() {
  Json::Value list(Json::arrayValue);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const TestSpeedResultEntry& entry : entries_) list.append(ToJson(entry));
  }
  Json::Value root(Json::objectValue);
  root["data"]["test_speed_result"] = std::move(list);
  // On failure the entries stay in memory, and only the log records it.
  if (WriteJsonFile(FilePath(), root)) return true;
  VLOG(kLogSource, kLogError, "保存测速结果失败：%s", FilePath().c_str());
  return false;
}

}  // namespace vanto
