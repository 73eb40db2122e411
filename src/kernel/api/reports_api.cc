// Report exports: each copies its arguments and queues one report.
#include <string>

#include "common/text.h"
#include "kernel/api/conventions.h"
#include "kernel/report_service.h"
#include "vanto/vanto_kernel.h"

using vanto::CopyArg;
using vanto::ReportService;
using vanto::api::Guard;

extern "C" {

VANTO_API bool Vanto_ReportSensorsData(const void* context, const VantoChar* type,
                                       const VantoChar* text, AsyncCallback callback) {
  return Guard("Vanto_ReportSensorsData", false, [&] {
    // type and text are copied into owned strings before queuing, so the report service never
    // reads the caller's buffers.
    return ReportService::QueueSensorsData(context, callback, CopyArg(type), CopyArg(text));
  });
}

VANTO_API bool Vanto_Report(const void* context, const VantoChar* type, AsyncCallback callback) {
  // Only the type is copied here; the queued send carries no text.
  return Guard("Vanto_Report", false,
               [&] { return ReportService::QueueDataSend(context, callback, CopyArg(type)); });
}

VANTO_API bool Vanto_Report2(const void* context, AsyncCallback callback) {
  // This queue takes no type or text at all, only the context and the callback.
  return Guard("Vanto_Report2", false,
               [&] { return ReportService::QueueStartReport(context, callback); });
}

}  // extern "C"
