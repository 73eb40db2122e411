// The simulated accounts: the signed credential the sign-in checks, sessions that end,
// the heartbeat's clock switch and the analytics collectors.
#include "sim/world_accounts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/curl_client.h"
#include "sim/simulator.h"
#include "sim/world.h"

namespace vanto::sim {
namespace {

using testing::Fetch;
using testing::FetchOptions;

// Parses a reply body as JSON; a body that does not parse fails the current test with the body in
// the message, but the test goes on.
Json::Value ParseBody(const std::string& body) {
  Json::Value value;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  EXPECT_TRUE(reader->parse(body.data(), body.data() + body.size(), &value, &errors)) << body;
  return value;
}

// Builds a JSON POST; the token header is added only when a token is given, so the default empty
// token sends the call without a session.
FetchOptions Post(const std::string& body, const std::string& token = "") {
  FetchOptions options;
  options.method = "POST";
  options.body = body;
  options.headers = {"Content-Type: application/json"};
  if (!token.empty()) options.headers.push_back("token: " + token);
  return options;
}

// Each case pins how the split reads from the right: the last field is the signature, the one
// before it the timestamp, which must be digits, and everything left of that is the credential,
// underscores included ("a_b_c_17_sig" gives "a_b_c" and "17"). Outputs are compared only for
// cases that succeed.
TEST(SimWorldAccounts, SignedCredentialsSplitFromTheRight) {
  const struct {
    const char* text;
    bool ok;
    const char* credential;
    const char* ts;
  } cases[] = {{"cred_1700000000_abc", true, "cred", "1700000000"},
               {"a_b_c_17_sig", true, "a_b_c", "17"},
               {"cred_notdigits_sig", false, "", ""},
               {"cred_sig", false, "", ""},
               {"_1_sig", true, "", "1"}};
  for (const auto& c : cases) {
    std::string credential, ts, signature;
    EXPECT_EQ(SplitSignedCredential(c.text, credential, ts, signature), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(credential, c.credential);
    EXPECT_EQ(ts, c.ts);
  }
  EXPECT_EQ(SimMd5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

// Signs a credential the way the server checks it: the MD5 hex of the timestamp, an underscore and
// the salt, with the timestamp taken from the simulator's own clock so it falls inside the
// freshness window.
TEST(SimWorldAccounts, TheSignInChecksTheSignatureAndOpensASession) {
  Simulator sim;
  ASSERT_TRUE(sim.Start()) << sim.error();
  // Setting a salt turns the signature check on; PcLogin skips it while the salt is empty.
  sim.WithWorld([](World& w) { w.accounts.sign_in_salt = "salt"; });
  const std::string ts = std::to_string(sim.ServerTime());
  const std::string good =
      std::string(kAccountCredential) + "_" + ts + "_" + SimMd5Hex(ts + "_salt");
  const std::string url = sim.HttpsUrl("/api/v1/vt_login/pc/login");
  Json::Value answer = ParseBody(Fetch(url, Post(R"({"account":")" + good + "\"}")).body);
  ASSERT_TRUE(answer["success"].asBool()) << answer;
  EXPECT_EQ(answer["data"]["user_id"].asString(), "10001");
  EXPECT_EQ(answer["data"]["my_game_info"].size(), 3u);
  // This token names the session that the heartbeat calls below use.
  const std::string token = answer["token"].asString();

  // A wrong signature, an old one, a frozen account, an ended session.
  const std::string old_ts = std::to_string(sim.ServerTime() - 1000);
  // All three must be refused: the first is signed with another salt, the second is stale, and the
  // third is signed correctly but names the refused account, which is turned away after the
  // signature passes.
  for (const std::string& refused :
       {std::string(kAccountCredential) + "_" + ts + "_" + SimMd5Hex(ts + "_pepper"),
        std::string(kAccountCredential) + "_" + old_ts + "_" + SimMd5Hex(old_ts + "_salt"),
        std::string(kRefusedCredential) + "_" + ts + "_" + SimMd5Hex(ts + "_salt")}) {
    answer = ParseBody(Fetch(url, Post(R"({"account":")" + refused + "\"}")).body);
    EXPECT_FALSE(answer["success"].asBool()) << refused;
  }
  // A body with a "token" member resumes a session; the expired token gets the session-ended text.
  answer = ParseBody(Fetch(url, Post(std::string(R"({"token":")") + kExpiredToken + "\"}")).body);
  EXPECT_EQ(answer["errmsg"].asString(), kSessionEndedText);

  // The session beats; without the clock switch its answer carries no "now".
  const std::string beat = sim.HttpsUrl("/api/v1/user/client/heartbeat");
  // The heartbeat reads its token from the header, so the body is just an empty object.
  answer = ParseBody(Fetch(beat, Post("{}", token)).body);
  EXPECT_TRUE(answer["success"].asBool());
  EXPECT_TRUE(answer["now"].isUInt64());
  // With the switch off the reply leaves "now" out entirely rather than sending a zero.
  sim.WithWorld([](World& w) { w.accounts.heartbeat_sends_now = false; });
  answer = ParseBody(Fetch(beat, Post("{}", token)).body);
  EXPECT_FALSE(answer.isMember("now"));
  // An ended session still gets a JSON reply, with 401 as the code inside the body.
  answer = ParseBody(Fetch(beat, Post("{}", kExpiredToken)).body);
  EXPECT_EQ(answer["code"].asInt(), 401);
}

// The month heart answers a known cafe key with code 200 and refuses the expired cafe with its own
// text; the analytics collectors keep every body in arrival order.
TEST(SimWorldAccounts, CafesAndCollectors) {
  Simulator sim;
  ASSERT_TRUE(sim.Start()) << sim.error();
  const std::string heart = sim.HttpsUrl("/api/v1/cyber/month_heart");
  Json::Value answer = ParseBody(
      Fetch(heart, Post(std::string(R"({"operate_type":3,"net_bar_id":")") + kCafeKey + "\"}"))
          .body);
  EXPECT_EQ(answer["code"].asInt(), 200);
  answer = ParseBody(Fetch(heart, Post(std::string(R"({"operate_type":1,"net_bar_id":")") +
                                       kExpiredCafeKey + "\"}"))
                         .body);
  EXPECT_EQ(answer["msg"].asString(), kCafeExpiredText);

  // Both collectors record into one list in call order; a body that is not JSON is kept as text
  // with a null parsed value.
  Fetch(sim.HttpsUrl("/api/v1/data"), Post(R"({"type":"x"})"));
  Fetch(sim.HttpsUrl("/api/v1/send/vt_stop_speed_data"), Post("not json"));
  const auto reports = sim.WithWorld([](World& w) { return w.accounts.reports; });
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].json["type"].asString(), "x");
  EXPECT_EQ(reports[1].body, "not json");
  EXPECT_TRUE(reports[1].json.isNull());
}

}  // namespace
}  // namespace vanto::sim
