/*
 * Holds the base directory as one string behind a shared mutex. Refresh derives it from the kernel
 * module's path through DirectoryOf, SetBaseDirectory makes it end in '/', and readers take a
 * shared lock to copy it or append to it.
 */
#include "common/app_paths.h"

#include <mutex>

#include "platform/platform.h"

namespace vanto {

std::string DirectoryOf(const std::string& file_path) {
  std::string::size_type slash = file_path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return file_path.substr(0, slash + 1);
}

void AppPaths::Refresh() { SetBaseDirectory(DirectoryOf(platform::Current().ModuleFilePath())); }

void AppPaths::SetBaseDirectory(std::string directory) {
  // An empty directory stays empty, so Under then returns |relative| unchanged.
  if (!directory.empty() && directory.back() != '/') directory.push_back('/');
  std::unique_lock<std::shared_mutex> lock(mutex_);
  base_ = std::move(directory);
}

std::string AppPaths::BaseDirectory() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return base_;
}

std::string AppPaths::Under(const std::string& relative) const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return base_ + relative;
}

}  // namespace vanto
