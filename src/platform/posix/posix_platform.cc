// Linux implementation of the platform seam.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "platform/platform.h"

namespace vanto::platform {
namespace {

// A missing or unreadable file yields an empty string, which callers treat as unavailable.
std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string Trim(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // Sorting keeps disk and adapter order stable between calls; a directory that cannot be opened
  // gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

// Whole disks: not partitions, loop, RAM or mapper devices.
std::vector<std::string> PhysicalDisks() {
  std::vector<std::string> disks;
  // With entries loop0, nvme0n1, sda and sr0, the list is nvme0n1 then sda, so index 1 means sda.
  for (const std::string& name : ListDirectory("/sys/block")) {
    if (name.rfind("loop", 0) == 0 || name.rfind("ram", 0) == 0 || name.rfind("dm-", 0) == 0 ||
        name.rfind("zram", 0) == 0 || name.rfind("sr", 0) == 0) {
      continue;
    }
    disks.push_back(name);
  }
  return disks;
}

std::string DiskSerialOf(const std::string& disk) {
  // The files are tried in this order, and the first non-empty trimmed line wins.
  for (const char* file : {"/device/serial", "/serial", "/device/vpd_pg80"}) {
    std::string serial = Trim(ReadFirstLine("/sys/block/" + disk + file));
    if (!serial.empty()) return serial;
  }
  // udev keeps the serial of disks whose driver does not publish it in sysfs.
  const std::string dev = Trim(ReadFirstLine("/sys/block/" + disk + "/dev"));
  if (!dev.empty()) {
    std::ifstream in("/run/udev/data/b" + dev);
    for (std::string line; std::getline(in, line);) {
      // 18 is the length of "E:ID_SERIAL_SHORT="; the udev record is named after the major:minor
      // pair read from the disk's dev file.
      if (line.rfind("E:ID_SERIAL_SHORT=", 0) == 0) return Trim(line.substr(18));
    }
  }
  return {};
}

std::string DefaultRouteInterface() {
  std::ifstream in("/proc/net/route");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    char name[64] = {};
    unsigned long destination = 1, mask = 1;
    unsigned flags = 0;
    // The columns are Iface, Destination, Gateway, Flags, RefCnt, Use, Metric and Mask. A line
    // with destination 0, mask 0 and the up bit 0x1 set is the IPv4 default route, and the first
    // such line names the interface.
    if (std::sscanf(line.c_str(), "%63s %lx %*x %x %*d %*d %*d %lx", name, &destination, &flags,
                    &mask) == 4 &&
        destination == 0 && mask == 0 && (flags & 0x1) != 0) {
      return name;
    }
  }
  return {};
}

// Any function of this file locates the module the kernel's code lives in.
void ModuleAnchor() {}

class PosixPlatform final : public Platform {
 public:
  std::string ModuleFilePath() override {
    Dl_info info{};
    // dladdr reports the file holding ModuleAnchor's code, which is the shared library when the
    // kernel is loaded as one.
    if (dladdr(reinterpret_cast<void*>(&ModuleAnchor), &info) == 0 || info.dli_fname == nullptr) {
      return {};
    }
    std::string path = info.dli_fname;
    // A relative name is resolved against the current directory; when realpath fails, the relative
    // name is returned unchanged.
    if (!path.empty() && path.front() != '/') {
      char resolved[4096];
      if (realpath(path.c_str(), resolved) != nullptr) path = resolved;
    }
    return path;
  }

  std::string ExecutablePath() override {
    char buffer[4096];
    // readlink writes no terminator, so the returned length bounds the string; a failure yields an
    // empty path.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
  }

  std::vector<std::string> ProcessArguments() override {
    std::vector<std::string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
  }

