// Linux implementation of the platform seam.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "platform/platform.h"

namespace vanto::platform {
namespace {

// Any function of this file locates the module the kernel's code lives in.
void ModuleAnchor() {}

class PosixPlatform final : public Platform {
 public:
  std::string ModuleFilePath() override {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleAnchor), &info) == 0 || info.dli_fname == nullptr) {
      return {};
    }
    std::string path = info.dli_fname;
    if (!path.empty() && path.front() != '/') {
      char resolved[4096];
      if (realpath(path.c_str(), resolved) != nullptr) path = resolved;
    }
    return path;
  }

  std::string ExecutablePath() override {
    char buffer[4096];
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
      ssize_t n = getrandom(out + done, size - done, 0);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        break;
      }
    }
    if (done < size) {  // no kernel source: fall back to the C++ device
      std::random_device device;
      for (; done < size; ++done) out[done] = static_cast<unsigned char>(device());
    }
  }
};

}  // namespace

Platform& DefaultPlatform() {
  static PosixPlatform* platform = new PosixPlatform();  // lives for the process
  return *platform;
}

}  // namespace vanto::platform
