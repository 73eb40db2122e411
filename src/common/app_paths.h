// The base directory: the folder of the loaded kernel library, ending in '/'. Every
// file the kernel reads or writes lives below it.
#ifndef VANTO_COMMON_APP_PATHS_H_
#define VANTO_COMMON_APP_PATHS_H_

#include <shared_mutex>
#include <string>

#include "common/singleton.h"

namespace vanto {

class AppPaths {
 public:
  // Recomputes the base directory from the module file name of the kernel.
  void Refresh();
  void SetBaseDirectory(std::string directory);
  // The base directory, ending in '/'; empty when the module path was unknown.
  std::string BaseDirectory() const;
  // |relative| under the base directory, for example Under("log/").
  std::string Under(const std::string& relative) const;

  static AppPaths& Get() { return TSingleton<AppPaths>::Instance(); }

 private:
  mutable std::shared_mutex mutex_;
  std::string base_;
};

// The folder part of |file_path| including its last '/', or empty when it has none.
std::string DirectoryOf(const std::string& file_path);

}  // namespace vanto

#endif  // VANTO_COMMON_APP_PATHS_H_
