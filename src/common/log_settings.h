// The two configuration values the diagnostic log needs: the library file and the log
// file's base name.
#ifndef VANTO_COMMON_LOG_SETTINGS_H_
#define VANTO_COMMON_LOG_SETTINGS_H_

#include <string>

namespace vanto {

struct DebugLogSettings {
  std::string library_file;   // PROC_FILE_NAME_DEBUG_DLL
  std::string log_base_name;  // DEBUG_LOG_FILE_NAME
};

DebugLogSettings CurrentDebugLogSettings();

}  // namespace vanto

#endif  // VANTO_COMMON_LOG_SETTINGS_H_
