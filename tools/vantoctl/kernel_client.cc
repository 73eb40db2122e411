#include "kernel_client.h"

#include <dlfcn.h>

#include <codecvt>
#include <locale>

namespace vantoctl {

KernelClient::KernelClient(const std::string& base_dir)
    : library_path_(base_dir + "libVantoKernel.so") {
  handle_ = dlopen(library_path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* error = dlerror();
    throw std::runtime_error("cannot load " + library_path_ + ": " + (error ? error : "?"));
  }
}

void* KernelClient::Bind(const char* name) const {
  void* address = dlsym(handle_, name);
  if (address == nullptr) throw std::runtime_error(std::string("the kernel lacks ") + name);
  return address;
}

// The standard converter is deprecated but still the simplest correct one at hand; a
// broken sequence gives empty text instead of an exception.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
using Converter = std::wstring_convert<std::codecvt_utf8_utf16<char16_t>, char16_t>;

std::u16string ToUtf16(const std::string& utf8) {
  Converter converter("", u"");
  return converter.from_bytes(utf8);
}

std::string ToUtf8(const std::u16string& utf16) {
  Converter converter("", u"");
  return converter.to_bytes(utf16);
}
#pragma GCC diagnostic pop

}  // namespace vantoctl
