/*
 * Prepares kernel base directories and the paths that lead to them. Every directory returned ends
 * in '/', because callers build file paths by plain concatenation (KernelClient loads base_dir +
 * "libVantoKernel.so"). LayOutBaseDir checks the library folder, optionally empties the base
 * directory, and copies whichever of the three libraries exist.
 */
#include "layout.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vantoctl {
namespace fs = std::filesystem;

namespace {
// The kernel and the libraries it loads from its base directory.
const char* const kLibraries[] = {"libVantoKernel.so", "libVantoDebug.so", "libVantoCore.so"};
}  // namespace

// Example: "a/../base" run from /home/u becomes "/home/u/base/". A path that already ends in '/'
// keeps its single slash.
std::string NormalizeDir(const std::string& path) {
  std::string dir = fs::absolute(fs::path(path)).lexically_normal().string();
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  return dir;
}

std::string DefaultLibraryDir() {
  std::error_code error;
  // The fallback "lib" is relative to the current directory when /proc/self/exe cannot be read.
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return NormalizeDir("lib");
  return NormalizeDir((exe.parent_path() / ".." / "lib").string());
}

std::vector<std::string> LayOutBaseDir(const std::string& base_dir, const std::string& library_dir,
                                       bool fresh) {
  // Only the kernel is required. The other two libraries are copied when present and skipped
  // otherwise.
  if (!fs::exists(fs::path(library_dir) / "libVantoKernel.so")) {
    throw std::runtime_error("no libVantoKernel.so in " + library_dir + " (use --lib-dir)");
  }
  if (fresh && fs::exists(base_dir) && !fs::is_empty(base_dir) &&
      !fs::exists(fs::path(base_dir) / "libVantoKernel.so")) {
    // Only a base directory is emptied, never a folder given by mistake.
    throw std::runtime_error("refusing to empty " + base_dir +
                             ": it holds files but no libVantoKernel.so");
  }
  // The removal runs only after the check above has confirmed the folder is empty, absent, or
  // already holds a kernel.
  if (fresh) fs::remove_all(base_dir);
  fs::create_directories(base_dir);
  std::vector<std::string> copied;
  for (const char* name : kLibraries) {
    const fs::path from = fs::path(library_dir) / name;
    if (!fs::exists(from)) continue;
    // Overwriting lets a later run refresh the libraries of an existing base directory.
    fs::copy_file(from, fs::path(base_dir) / name, fs::copy_options::overwrite_existing);
    copied.push_back(name);
  }
  return copied;
}

std::string MakeTempDir(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the XXXXXX in place, so |pattern| then holds the name of the folder it
  // created.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
  return pattern + "/";
}

}  // namespace vantoctl
