/*
 * Reads whole files, creates folder chains and replaces files atomically with POSIX calls.
 * ReplaceFileAtomically builds on CreateDirectories for the parent folder, then writes a temporary
 * file beside the target and renames it over the target only when every step succeeded.
 */
#include "common/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/app_paths.h"

namespace vanto {

std::optional<std::string> ReadWholeFile(const std::string& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Reads to end of stream; bad() below separates a read error from the normal end.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
  } catch (const std::exception&) {
    return std::nullopt;  // a folder at the path makes the stream buffer throw
  }
}

bool CreateDirectories(const std::string& directory) {
  if (directory.empty()) return true;
  std::string partial;
  std::size_t start = 0;
  // Each prefix ending at a slash is created, then the whole path: "a/b/c" makes "a", "a/b" and
  // "a/b/c". A leading slash gives an empty prefix, which is skipped.
  while (start <= directory.size()) {
    std::size_t slash = directory.find('/', start);
    if (slash == std::string::npos) slash = directory.size();
    partial = directory.substr(0, slash);
    // EEXIST is accepted, but a plain file at a prefix also gives it, which is why the final stat
    // requires a directory.
    if (!partial.empty() && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    start = slash + 1;
  }
  struct stat info {};
  return stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  const std::string folder = DirectoryOf(path);
  if (!folder.empty() && !CreateDirectories(folder)) return false;
  std::string temp = path + ".tmp-XXXXXX";
  // mkstemp fills in the X's with a unique name in the target's folder, so the rename stays on one
  // file system.
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = true;
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  // write may take fewer bytes than asked, so the loop advances by what it took; EINTR is retried
  // and a zero-byte write counts as failure.
  while (ok && left > 0) {
    const ssize_t n = write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // A replaced file keeps its permission bits; a new one is readable by all.
  mode_t mode = 0644;
  struct stat existing {};
  if (stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    // The mask keeps the permission bits together with setuid, setgid and sticky.
    mode = existing.st_mode & 07777;
  }
  // fsync puts the content on disk before the rename makes it visible under the path.
  ok = ok && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  // close runs even after a failure, and a failing close fails the whole write.
  ok = (close(fd) == 0) && ok;
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  // Any failure removes the temporary file and leaves the old file in place.
  unlink(temp.c_str());
  return false;
}

}  // namespace vanto
