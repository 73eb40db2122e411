#include "common/log_settings.h"

namespace vanto {

DebugLogSettings CurrentDebugLogSettings() {
  // Built-in defaults until the endpoint configuration provides its values.
  return DebugLogSettings{"libVantoDebug.so", "vanto"};
}

}  // namespace vanto
