// Base directories for the kernel: a folder holding the libraries, where the kernel
// keeps its configuration, caches and log.
#ifndef VANTOCTL_LAYOUT_H_
#define VANTOCTL_LAYOUT_H_

#include <string>
#include <vector>

namespace vantoctl {

// The folder the libraries were built into: <folder of vantoctl>/../lib/.
std::string DefaultLibraryDir();

// Creates |base_dir| (emptied first when |fresh|) and copies the libraries found in
// |library_dir| into it. Returns the files copied; throws when the kernel is missing, or
// when |fresh| would empty a folder that holds files but no kernel (not a base directory).
std::vector<std::string> LayOutBaseDir(const std::string& base_dir, const std::string& library_dir,
                                       bool fresh);

// |path| as an absolute directory ending in '/'.
std::string NormalizeDir(const std::string& path);

// A new empty folder under the system's temporary folder, ending in '/'.
std::string MakeTempDir(const std::string& prefix);

}  // namespace vantoctl

#endif  // VANTOCTL_LAYOUT_H_
