/*
 * Turns event records into the analytics service's type-and-context pair. Each event class's
 * constructor appends its properties through Add in a fixed order, and ContextText serialises them
 * as compact JSON. SendSensorsData copies the name and that text into a pool task, which posts
 * them and drops any failure.
 */
#include "kernel/sensors_data_report.h"

#include <json/json.h>

#include "common/json_file.h"
#include "common/thread_pool.h"
#include "kernel/report_service.h"

namespace vanto {

std::string CSensorsDataReport::ContextText() const {
  // With no properties the context is empty, so SensorsDataBody leaves the context member out
  // altogether.
  if (properties_.empty()) return {};
  Json::Value object(Json::objectValue);
  // Assigning into the object means a repeated key keeps only the value of its last Add.
  for (const auto& [key, value] : properties_) object[key] = value;
  return ToCompactJson(object);
}

void CSensorsDataReport::Add(std::string key, std::string value) {
  properties_.emplace_back(std::move(key), std::move(value));
}

void CSensorsDataReport::Add(std::string key, long long value) {
  // Numbers are stored as decimal text, so errorcode 12 becomes "12" and -3 becomes "-3".
  properties_.emplace_back(std::move(key), std::to_string(value));
}

acc_process::acc_process(const Values& v) : CSensorsDataReport("acc_process") {
  Add("area_id", v.area_id);
  Add("status", v.status);
  Add("gamename", v.gamename);
  Add("result", v.result);
  Add("gameid", v.gameid);
  Add("gamestatus", v.gamestatus);
  Add("gametype", v.gametype);
  Add("gameserver", v.gameserver);
  Add("svrnode", v.svrnode);
  Add("localnode", v.localnode);
  Add("errcode", v.errcode);
  Add("mode", v.mode);
  Add("area_name", v.area_name);
  Add("errstr", v.errstr);
  Add("acc_process_time", v.acc_process_time);
  Add("node_mode", v.node_mode);
  Add("net_mode", v.net_mode);
  Add("acc_id", v.acc_id);
}

acc_finish::acc_finish(const Values& v) : CSensorsDataReport("acc_finish") {
  Add("gamename", v.gamename);
  Add("source", v.source);
  Add("gameid", v.gameid);
  Add("gametype", v.gametype);
  Add("gameserver", v.gameserver);
  Add("svrnode", v.svrnode);
  Add("localnode", v.localnode);
  Add("mode", v.mode);
  Add("net_mode", v.net_mode);
  Add("acc_id", v.acc_id);
  Add("traffic", v.traffic);
  Add("times", v.times);
  Add("local_rate", v.local_rate);
  Add("local_delay", v.local_delay);
  Add("T1_rate", v.T1_rate);
  Add("T1_delay", v.T1_delay);
  Add("acc_T2_rate", v.acc_T2_rate);
  Add("acc_T2_delay", v.acc_T2_delay);
  Add("acc_all_rate", v.acc_all_rate);
  Add("acc_all_delay", v.acc_all_delay);
  Add("accel_flow_down", v.accel_flow_down);
  Add("accel_flow_up", v.accel_flow_up);
}

login_process::login_process(const Values& v) : CSensorsDataReport("login_process") {
  Add("status", v.status);
  Add("result", v.result);
  // errorcode is a long long and goes through the numeric Add; the other fields are strings and
  // are added as they are.
  Add("errorcode", v.errorcode);
  Add("logintype", v.logintype);
  Add("sid", v.sid);
  Add("svr_sid", v.svr_sid);
  Add("supply", v.supply);
  Add("account", v.account);
}

login_click::login_click(const Values& v) : CSensorsDataReport("login_click") {
  Add("status", v.status);
  Add("result", v.result);
  Add("errorcode", v.errorcode);
  Add("logintype", v.logintype);
  Add("sid", v.sid);
  Add("svr_sid", v.svr_sid);
  Add("supply", v.supply);
}

sendmsg_fail::sendmsg_fail(const Values& v) : CSensorsDataReport("sendmsg_fail") {
  Add("source", v.source);
  Add("errorcode", v.errorcode);
}

void SendSensorsData(const CSensorsDataReport& record) {
  // Name and context are copied out before queuing, so the record may be destroyed as soon as this
  // returns.
  std::string type = record.Name();
  std::string context = record.ContextText();
  // The result of Commit is not checked, so a record the pool refuses is dropped without a
  // callback or log.
  TSingleton<CTaskExecuter>::Instance().Pool().Commit(
      0, [type = std::move(type), context = std::move(context)] {
        try {
          ReportService::PostSensorsData(type, context);
        } catch (...) {
          // Reports are fire-and-forget: a failure is dropped without a trace.
        }
      });
}

}  // namespace vanto
