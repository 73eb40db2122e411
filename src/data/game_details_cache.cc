/*
 * Builds the on-disk paths of a game's cached detail and node answers, and reads or writes those
 * JSON files, each file access under the object's one mutex. The path is always built before the
 * lock is taken, and Folder guards itself with call_once, so this mutex never waits on the folder
 * lookup. Reads log every outcome. The three typed node readers only choose a NodeFileKind for
 * ReadNodes.
 */
#include "data/game_details_cache.h"

#include "common/app_paths.h"
#include "common/debug_log.h"
#include "common/file_util.h"
#include "common/json_file.h"

namespace vanto::DataCenter {
namespace {

constexpr const char* kLogSource = "data/GameDetailsCache";

// Casts an id for the %d of the log lines; an id above INT_MAX shows as a negative number.
int AsLogId(std::uint32_t id) { return static_cast<int>(id); }

}  // namespace

std::string GameDetailsCache::Folder() {
  // call_once lets exactly one of several concurrent first callers compute the folder; every later
  // call returns that same string.
  std::call_once(folder_once_, [this] { folder_ = AppPaths::Get().Under("config/game/"); });
  return folder_;
}

std::string GameDetailsCache::DetailPath(std::uint32_t game_id) {
  // For example, game 361 gives "<folder>361_1.txt". The suffix 1 is no NodeFileKind value, so a
  // detail file never shares a name with a node file.
  return Folder() + std::to_string(game_id) + "_1.txt";
}

std::string GameDetailsCache::NodePath(NodeFileKind kind, std::uint32_t game_id,
                                       std::uint32_t server_id) {
  // For example, kVirtualNodes with game 361 and server 7 gives "<folder>361_7_3.txt".
  return Folder() + std::to_string(game_id) + "_" + std::to_string(server_id) + "_" +
         std::to_string(static_cast<int>(kind)) + ".txt";
}

bool GameDetailsCache::ReadDetail(std::uint32_t game_id, Json::Value& out) {
  const std::string path = DetailPath(game_id);
  std::lock_guard<std::mutex> lock(mutex_);
  // Only this branch resets |out| here; after a failed parse, |out| holds whatever ReadJsonFile
  // left in it.
  if (!FileExists(path)) {
    out = Json::Value();
    VLOG(kLogSource, kLogDetail, "信息文件不存在(gameid: %d, path: %s)", AsLogId(game_id),
         path.c_str());
    return false;
  }
  if (!ReadJsonFile(path, out)) {
    VLOG(kLogSource, kLogDetail, "信息解析失败(gameid: %d, path: %s)", AsLogId(game_id),
         path.c_str());
    return false;
  }
  VLOG(kLogSource, kLogDetail, "信息解析成功(gameid: %d, path: %s)", AsLogId(game_id),
       path.c_str());
  return true;
}

bool GameDetailsCache::ReadNodes(NodeFileKind kind, std::uint32_t game_id, std::uint32_t server_id,
                                 Json::Value& out) {
  const std::string path = NodePath(kind, game_id, server_id);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!FileExists(path)) {
    out = Json::Value();
    VLOG(kLogSource, kLogDetail, "信息文件不存在(gameid: %d, svrid: %d, path: %s)",
         AsLogId(game_id), AsLogId(server_id), path.c_str());
    return false;
  }
  if (!ReadJsonFile(path, out)) {
    VLOG(kLogSource, kLogDetail, "信息解析失败(gameid: %d, svrid: %d, path: %s)", AsLogId(game_id),
         AsLogId(server_id), path.c_str());
    return false;
  }
  VLOG(kLogSource, kLogDetail, "信息解析成功(gameid: %d, svrid: %d, path: %s)", AsLogId(game_id),
       AsLogId(server_id), path.c_str());
  return true;
}

bool GameDetailsCache::ReadServerNodes(std::uint32_t game_id, std::uint32_t server_id,
                                       Json::Value& out) {
  return ReadNodes(NodeFileKind::kServerNodes, game_id, server_id, out);
}

bool GameDetailsCache::ReadVirtualNodes(std::uint32_t game_id, std::uint32_t server_id,
                                        Json::Value& out) {
  return ReadNodes(NodeFileKind::kVirtualNodes, game_id, server_id, out);
}

bool GameDetailsCache::ReadAreaIpGroupNodes(std::uint32_t game_id, std::uint32_t server_id,
                                            Json::Value& out) {
  return ReadNodes(NodeFileKind::kAreaIpGroupNodes, game_id, server_id, out);
}

bool GameDetailsCache::WriteDetail(std::uint32_t game_id, const Json::Value& answer) {
  const std::string path = DetailPath(game_id);
  // Holding the lock across the whole write means no read of this object sees the file while this
  // write runs.
  std::lock_guard<std::mutex> lock(mutex_);
  return WriteJsonFile(path, answer);
}

bool GameDetailsCache::WriteNodes(NodeFileKind kind, std::uint32_t game_id, std::uint32_t server_id,
                                  const Json::Value& answer) {
  const std::string path = NodePath(kind, game_id, server_id);
  std::lock_guard<std::mutex> lock(mutex_);
  return WriteJsonFile(path, answer);
}

}  // namespace vanto::DataCenter
