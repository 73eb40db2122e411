// The reports the kernel sends to the analytics service, by path:
//   "/api/v1/data"                    event records and Vanto_ReportSensorsData
//   "/api/v1/send/data_send"          Vanto_Report (a REPORT::GlobalReport)
//   "/api/v1/send/start"              Vanto_Report2, the client start report
//   "/api/v1/send/vt_stop_speed_data" the acceleration stop statistics
// Only the start report looks at the answer; the others are fire-and-forget.
#ifndef VANTO_KERNEL_REPORT_SERVICE_H_
#define VANTO_KERNEL_REPORT_SERVICE_H_

#include <json/json.h>

#include <string>

#include "common/async_task.h"

namespace vanto {

class ReportService {
 public:
  // The body of an "/api/v1/data" report: {"type"} plus "context" (a string member)
  // when |context| is not empty.
  static Json::Value SensorsDataBody(const std::string& type, const std::string& context);
  // Posts that body; the answer is ignored.
  static void PostSensorsData(const std::string& type, const std::string& context);

  // Posts a data-send report of |type| (UTF-8); the answer is ignored.
  static void PostDataSend(const std::string& type);

  // The body of the start report.
  static Json::Value StartReportBody();
  // Posts the start report: 0, or 0x10002 (logged) when the call failed.
  static int PostStartReport();

  // Posts |json_text| as it is from a short-lived thread of its own; nothing comes back.
  static void SendStopSpeedData(std::string json_text);

  // The exports' tasks. Each returns whether it was queued; when it was not, the
  // callback (may be null) was called at once with 0x10001.
  // Calls back with 0 and a null data pointer once the report was posted.
  static bool QueueSensorsData(const void* context, AsyncCallbackFn callback, std::u16string type,
                               std::u16string text);
  // Calls back with the code and a pointer to the task's copy of |type| (also on
  // refusal, then with 0x10001).
  static bool QueueDataSend(const void* context, AsyncCallbackFn callback, std::u16string type);
  // Calls back with 0 or 0x10002 and a null data pointer.
  static bool QueueStartReport(const void* context, AsyncCallbackFn callback);
};

}  // namespace vanto

#endif  // VANTO_KERNEL_REPORT_SERVICE_H_
