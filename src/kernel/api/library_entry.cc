// Load and unload of libVantoKernel.so.
#include "kernel/lifecycle.h"

namespace {

__attribute__((constructor)) void OnLibraryLoad() {
  // No exception may leave these functions, because the loader runs them on load and unload and
  // cannot catch one, so any failure is dropped.
  try {
    vanto::Lifecycle::Get().Attach();
  } catch (...) {
  }
}

__attribute__((destructor)) void OnLibraryUnload() {
  try {
    vanto::Lifecycle::Get().Detach();
  } catch (...) {
  }
}

}  // namespace