  LibraryHandle LoadLibrary(const std::string& path) override {
    // RTLD_NOW resolves every symbol at load, so unresolved symbols fail here rather than at a
    // later call; RTLD_LOCAL keeps its symbols from later libraries.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }

  void* BindByName(LibraryHandle library, const char* name) override {
    if (library == nullptr || name == nullptr) return nullptr;
    return dlsym(library, name);
  }

  void FreeLibrary(LibraryHandle library) override {
    if (library != nullptr) dlclose(library);
  }

  std::string LastLibraryError() override {
    const char* e = dlerror();
    return e != nullptr ? e : "";
  }

  MakeDirResult MakeDirectory(const std::string& path) override {
    if (mkdir(path.c_str(), 0755) == 0) return MakeDirResult::kCreated;
    // mkdir reports EEXIST for any existing entry, so a plain file at path also counts as already
    // existing.
    if (errno == EEXIST) return MakeDirResult::kAlreadyExists;
    return MakeDirResult::kFailed;
  }

  void DebugOutput(const std::string& text) override {
    std::fprintf(stderr, "%s\n", text.c_str());
  }

  [[noreturn]] void MessageBoxAndExit(const std::string& caption, const std::string& text,
                                      int exit_code) override {
    // No desktop to show a box on: the message goes to standard error.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    // _Exit skips atexit handlers and stdio flushing, so stderr is flushed first.
    std::fflush(stderr);
    std::_Exit(exit_code);
  }

  int LastSystemError() override { return errno; }

  std::string SystemErrorText(int error) override {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? text : "";
  }

  void FillRandom(void* buffer, std::size_t size) override {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
      // A signal interruption retries; any other error stops the loop and keeps the bytes gathered
      // so far.
      ssize_t n = getrandom(out + done, size - done, 0);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        break;
      }
    }
    if (done < size) {  // no kernel source: fall back to the C++ device
      std::random_device device;
      // The rest is filled one byte per draw, keeping only the low 8 bits of each value.
      for (; done < size; ++done) out[done] = static_cast<unsigned char>(device());
    }
  }

  std::string DiskSerial(int index) override {
    const std::vector<std::string> disks = PhysicalDisks();
    if (index < 0 || static_cast<std::size_t>(index) >= disks.size()) return {};
    return DiskSerialOf(disks[static_cast<std::size_t>(index)]);
  }

  std::vector<AdapterInfo> Adapters() override {
    const std::string route = DefaultRouteInterface();
    std::vector<AdapterInfo> adapters;
    for (const std::string& name : ListDirectory("/sys/class/net")) {
      if (name == "lo") continue;
      AdapterInfo info;
      info.name = name;
      const std::string base = "/sys/class/net/" + name;
      // Colons are dropped and letters upper-cased: aa:bb:cc:00:11:22 becomes AABBCC001122.
      for (char c : Trim(ReadFirstLine(base + "/address"))) {
        if (c != ':') info.address.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
      }
      // An all-zero address such as 000000000000 counts as none.
      if (info.address.find_first_not_of('0') == std::string::npos) info.address.clear();
      info.carries_default_route = !route.empty() && name == route;
      struct stat st {};
      // Either the wireless directory or the phy80211 link in sysfs marks an 802.11 adapter.
      info.wireless = stat((base + "/wireless").c_str(), &st) == 0 ||
                      stat((base + "/phy80211").c_str(), &st) == 0;
      char target[4096];
      const ssize_t n = readlink((base + "/device/subsystem").c_str(), target, sizeof target - 1);
      if (n > 0) {
        const std::string subsystem(target, static_cast<std::size_t>(n));
        // Only the last component of the link is kept, so a link ending in /bus/pci gives "pci";
        // other buses, and adapters without a device link, leave bus empty.
        const std::string leaf = subsystem.substr(subsystem.find_last_of('/') + 1);
        if (leaf == "pci" || leaf == "usb") info.bus = leaf;
      }
      adapters.push_back(std::move(info));
    }
    return adapters;
  }

  OsFacts GetOsFacts() override {
    OsFacts facts;
    std::ifstream in("/etc/os-release");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("PRETTY_NAME=", 0) == 0) {
        std::string value = line.substr(12);
        // One pair of surrounding quotes is removed, so PRETTY_NAME="Debian GNU/Linux 12
        // (bookworm)" gives Debian GNU/Linux 12 (bookworm); a later PRETTY_NAME line replaces an
        // earlier one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) {
          value = value.substr(1, value.size() - 2);
        }
        facts.name = value;
      }
    }
    if (facts.name.empty()) {
      utsname uts{};
      // Without a PRETTY_NAME, the name is the kernel's system name and release joined by a space;
      // the version fields keep their workstation defaults.
      if (uname(&uts) == 0) facts.name = std::string(uts.sysname) + " " + uts.release;
    }
    return facts;
  }

  int WordSize() override { return static_cast<int>(sizeof(void*) * 8); }

  std::string FileVersionText(const std::string& path) override {
    // An empty path returns at once instead of reading a file named ".version".
    if (path.empty()) return {};
    return Trim(ReadFirstLine(path + ".version"));
  }

  std::string SystemOverrideDirectory() override { return "/etc/vanto/"; }
};

}  // namespace

Platform& DefaultPlatform() {
  // Allocated once and never deleted, so it stays usable during static destruction and
  // FakePlatform can keep a reference to it.
  static PosixPlatform* platform = new PosixPlatform();  // lives for the process
  return *platform;
}

}  // namespace vanto::platform
