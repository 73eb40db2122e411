// A platform for tests: answers from fields the test sets, passes the rest through to
// the real platform, and records what the kernel told the user.
#ifndef VANTO_PLATFORM_FAKE_FAKE_PLATFORM_H_
#define VANTO_PLATFORM_FAKE_FAKE_PLATFORM_H_

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vanto::platform {

class FakePlatform final : public Platform {
 public:
  FakePlatform();
  ~FakePlatform() override;

  // Installs this fake as the current platform until it is destroyed.
  void Install();

  std::optional<std::string> module_file_path;
  std::optional<std::string> executable_path;
  std::optional<std::vector<std::string>> process_arguments;
  // Directories whose creation fails.
  std::vector<std::string> failing_directories;
  // When set, FillRandom repeats this byte.
  std::optional<unsigned char> random_byte;

  // Disk serials by index; when set, replaces the real disks.
  std::optional<std::vector<std::string>> disk_serials;
  std::optional<std::vector<AdapterInfo>> adapters;
  std::optional<OsFacts> os_facts;
  // File versions by program path; when set, replaces the real lookup.
  std::optional<std::string> file_version_text;
  std::optional<std::string> system_override_directory;

  std::vector<std::string> DebugOutputs() const;

  std::string ModuleFilePath() override;
  std::string ExecutablePath() override;
  std::vector<std::string> ProcessArguments() override;
  LibraryHandle LoadLibrary(const std::string& path) override;
  void* BindByName(LibraryHandle library, const char* name) override;
  void FreeLibrary(LibraryHandle library) override;
  std::string LastLibraryError() override;
  MakeDirResult MakeDirectory(const std::string& path) override;
  void DebugOutput(const std::string& text) override;
  [[noreturn]] void MessageBoxAndExit(const std::string& caption, const std::string& text,
                                      int exit_code) override;
  int LastSystemError() override;
  std::string SystemErrorText(int error) override;
  void FillRandom(void* buffer, std::size_t size) override;
  std::string DiskSerial(int index) override;
  std::vector<AdapterInfo> Adapters() override;
  OsFacts GetOsFacts() override;
  int WordSize() override;
  std::string FileVersionText(const std::string& path) override;
  std::string SystemOverrideDirectory() override;

 private:
  Platform& real_;
  bool installed_ = false;
  mutable std::mutex mutex_;
  std::vector<std::string> debug_outputs_;
};

}  // namespace vanto::platform

#endif  // VANTO_PLATFORM_FAKE_FAKE_PLATFORM_H_
