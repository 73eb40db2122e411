/*
 * Builds and sends the kernel's analytics reports. Each Post method makes one blocking call, and
 * the Queue methods wrap those calls as pool tasks that answer through the caller's callback.
 * SendStopSpeedData instead posts raw text, with the common headers, from a detached thread. Only
 * PostStartReport turns the call's outcome into a result code.
 */
#include "kernel/report_service.h"

#include <memory>
#include <thread>
#include <utility>

#include "common/client_info.h"
#include "common/debug_log.h"
#include "common/result_codes.h"
#include "common/text.h"
#include "common/thread_pool.h"
#include "kernel/global_report.h"
#include "net/web_api.h"

namespace vanto {
namespace {

constexpr const char* kLogSource = "kernel/Report.cpp";

}  // namespace

Json::Value ReportService::SensorsDataBody(const std::string& type, const std::string& context) {
  Json::Value body(Json::objectValue);
  body["type"] = type;
  // An empty context leaves the member out rather than sending an empty string: ("acc", "") gives
  // {"type":"acc"}.
  if (!context.empty()) body["context"] = context;
  return body;
}

void ReportService::PostSensorsData(const std::string& type, const std::string& context) {
  net::CallEndpoint(net::Endpoint::kSensorsData, {}, SensorsDataBody(type, context));
}

void ReportService::PostDataSend(const std::string& type) {
  REPORT::GlobalReport report(type);
  // Sent as the report goes out of scope.
}

Json::Value ReportService::StartReportBody() {
  ClientInfo& client = ClientInfo::Get();
  const std::string guid = Utf16ToUtf8(client.InstallationId());
  const std::string channel = Utf16ToUtf8(client.ChannelNumber());
  const int type = client.Type();
  Json::Value body(Json::objectValue);
  body["guid"] = guid;
  body["client_type"] = type;
  body["channel_number"] = channel;
  // ct and cn repeat client_type and channel_number under short keys; com_name and uuid are always
  // sent as empty strings.
  body["ct"] = type;
  body["cn"] = channel;
  body["af"] = client.AdditionField();
  body["cv"] = Utf16ToUtf8(client.ClientVersion());
  body["com_name"] = "";
  body["uuid"] = "";
  return body;
}

int ReportService::PostStartReport() {
  if (!net::CallEndpoint(net::Endpoint::kSendStart, {}, StartReportBody()).ok()) {
    VLOG(kLogSource, kLogError, "上报失败：接口调用失败");
    return kResultReportFailed;
  }
  return kResultOk;
}

void ReportService::SendStopSpeedData(std::string json_text) {
  // The text is moved into the thread, so the caller's string may be gone before the post runs.
  // Exceptions are caught because one escaping a detached thread would terminate the process.
  std::thread([text = std::move(json_text)] {
    try {
      net::HeaderMap headers;
      net::AddCommonHeaders({}, headers);
      std::string answer;
      net::ApiPostRaw(net::EndpointUrl(net::Endpoint::kStopSpeedData), text, answer, headers);
    } catch (...) {
      // Nothing is reported back from this thread.
    }
  }).detach();
}

bool ReportService::QueueSensorsData(const void* context, AsyncCallbackFn callback,
                                     std::u16string type, std::u16string text) {
  // The callback reports 0 whatever became of the request.
  return CommitAsyncRequest(context, callback, kResultOk,
                            [type = std::move(type), text = std::move(text)](Completion& done) {
                              PostSensorsData(Utf16ToUtf8(type), Utf16ToUtf8(text));
                              done(kResultOk);
                            });
}

bool ReportService::QueueDataSend(const void* context, AsyncCallbackFn callback,
                                  std::u16string type) {
  // The callback's data is the type text in every case, so the shared shape (which
  // reports a refusal with null data) does not fit here.
  auto shared_type = std::make_shared<const std::u16string>(std::move(type));
  // The type is shared so that the task and the refusal path below both point the callback at the
  // same copy, which stays alive for as long as either holds it.
  const std::uint32_t id =
      TSingleton<CTaskExecuter>::Instance().Pool().Commit(0, [context, callback, shared_type] {
        try {
          PostDataSend(Utf16ToUtf8(*shared_type));
        } catch (...) {
          // Dropped like any failed report.
        }
        // The callback runs whether or not the report was posted, always with code 0.
        if (callback != nullptr) callback(context, kResultOk, shared_type->c_str());
      });
  if (id != 0) return true;
  if (callback != nullptr) callback(context, kResultStartTaskFailed, shared_type->c_str());
  return false;
}

bool ReportService::QueueStartReport(const void* context, AsyncCallbackFn callback) {
  // done receives PostStartReport's own code, so the callback sees either success or the
  // report-failure code.
  return CommitAsyncRequest(context, callback, kResultReportFailed,
                            [](Completion& done) { done(PostStartReport()); });
}

}  // namespace vanto
