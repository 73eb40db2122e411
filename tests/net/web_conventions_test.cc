/*
 * Checks the web conventions with no live service. These are the time code formula, how each
 * envelope rule judges an answer and picks its message and payload, which answer bodies are
 * accepted, query encoding, exact TLS version names, the endpoint table's shape and transport
 * calls that fail at once. The last two tests write files into a fresh temporary directory. They
 * check that the region header and the TLS setting come from those files. Both settings are
 * process-wide, so each case loads, or resets and loads, before it reads.
 */
#include <gtest/gtest.h>

#include <set>

#include "common/json_file.h"
#include "net/endpoints.h"
#include "net/envelope.h"
#include "net/http_transport.h"
#include "net/session.h"
#include "net/web_api.h"

namespace vanto::net {
namespace {

// Only the relation to the offset and the clock is derived here. 1700000100 with offset 100 must
// equal 1700000000 with offset 0, and a one-second change must change the code.
TEST(BitsTimeCode, MatchesTheServiceFormula) {
  EXPECT_EQ(BitsTimeCode(1700000000, 0), "368547733465726975");
  // The offset is subtracted from the local clock before the code is formed.
  EXPECT_EQ(BitsTimeCode(1700000100, 100), BitsTimeCode(1700000000, 0));
  EXPECT_NE(BitsTimeCode(1700000001, 0), BitsTimeCode(1700000000, 0));
}

// The parse result is not checked. Every text handed in below is valid JSON, so the value is
// always filled.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  ParseJsonText(text, v);
  return v;
}

// For kStandard, code 200 and code 399 pass while 99 and 400 fail, and both the code and success
// must be real numbers and booleans. The message prefers errmsg, then info, then the fixed default
// text. kGateway prefers errmsg, then msg, then info. kNode passes on code 1 and kCode200 on
// exactly 200. kOwnRule and kNotExamined pass any answer.
TEST(Envelope, EveryRuleAcceptsAndRejects) {
  struct Case {
    EnvelopeRule rule;
    const char* answer;
    bool success;
    const char* message;
  } cases[] = {
      {EnvelopeRule::kStandard, R"({"code":200,"success":true,"data":{"a":1}})", true, "未知的接口错误"},
      {EnvelopeRule::kStandard, R"({"code":399,"success":true,"errmsg":"e","info":"i"})", true, "e"},
      {EnvelopeRule::kStandard, R"({"code":200,"success":false,"errmsg":null,"info":"i"})", false, "i"},
      {EnvelopeRule::kStandard, R"({"code":400,"success":true})", false, "未知的接口错误"},
      {EnvelopeRule::kStandard, R"({"code":99,"success":true})", false, "未知的接口错误"},
      {EnvelopeRule::kStandard, R"({"code":200})", false, "未知的接口错误"},
      {EnvelopeRule::kStandard, R"({"code":"200","success":true})", false, "未知的接口错误"},
      {EnvelopeRule::kStandard, R"({"code":200,"success":"true"})", false, "未知的接口错误"},
      {EnvelopeRule::kStandard, R"({"code":null,"success":true})", false, "未知的接口错误"},
      {EnvelopeRule::kStandard, R"([1])", false, "未知的接口错误"},
      {EnvelopeRule::kGateway, R"({"code":100,"errmsg":"a","msg":"b"})", true, "a"},
      {EnvelopeRule::kGateway, R"({"code":300,"msg":"b","info":"c"})", true, "b"},
      {EnvelopeRule::kGateway, R"({"code":500,"info":"c","success":true})", false, "c"},
      {EnvelopeRule::kGateway, R"({"success":true})", false, ""},
      {EnvelopeRule::kNode, R"({"code":1,"msg":"m","result":[1]})", true, "m"},
      {EnvelopeRule::kNode, R"({"code":200,"msg":"m"})", false, "m"},
      {EnvelopeRule::kNode, R"({"code":"1"})", false, ""},
      {EnvelopeRule::kCode200, R"({"code":200,"x":1})", true, ""},
      {EnvelopeRule::kCode200, R"({"code":201})", false, ""},
      {EnvelopeRule::kNetbarInfo, R"({"success":true,"info":"ok","data":{}})", true, "ok"},
      {EnvelopeRule::kNetbarInfo, R"({"success":1,"code":200})", false, ""},
      {EnvelopeRule::kNetbarMonthHeart, R"({"code":200,"msg":"m"})", true, "m"},
      {EnvelopeRule::kNetbarMonthHeart, R"({"code":400,"success":true})", false, ""},
      {EnvelopeRule::kOwnRule, R"({"anything":1})", true, ""},
      {EnvelopeRule::kNotExamined, R"([1])", true, ""},
  };
  // Message equality is checked even for successes, so the fallback order is pinned in both
  // directions.
  for (const Case& c : cases) {
    const EnvelopeResult r = ExamineEnvelope(c.rule, Parse(c.answer));
    EXPECT_EQ(r.success, c.success) << c.answer;
    EXPECT_EQ(r.message, c.message) << c.answer;
  }
  // Payloads: data, result, or the root.
  EXPECT_EQ(ExamineEnvelope(EnvelopeRule::kStandard, Parse(R"({"code":200,"success":true,"data":{"a":1}})"))
                .payload["a"].asInt(), 1);
  // kNode takes its payload from the result member, here the array [7].
  EXPECT_EQ(ExamineEnvelope(EnvelopeRule::kNode, Parse(R"({"code":1,"result":[7]})")).payload[0].asInt(), 7);
  // kCode200 has no wrapper member, so the payload is the whole root object.
  EXPECT_EQ(ExamineEnvelope(EnvelopeRule::kCode200, Parse(R"({"code":200,"x":2})")).payload["x"].asInt(), 2);
  // The gateway text is cut to 1023 characters.
  Json::Value long_text;
  long_text["code"] = 200;
  long_text["msg"] = std::string(3000, 'x');
  // A 3000-character msg comes back as exactly 1023 characters.
  EXPECT_EQ(ExamineEnvelope(EnvelopeRule::kGateway, long_text).message.size(), 1023u);
}

// Empty objects and arrays are rejected like scalars and bad text. The comment-prefixed body
// passes, so the parser accepts comments.
TEST(Acceptance, OnlyNonEmptyObjectsAndArrays) {
  const struct {
    const char* body;
    bool accepted;
  } cases[] = {{"", false}, {"not json", false}, {"{}", false}, {"[]", false},
               {"null", false}, {"42", false}, {"[1]", true}, {R"({"a":1})", true},
               {"// c\n{\"a\":1}", true}};
  for (const auto& c : cases) {
    Json::Value out;
    EXPECT_EQ(AcceptAnswer(c.body, out), c.accepted) << c.body;
  }
}

// Digits pass through unchanged. Reserved characters, space and each UTF-8 byte of a non-ASCII
// character become %XX.
TEST(QueryStrings, EncodeEveryValue) {
  EXPECT_EQ(PercentEncode("13800138000"), "13800138000");
  EXPECT_EQ(PercentEncode("a&b=c d/中"), "a%26b%3Dc%20d%2F%E4%B8%AD");
  EXPECT_EQ(QueryString({}), "");
  // The '&' and '=' inside a value are encoded, so "1&admin=1" stays a single phone value and adds
  // no parameter. An empty list gives no '?' at all.
  EXPECT_EQ(QueryString({{"phone", "1&admin=1"}, {"k", "v"}}), "?phone=1%26admin%3D1&k=v");
}

// Matching is exact: upper case, a trailing space or an empty name gives nullopt.
TEST(TlsVersion, ExactNamesOnly) {
  EXPECT_EQ(TlsVersionForName("tls1.2"), 0x60000L);
  EXPECT_EQ(TlsVersionForName("tls_1.2"), 6L);
  EXPECT_EQ(TlsVersionForName("tls1.x"), 0x10000L);
  EXPECT_EQ(TlsVersionForName("ssl_2.x"), 2L);
  EXPECT_EQ(TlsVersionForName("TLS1.2"), std::nullopt);
  EXPECT_EQ(TlsVersionForName("tls1.2 "), std::nullopt);
  EXPECT_EQ(TlsVersionForName(""), std::nullopt);
}

// The table has one row per Endpoint value, each path starts with '/', and no path is listed twice
// with the same method.
TEST(EndpointTable, RowsAreWellFormed) {
  std::size_t count = 0;
  const EndpointInfo* rows = EndpointTable(&count);
  ASSERT_EQ(count, static_cast<std::size_t>(Endpoint::kCount));
  std::set<std::pair<std::string, int>> seen;
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(rows[i].path[0], '/');
    EXPECT_TRUE(seen.insert({rows[i].path, static_cast<int>(rows[i].method)}).second) << rows[i].path;
  }
  EXPECT_EQ(EndpointOf(Endpoint::kGameTime).path, std::string("/api/v1/game/time"));
  EXPECT_EQ(EndpointOf(Endpoint::kVerifyAccelerate).timeout_seconds, 5);
  EXPECT_EQ(EndpointOf(Endpoint::kGameHelpDetail).timeout_seconds, 30);
}

