// The kernel as a user interface sees it: a library loaded from a base directory and
// its Vanto_ functions bound by name.
#ifndef VANTOCTL_KERNEL_CLIENT_H_
#define VANTOCTL_KERNEL_CLIENT_H_

#include <stdexcept>
#include <string>

#include "vanto/vanto_kernel.h"
#include "vanto/vanto_kernel_internal.h"

namespace vantoctl {

class KernelClient {
 public:
  // Loads <base_dir>libVantoKernel.so; throws std::runtime_error when it cannot.
  explicit KernelClient(const std::string& base_dir);
  // The library stays loaded until the process ends: its workers keep running.
  ~KernelClient() = default;

  // Binds one export; throws when the library lacks it.
  void* Bind(const char* name) const;

  template <typename Fn>
  Fn* Get(const char* name) const {
    return reinterpret_cast<Fn*>(Bind(name));
  }

  const std::string& library_path() const { return library_path_; }

 private:
  std::string library_path_;
  void* handle_ = nullptr;
};

#define VANTO_FN(client, name) ((client).Get<decltype(name)>(#name))

// UTF-8 <-> UTF-16 for the kernel's text arguments and results.
std::u16string ToUtf16(const std::string& utf8);
std::string ToUtf8(const std::u16string& utf16);

}  // namespace vantoctl

#endif  // VANTOCTL_KERNEL_CLIENT_H_
