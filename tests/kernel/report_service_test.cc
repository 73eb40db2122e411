// What the reports post, as the analytics service receives it.
#include "kernel/report_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/app_paths.h"
#include "common/client_info.h"
#include "common/debug_log.h"
#include "common/json_file.h"
#include "common/result_codes.h"
#include "common/text.h"
#include "common/thread_pool.h"
#include "data/user_data.h"
#include "kernel/sensors_data_report.h"
#include "net/http_transport.h"
#include "net/session.h"
#include "platform/fake/fake_platform.h"
#include "sim/simulator.h"
#include "support/sim_service.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

using namespace std::chrono_literals;

// The simulated service records every request it receives; the helper reads those records back by
// path.
struct ReportFixture : testing::SimServiceEnvironment {
  // The bodies received at |path|, waiting for |count| of them.
  std::vector<std::string> Bodies(const std::string& path, std::size_t count = 1) {
    // The wait's result is not checked, so callers assert the number of bodies themselves.
    sim.WaitForRequests(count, 5s, path);
    std::vector<std::string> bodies;
    for (const auto& request : sim.RequestsTo(path)) bodies.push_back(request.body);
    return bodies;
  }
};

TEST(ReportService, SensorsDataCarriesTheContextAsAStringOnlyWhenThereIsOne) {
  ReportFixture f;
  // The first argument is the type and the second the context. An empty context leaves the
  // "context" key out entirely.
  ReportService::PostSensorsData("t", "");
  // The context is embedded as an escaped JSON string, not as a nested object, and an empty type
  // is still written.
  ReportService::PostSensorsData("", R"({"a":"1"})");
  const auto bodies = f.Bodies("/api/v1/data", 2);
  ASSERT_EQ(bodies.size(), 2u);
  // The keys come out in name order, and the body ends with a newline.
  EXPECT_EQ(bodies[0], "{\"type\":\"t\"}\n");
  EXPECT_EQ(bodies[1], "{\"context\":\"{\\\"a\\\":\\\"1\\\"}\",\"type\":\"\"}\n");
  const auto request = f.sim.RequestsTo("/api/v1/data")[0];
  EXPECT_EQ(request.Header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(request.Header("os"), "pc");  // the common headers come along
}

TEST(ReportService, AnEventRecordIsQueuedWithItsContext) {
  ReportFixture f;
  // The record is posted through the task pool, so the pool has to be started before the post can
  // go out.
  TSingleton<CTaskExecuter>::Instance().Pool().Start();
  // The error code given as a number arrives as decimal text inside the context string.
  SendSensorsData(sendmsg_fail({"pc_phone_login", 65592}));
  const auto bodies = f.Bodies("/api/v1/data");
  ASSERT_EQ(bodies.size(), 1u);
  Json::Value body;
  ASSERT_TRUE(ParseJsonText(bodies[0], body));
  EXPECT_EQ(body["type"].asString(), "sendmsg_fail");
  EXPECT_EQ(body["context"].asString(), R"({"errorcode":"65592","source":"pc_phone_login"})");
}

TEST(ReportService, DataSendHoldsItsInfoAsJsonText) {
  ReportFixture f;
  DataCenter::UserRecord user;
  user.kind = DataCenter::kSignedInAccount;
  user.user_id = u"10001";
  DataCenter::CUserData::Get().ReplaceRecord(user);
  // The user id and netbar id are set before the post so that the info object carries them.
  net::Session::Get().SetNetbarId("NB20240001A");
  // "tm" must fall between this second and five seconds later.
  const std::int64_t before = net::NowSeconds();
  ReportService::PostDataSend("点击");
  const auto bodies = f.Bodies("/api/v1/send/data_send");
  ASSERT_EQ(bodies.size(), 1u);
  Json::Value body;
  ASSERT_TRUE(ParseJsonText(bodies[0], body));
  // Comparing the full key list proves no other member is sent.
  EXPECT_EQ(body.getMemberNames(), (std::vector<std::string>{"info", "type"}));
  EXPECT_EQ(body["type"].asString(), "点击");
  ASSERT_TRUE(body["info"].isString());
  Json::Value info;
  // "info" is itself JSON text that has to parse again.
  ASSERT_TRUE(ParseJsonText(body["info"].asString(), info));
  EXPECT_EQ(info.getMemberNames(), (std::vector<std::string>{"af", "cn", "ct", "cv", "guid",
                                                             "netbar_id", "tm", "user_id"}));
  EXPECT_EQ(info["user_id"].asString(), "10001");
  EXPECT_EQ(info["netbar_id"].asString(), "NB20240001A");
  EXPECT_EQ(info["guid"].asString(), Utf16ToUtf8(ClientInfo::Get().InstallationId()));
  EXPECT_TRUE(info["ct"].isInt());
  EXPECT_TRUE(info["af"].isInt());
  EXPECT_TRUE(info["tm"].isInt64());
  EXPECT_GE(info["tm"].asInt64(), before);
  EXPECT_LE(info["tm"].asInt64(), before + 5);
}

TEST(ReportService, TheStartReportIsTheOnlyOneThatLooksAtTheAnswer) {
  ReportFixture f;
  EXPECT_EQ(ReportService::PostStartReport(), 0);
  Json::Value body;
  ASSERT_TRUE(ParseJsonText(f.Bodies("/api/v1/send/start")[0], body));
  EXPECT_EQ(body.getMemberNames(),
            (std::vector<std::string>{"af", "channel_number", "client_type", "cn", "com_name", "ct",
                                      "cv", "guid", "uuid"}));
  // com_name and uuid are present but empty.
  EXPECT_EQ(body["com_name"].asString(), "");
  EXPECT_EQ(body["uuid"].asString(), "");
  // client_type repeats ct, and channel_number repeats cn.
  EXPECT_EQ(body["client_type"], body["ct"]);
  EXPECT_EQ(body["channel_number"], body["cn"]);
  EXPECT_TRUE(body["ct"].isInt());

  // An envelope failure makes the start report return kResultReportFailed and write a line to the
  // debug log.
  f.sim.InjectFault("/api/v1/send/start", sim::Fault::EnvelopeFailure());
  EXPECT_EQ(ReportService::PostStartReport(), kResultReportFailed);
  EXPECT_NE(testing::ReadFile(DebugLog::Get().LogFilePath()).find("上报失败：接口调用失败"),
            std::string::npos);
  // The others ignore a failing service.
  f.sim.InjectFault("/api/v1/data", sim::Fault::Status(500));
  ReportService::PostSensorsData("t", "");
  // The 500 reply produces no retry: exactly one request reached the path.
  EXPECT_EQ(f.sim.RequestCount("/api/v1/data"), 1u);
}

TEST(ReportService, StopStatisticsArePostedAsGiven) {
  ReportFixture f;
  const std::string text = R"({"game_id":7,"flow":[1,2]})";
  ReportService::SendStopSpeedData(text);
  const auto bodies = f.Bodies("/api/v1/send/vt_stop_speed_data");
  ASSERT_EQ(bodies.size(), 1u);
  // The body is the caller's text byte for byte, with no wrapper around it.
  EXPECT_EQ(bodies[0], text);
  // The collector keeps it once its handler has run (the request log has it before).
  std::vector<sim::SimReport> reports;
  // The polling lasts up to 250 x 20 ms, or 5 s, for the collector's handler to record the report.
  for (int attempt = 0; attempt < 250 && reports.empty(); ++attempt) {
    reports = f.sim.WithWorld([](sim::World& w) { return w.accounts.reports; });
    if (reports.empty()) std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].json["game_id"].asInt(), 7);
}

}  // namespace
}  // namespace vanto
