#include "kernel/global_report.h"

#include "common/client_info.h"
#include "common/json_file.h"
#include "common/text.h"
#include "data/user_data.h"
#include "net/session.h"
#include "net/web_api.h"

namespace vanto::REPORT {

GlobalReport::GlobalReport(const std::string& type) : object_(Json::objectValue) {
  object_["type"] = type;
}

GlobalReport::~GlobalReport() {
  try {
    net::CallEndpoint(net::Endpoint::kDataSend, {}, Body());
  } catch (...) {
    // The answer is never examined, and a report that cannot be sent is dropped.
  }
}

Json::Value GlobalReport::Body() const {
  Json::Value body = object_;
  body["info"] = ToCompactJson(ReportInfo());
  return body;
}

Json::Value ReportInfo() {
  // Each owner's lock is taken on its own, one after the other.
  const std::u16string user_id = DataCenter::CUserData::Get().Record().user_id;
  const std::string netbar_id = net::Session::Get().NetbarId();
  ClientInfo& client = ClientInfo::Get();
  Json::Value info(Json::objectValue);
  info["user_id"] = Utf16ToUtf8(user_id);
  info["netbar_id"] = netbar_id;
  info["guid"] = Utf16ToUtf8(client.InstallationId());
  info["ct"] = client.Type();
  info["cn"] = Utf16ToUtf8(client.ChannelNumber());
  info["af"] = client.AdditionField();
  info["cv"] = Utf16ToUtf8(client.ClientVersion());
  info["tm"] = Json::Int64(net::NowSeconds());
  return info;
}

}  // namespace vanto::REPORT
