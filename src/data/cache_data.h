// The client's caches: the interface's cache folder (temp/ under the base directory)
// with its settings mirror "temp/cache", and the client cache file config/cache.json
// with the cached internet-cafe record.
//
// config/cache.json is enciphered with the configuration key. Its members have
// different owners: "User" holds the sign-in credentials (the user data centre), and
// "Netbar" the cafe record (this object); members of older clients ("Setting", "Game")
// are kept. Every writer goes through UpdateClientCache, which rewrites the file
// atomically with the other members unchanged.
#ifndef VANTO_DATA_CACHE_DATA_H_
#define VANTO_DATA_CACHE_DATA_H_

#include <json/json.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/singleton.h"

namespace vanto::DataCenter {

// The internet-cafe record: the cafe key, whether the key is valid, the cafe's name and
// state, and what the cafe information query and the cafe heartbeat last said.
struct NetbarRecord {
  std::string id;  // the cafe key; also the netbar_id request header
  bool key_valid = true;
  std::u16string name;        // "bar_name"
  std::u16string cyber_name;  // "cyber_name"
  std::u16string overdue_time;
  std::u16string reason;
  int status = 0;
  int bar_count = 0;
  // From the last cafe heartbeat (not kept in the file).
  bool expired = false;  // the service answered "网吧已过期"
  bool usable = false;
  int is_disable = 0;
  long long remain_time = 0;
};

class CCacheData {
 public:
  // temp/ under the base directory, ending in '/'.
  std::string Directory() const;
  // The mirror file temp/cache (no extension).
  std::string SettingMirrorPath() const;

  // Sets each member of |setting| inside the mirror's "Setting" object, keeping every
  // other member of the file, and rewrites it unenciphered. An unreadable mirror starts
  // from an empty object. True when the file was written.
  bool UpdateSettingMirror(const Json::Value& setting);

  // ------------------------------------------------------ config/cache.json

  std::string ClientCachePath() const;
  // The file's root object; an empty object when the file is missing or unreadable.
  Json::Value ReadClientCache() const;
  // Read-modify-write of the file, one at a time: |change| edits the root object (an
  // empty one when the file is unreadable) and the result replaces the file atomically.
  // True when the file was written; on failure the old file stays.
  bool UpdateClientCache(const std::function<void(Json::Value& root)>& change);

  // ------------------------------------------------------- The cafe record

  // Vanto_Init: loads the cafe record from the file's "Netbar" object (a record needs
  // a non-empty "Id") and hands its key to the request headers; without one no record
  // is loaded and the header is empty.
  void Load();
  // The record, or nothing when none is loaded.
  std::optional<NetbarRecord> Netbar() const;
  // Changes the loaded record under its lock; false when none is loaded.
  bool UpdateNetbar(const std::function<void(NetbarRecord&)>& change);
  // Writes the loaded record's lasting fields into the file's "Netbar" object.
  bool SaveNetbar();

  static CCacheData& Get() { return TSingleton<CCacheData>::Instance(); }

 private:
  // One read-modify-write of the mirror at a time.
  std::mutex mutex_;
  // One read-modify-write of config/cache.json at a time.
  std::mutex client_cache_mutex_;
  mutable std::mutex netbar_mutex_;
  std::optional<NetbarRecord> netbar_;
};

// The cafe record of a "Netbar" object, or nothing without a non-empty "Id".
std::optional<NetbarRecord> NetbarRecordFromJson(const Json::Value& object);
// The lasting fields of |record| as a "Netbar" object.
Json::Value NetbarRecordToJson(const NetbarRecord& record);

}  // namespace vanto::DataCenter

#endif  // VANTO_DATA_CACHE_DATA_H_
