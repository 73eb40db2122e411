// The seam between the kernel and the operating system. Shared code calls only this
// interface; posix/ implements it for Linux and fake/ replaces it in tests.
#ifndef VANTO_PLATFORM_PLATFORM_H_
#define VANTO_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vanto::platform {

// A loaded library; null when loading failed.
using LibraryHandle = void*;

// Maps the ordinals under which a library's entry points are known to the names
// this platform binds them by.
struct OrdinalName {
  int ordinal;
  const char* name;
};

enum class MakeDirResult { kCreated, kAlreadyExists, kFailed };

// One network adapter as the identity and settings rules see it.
struct AdapterInfo {
  std::string name;             // interface name, e.g. "eth0"
  std::string address;          // hardware address, upper-case hex, no separators; may be empty
  bool carries_default_route = false;  // the IPv4 default route leaves through it
  bool wireless = false;        // an IEEE 802.11 adapter
  std::string bus;              // "pci", "usb" or empty (virtual adapters)
};

// Facts about the operating system that version-dependent rules read. This platform
// reports itself as a current workstation (not a server edition, version 10.0).
struct OsFacts {
  bool server_edition = false;
  int major = 10;
  int minor = 0;
  int service_pack = 0;
  // The system's own name, e.g. "Debian GNU/Linux 12 (bookworm)"; empty for a system of
  // the Windows family, which is named from the edition and version by a table.
  std::string name;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Full path of the file the kernel's code was loaded from (the shared library, or
  // the executable when the kernel is linked statically). Empty when unknown.
  virtual std::string ModuleFilePath() = 0;
  // Full path of the host process's executable.
  virtual std::string ExecutablePath() = 0;
  // The host process's command line (argv[0] first); may be empty.
  virtual std::vector<std::string> ProcessArguments() = 0;

  virtual LibraryHandle LoadLibrary(const std::string& path) = 0;
  virtual void* BindByName(LibraryHandle library, const char* name) = 0;
  virtual void FreeLibrary(LibraryHandle library) = 0;
  // Text of the last library error, for logging.
  virtual std::string LastLibraryError() = 0;

  // Creates one directory (not its parents).
  virtual MakeDirResult MakeDirectory(const std::string& path) = 0;

  // The debugger output channel: diagnostics meant for a developer, not the user.
  virtual void DebugOutput(const std::string& text) = 0;
  // Tells the user |text| under |caption| and ends the process with |exit_code|.
  [[noreturn]] virtual void MessageBoxAndExit(const std::string& caption, const std::string& text,
                                              int exit_code) = 0;

  // The calling thread's last system error number and its text.
  virtual int LastSystemError() = 0;
  virtual std::string SystemErrorText(int error) = 0;

  // Fills |size| bytes with unpredictable bytes from the system's source.
  virtual void FillRandom(void* buffer, std::size_t size) = 0;

  // Serial number of the |index|-th physical disk (0 is the first), trimmed; empty when
  // there is no such disk or it reports none.
  virtual std::string DiskSerial(int index) = 0;
  // The network adapters, in the system's order.
  virtual std::vector<AdapterInfo> Adapters() = 0;
  virtual OsFacts GetOsFacts() = 0;
  // Bits of a pointer in this process (32 or 64).
  virtual int WordSize() = 0;
  // The version text recorded for the program file |path| ("1, 0, 2, 3" and the like);
  // empty when it has none. Here it is the first line of "<path>.version".
  virtual std::string FileVersionText(const std::string& path) = 0;
  // The system-wide folder whose files override the kernel's service hosts, ending in
  // '/': "/etc/vanto/" here.
  virtual std::string SystemOverrideDirectory() = 0;
};

// The platform in use: the POSIX one unless a test installed another.
Platform& Current();
// Installs |platform| (not owned) for the rest of the process; null restores the default.
void SetForTesting(Platform* platform);

// Binds |ordinal| of |library| through |table|; null when the ordinal is not in the
// table or the library lacks the name.
void* BindByOrdinal(Platform& platform, LibraryHandle library, int ordinal,
                    const OrdinalName* table, std::size_t table_size);

// A random 64-bit value from the platform's source.
std::uint64_t Random64();

}  // namespace vanto::platform

#endif  // VANTO_PLATFORM_PLATFORM_H_
