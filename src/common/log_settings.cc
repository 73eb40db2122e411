/*
 * Reads the log library file and the log base name from a single configuration snapshot, so both
 * come from the same state.
 */
#include "common/log_settings.h"

#include "common/open_sdk_config.h"

namespace vanto {

DebugLogSettings CurrentDebugLogSettings() {
  const auto values = COpenSDKConfig::Get().Snapshot();
  return DebugLogSettings{(*values)[ConfigKey::PROC_FILE_NAME_DEBUG_DLL],
                          (*values)[ConfigKey::DEBUG_LOG_FILE_NAME]};
}

}  // namespace vanto