// Both an empty URL and an unreachable host return an empty body and reset the status
// out-parameter from 99 to 0.
TEST(Transport, AnEmptyUrlFailsAtOnce) {
  long status = 99;
  EXPECT_EQ(HttpRequest("", "body", HttpMethod::kPost, {}, &status), "");
  EXPECT_EQ(status, 0);
  status = 99;
  EXPECT_EQ(HttpGet("http://127.0.0.1:1/", {}, &status), "");  // nothing listens on port 1
  EXPECT_EQ(status, 0);
  // An upload to the same unreachable address also returns an empty body.
  EXPECT_EQ(HttpUpload("http://127.0.0.1:1/", "", "/etc/hostname", {}), "");
}

}  // namespace
}  // namespace vanto::net

#include <fstream>

#include "support/temp_dir.h"

namespace vanto::net {
namespace {

// A region of 5 gives header "1" and 0 gives "0". A negative number, a string, a non-object
// "international", bad JSON or no file gives "-1".
TEST(Region, ComesFromInternationalJson) {
  const struct {
    const char* file;  // null: no file
    const char* header;
  } cases[] = {{nullptr, "-1"},
               {R"({"international":{"region":5}})", "1"},
               {R"({"international":{"region":0}})", "0"},
               {R"({"international":{"region":-3}})", "-1"},
               {R"({"international":{"region":"5"}})", "-1"},
               {R"({"international":5})", "-1"},
               {"not json", "-1"}};
  for (const auto& c : cases) {
    testing::TempDir dir;
    if (c.file != nullptr) std::ofstream(dir.path() + "international.json") << c.file;
    // Session::Get() is shared, so each case reloads from its own directory and overwrites the
    // previous case's region.
    Session::Get().LoadRegion(dir.path());
    HeaderMap headers;
    // The region header is read from the common headers added for an empty base map.
    AddCommonHeaders({}, headers);
    EXPECT_EQ(headers["region"], c.header) << (c.file ? c.file : "no file");
  }
}

// Only the exact lowercase string name is taken from ssl_version. Wrong case, a trailing space, a
// number or a missing key leave no setting.
TEST(TlsVersion, ReadFromTheClientConfiguration) {
  const struct {
    const char* file;
    std::optional<long> expected;
  } cases[] = {{R"({"ssl_version":"tls1.2"})", 0x60000L},
               {R"({"ssl_version":"TLS1.2"})", std::nullopt},
               {R"({"ssl_version":"tls1.2 "})", std::nullopt},
               {R"({"ssl_version":12})", std::nullopt},
               {R"({"other":1})", std::nullopt}};
  for (const auto& c : cases) {
    testing::TempDir dir;
    std::ofstream(dir.path() + "config.json") << c.file;
    // The reset comes before each load, so a value from an earlier case cannot survive a file that
    // sets nothing.
    ResetTlsVersionSettingForTesting();
    LoadTlsVersionSetting(dir.path() + "config.json");
    EXPECT_EQ(TlsVersionSetting(), c.expected) << c.file;
  }
  // The final reset leaves no TLS setting behind for later tests in the process.
  ResetTlsVersionSettingForTesting();
}

}  // namespace
}  // namespace vanto::net
