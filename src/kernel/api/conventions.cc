#include "kernel/api/conventions.h"

namespace vanto::api {

void LogEscapedException(const char* export_name, const char* what) {
  try {
    VLOG("kernel/api", kLogError, "%s 异常：%s", export_name, what);
  } catch (...) {
  }
}

}  // namespace vanto::api
