// Start-up and shut-down of the kernel behind Vanto_Init and Vanto_UnInit.
#ifndef VANTO_KERNEL_LIFECYCLE_H_
#define VANTO_KERNEL_LIFECYCLE_H_

#include <mutex>
#include <string>

#include "common/singleton.h"

namespace vanto {

class Lifecycle {
 public:
  // Library load: fixes the base directory.
  void Attach();
  // Library unload: lets go of the log library.
  void Detach();
  void Init(const std::u16string& client_path);
  void UnInit();

  // The client path given to the last Init.
  std::u16string ClientPath() const;

  static Lifecycle& Get() { return TSingleton<Lifecycle>::Instance(); }

 private:
  mutable std::mutex mutex_;
  std::u16string client_path_;
};

}  // namespace vanto

#endif  // VANTO_KERNEL_LIFECYCLE_H_
