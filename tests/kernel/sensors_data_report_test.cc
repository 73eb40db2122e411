// The event records: each class adds its keys in its fixed order, and its context is
// one line of compact JSON (or nothing without properties).
#include "kernel/sensors_data_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json_file.h"

namespace vanto {
namespace {

// Keys come out in the order Properties() yields them, which is the order each class adds them.
std::vector<std::string> Keys(const CSensorsDataReport& record) {
  std::vector<std::string> keys;
  for (const auto& property : record.Properties()) keys.push_back(property.first);
  return keys;
}

// A record without properties, as a subclass of the kernel's own could make one.
class bare_event final : public CSensorsDataReport {
 public:
  // Only the event name is passed, so the record has no properties.
  bare_event() : CSensorsDataReport("bare_event") {}
};

TEST(SensorsDataReport, EachEventAddsItsKeysInOrder) {
  // Passing {} gives default Values, yet every key is still added.
  EXPECT_EQ(acc_process({}).Name(), "acc_process");
  EXPECT_EQ(Keys(acc_process({})),
            (std::vector<std::string>{"area_id", "status", "gamename", "result", "gameid",
                                      "gamestatus", "gametype", "gameserver", "svrnode",
                                      "localnode", "errcode", "mode", "area_name", "errstr",
                                      "acc_process_time", "node_mode", "net_mode", "acc_id"}));
  EXPECT_EQ(acc_finish({}).Name(), "acc_finish");
  EXPECT_EQ(Keys(acc_finish({})),
            (std::vector<std::string>{
                "gamename",        "source",       "gameid",       "gametype",     "gameserver",
                "svrnode",         "localnode",    "mode",         "net_mode",     "acc_id",
                "traffic",         "times",        "local_rate",   "local_delay",  "T1_rate",
                "T1_delay",        "acc_T2_rate",  "acc_T2_delay", "acc_all_rate", "acc_all_delay",
                "accel_flow_down", "accel_flow_up"}));
  EXPECT_EQ(login_process({}).Name(), "login_process");
  EXPECT_EQ(Keys(login_process({})),
            (std::vector<std::string>{"status", "result", "errorcode", "logintype", "sid",
                                      "svr_sid", "supply", "account"}));
  EXPECT_EQ(login_click({}).Name(), "login_click");
  EXPECT_EQ(Keys(login_click({})),
            (std::vector<std::string>{"status", "result", "errorcode", "logintype", "sid",
                                      "svr_sid", "supply"}));
  EXPECT_EQ(sendmsg_fail({}).Name(), "sendmsg_fail");
  EXPECT_EQ(Keys(sendmsg_fail({})), (std::vector<std::string>{"source", "errorcode"}));
}

TEST(SensorsDataReport, TheContextIsCompactJsonOfStrings) {
  // Only two values are set; the other sixteen keys are still written, as empty strings.
  acc_process::Values values;
  values.gamename = "星际";
  values.errcode = "65582";
  const std::string context = acc_process(values).ContextText();
  // Without newlines or ": " separators, the context is compact JSON.
  EXPECT_EQ(context.find('\n'), std::string::npos);
  EXPECT_EQ(context.find(": "), std::string::npos);
  Json::Value parsed;
  ASSERT_TRUE(ParseJsonText(context, parsed));
  EXPECT_EQ(parsed.size(), 18u);
  EXPECT_EQ(parsed["gamename"].asString(), "星际");
  // Every value is a string, even an error code that looks numeric.
  EXPECT_TRUE(parsed["errcode"].isString());
  EXPECT_EQ(parsed["area_id"].asString(), "");
  // Numbers are written in decimal text.
  EXPECT_EQ(sendmsg_fail({"bind_phone", 65594}).ContextText(),
            R"({"errorcode":"65594","source":"bind_phone"})");
  // With no properties the context is an empty string, not "{}".
  EXPECT_EQ(bare_event().ContextText(), "");
}

}  // namespace
}  // namespace vanto
