#include "platform/fake/fake_platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vanto::platform {

Platform& DefaultPlatform();

// real_ is bound to the POSIX platform here, so forwarding never reaches another installed fake.
FakePlatform::FakePlatform() : real_(DefaultPlatform()) {}

FakePlatform::~FakePlatform() {
  // Only an installed fake resets the override, and it resets it to the default platform.
  if (installed_) SetForTesting(nullptr);
}

void FakePlatform::Install() {
  SetForTesting(this);
  installed_ = true;
}

std::vector<std::string> FakePlatform::DebugOutputs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy taken under the lock, so a test can read it while other threads are still
  // writing.
  return debug_outputs_;
}

std::string FakePlatform::ModuleFilePath() {
  return module_file_path ? *module_file_path : real_.ModuleFilePath();
}

std::string FakePlatform::ExecutablePath() {
  return executable_path ? *executable_path : real_.ExecutablePath();
}

std::vector<std::string> FakePlatform::ProcessArguments() {
  return process_arguments ? *process_arguments : real_.ProcessArguments();
}

LibraryHandle FakePlatform::LoadLibrary(const std::string& path) { return real_.LoadLibrary(path); }

void* FakePlatform::BindByName(LibraryHandle library, const char* name) {
  return real_.BindByName(library, name);
}

void FakePlatform::FreeLibrary(LibraryHandle library) { real_.FreeLibrary(library); }

std::string FakePlatform::LastLibraryError() { return real_.LastLibraryError(); }

MakeDirResult FakePlatform::MakeDirectory(const std::string& path) {
  // Trailing slashes are dropped on both sides before comparing, so "cache/" in
  // failing_directories fails a request for "cache", and the reverse; a lone "/" is kept. Paths
  // that are not listed reach the real mkdir.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  for (const std::string& failing : failing_directories) {
    std::string f = failing;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    if (f == trimmed) return MakeDirResult::kFailed;
  }
  return real_.MakeDirectory(path);
}

void FakePlatform::DebugOutput(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only recorded; nothing reaches stderr.
  debug_outputs_.push_back(text);
}

void FakePlatform::MessageBoxAndExit(const std::string& caption, const std::string& text,
                                     int exit_code) {
  // The POSIX platform prints to stderr and exits, so a test that reaches this ends its process.
  real_.MessageBoxAndExit(caption, text, exit_code);
  std::_Exit(exit_code);  // not reached
}

int FakePlatform::LastSystemError() { return real_.LastSystemError(); }

std::string FakePlatform::SystemErrorText(int error) { return real_.SystemErrorText(error); }

void FakePlatform::FillRandom(void* buffer, std::size_t size) {
  if (random_byte) {
    // With random_byte set to 7, a 4-byte request yields 07 07 07 07.
    std::memset(buffer, *random_byte, size);
  } else {
    real_.FillRandom(buffer, size);
  }
}

std::string FakePlatform::DiskSerial(int index) {
  if (!disk_serials) return real_.DiskSerial(index);
  // Once disk_serials is set, an index outside it reports no disk instead of falling back to the
  // real disks.
  if (index < 0 || static_cast<std::size_t>(index) >= disk_serials->size()) return {};
  return (*disk_serials)[static_cast<std::size_t>(index)];
}

std::vector<AdapterInfo> FakePlatform::Adapters() {
  return adapters ? *adapters : real_.Adapters();
}

OsFacts FakePlatform::GetOsFacts() { return os_facts ? *os_facts : real_.GetOsFacts(); }

int FakePlatform::WordSize() { return real_.WordSize(); }

std::string FakePlatform::FileVersionText(const std::string& path) {
  // Once set, the same text answers for every path.
  return file_version_text ? *file_version_text : real_.FileVersionText(path);
}

std::string FakePlatform::SystemOverrideDirectory() {
  return system_override_directory ? *system_override_directory : real_.SystemOverrideDirectory();
}

}  // namespace vanto::platform
