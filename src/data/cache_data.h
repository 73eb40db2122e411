// The interface's cache folder (temp/ under the base directory) and the settings
// mirror file "cache" in it: plain JSON the interface reads without the kernel.
#ifndef VANTO_DATA_CACHE_DATA_H_
#define VANTO_DATA_CACHE_DATA_H_

#include <json/json.h>

#include <mutex>
#include <string>

#include "common/singleton.h"

namespace vanto::DataCenter {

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

  static CCacheData& Get() { return TSingleton<CCacheData>::Instance(); }

 private:
  // One read-modify-write of the mirror at a time.
  std::mutex mutex_;
};

}  // namespace vanto::DataCenter

#endif  // VANTO_DATA_CACHE_DATA_H_
