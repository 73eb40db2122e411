// The optional version file verinfo.json: a version text that overrides the client
// executable's own, and whether this build is a gray (beta) release.
#ifndef VANTO_COMMON_VERSION_INFO_H_
#define VANTO_COMMON_VERSION_INFO_H_

#include <mutex>
#include <string>

#include "common/singleton.h"

namespace vanto {

class VersionInfo {
 public:
  struct Values {
    std::u16string file_ver;  // empty when the file gives none
    bool file_gray = false;
  };

  // Reads verinfo.json from the base directory (enciphered with the configuration
  // key). Its values are taken only when both "file_ver" (string) and "file_gray"
  // (boolean) are there with these types; otherwise the held values stay.
  void Load();

  std::u16string FileVer() const;
  bool FileGray() const;
  // Both values from one moment.
  Values Current() const;

  static VersionInfo& Get() { return TSingleton<VersionInfo>::Instance(); }

 private:
  mutable std::mutex mutex_;
  Values values_;
};

}  // namespace vanto

#endif  // VANTO_COMMON_VERSION_INFO_H_
