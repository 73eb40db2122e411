// Whole-file reads and atomic replacement.
#ifndef VANTO_COMMON_FILE_UTIL_H_
#define VANTO_COMMON_FILE_UTIL_H_

#include <optional>
#include <string>
#include <string_view>

namespace vanto {

// The file's bytes, or nothing when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Replaces |path| with |bytes|: a temporary file in the same folder is written,
// flushed to disk and renamed over the old one, so readers and a crash see either the
// old or the new content, never a part. Missing parent folders are created. Returns
// false (the old file untouched) on any failure. A replaced file keeps its permission
// bits.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// Creates |directory| and its missing parents; true when it exists afterwards.
bool CreateDirectories(const std::string& directory);

bool FileExists(const std::string& path);

}  // namespace vanto

#endif  // VANTO_COMMON_FILE_UTIL_H_
