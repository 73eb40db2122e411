/*
 * Drives a Simulator through its HTTPS and HTTP listeners with the curl-based Fetch helper, and
 * checks both what it answers and what it records. Each SimulatorTest starts a fresh simulator in
 * SetUp and writes its CA certificate into a temporary directory, so Https can verify the server
 * while Http goes unverified. The tests then inject faults, add endpoints, skew the clock or stop
 * the server. They compare the replies with what Requests, RequestsTo and RequestCount report as
 * received. The last test checks, without starting any server, that World::Generate with the same
 * seed yields the same streams.
 */
#include "sim/simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/curl_client.h"
#include "support/temp_dir.h"

namespace vanto::sim {
namespace {

using namespace std::chrono_literals;
using testing::Fetch;
using testing::FetchOptions;
using testing::FetchResult;

// Parses with jsoncpp's CharReader. On failure it adds a non-fatal failure showing at most the
// first 200 characters, then returns the value as the reader left it, so the caller's own checks
// still run and fail on their own.
Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    ADD_FAILURE() << "not JSON: " << text.substr(0, 200);
  }
  return value;
}

class SimulatorTest : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp keeps the test body from running, and the message carries
  // sim_.error() to explain why Start failed.
  void SetUp() override {
    ASSERT_TRUE(sim_.Start()) << sim_.error();
    ca_file_ = dir_.path() + "ca.pem";
    ASSERT_TRUE(sim_.WriteCaCertificate(ca_file_));
  }

  // Over HTTPS, verified against the simulator's CA.
  FetchResult Https(const std::string& path, FetchOptions options = {}) {
    // options is taken by value, so setting ca_file here leaves the caller's copy untouched.
    options.ca_file = ca_file_;
    return Fetch(sim_.HttpsUrl(path), options);
  }
  // Plain HTTP needs no CA, so the options pass straight through to Fetch.
  FetchResult Http(const std::string& path, FetchOptions options = {}) {
    return Fetch(sim_.HttpUrl(path), options);
  }
  // Builds POST options from a body and extra header lines in "Name: value" form.
  static FetchOptions Post(std::string body, std::vector<std::string> headers = {}) {
    FetchOptions options;
    options.method = "POST";
    options.body = std::move(body);
    options.headers = std::move(headers);
    return options;
  }

  // Declared before sim_, so it is destroyed after the simulator; the CA file written in SetUp
  // lives inside it.
  vanto::testing::TempDir dir_;
  Simulator sim_;
  std::string ca_file_;
};

// While running, both ports are nonzero and distinct. After Stop, https_port reads 0 and both old
// URLs refuse connections. A second Start serves HTTPS that still verifies against the CA file
// written in SetUp.
TEST_F(SimulatorTest, StartsOnEphemeralPortsStopsAndRestarts) {
  EXPECT_TRUE(sim_.running());
  EXPECT_GT(sim_.https_port(), 0);
  EXPECT_GT(sim_.http_port(), 0);
  EXPECT_NE(sim_.https_port(), sim_.http_port());
  EXPECT_EQ(Https("/api/v1/game/time").status, 200);
  EXPECT_EQ(Http("/api/v1/game/time").status, 200);

  // Captured while running, so the checks after Stop aim at the ports the simulator has just left.
  const std::string https_url = sim_.HttpsUrl("/api/v1/game/time");
  const std::string http_url = sim_.HttpUrl("/api/v1/game/time");
  sim_.Stop();
  sim_.Stop();  // a second stop is harmless
  EXPECT_FALSE(sim_.running());
  EXPECT_EQ(sim_.https_port(), 0);
  EXPECT_EQ(Fetch(https_url).code, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(Fetch(http_url).code, CURLE_COULDNT_CONNECT);

  ASSERT_TRUE(sim_.Start()) << sim_.error();
  EXPECT_EQ(Https("/api/v1/game/time").status, 200);  // same CA after a restart
}

// A second simulator asks for the port the fixture already holds, so Start must fail with "cannot
// bind" and leave it not running. Once the fixture stops, the same object and options bind exactly
// that port, so a failed Start leaves it startable again.
TEST_F(SimulatorTest, BindsTheRequestedPortsAndReportsATakenOne) {
  SimulatorOptions options;
  options.https_port = sim_.https_port();  // taken by the fixture's simulator
  Simulator second(options);
  EXPECT_FALSE(second.Start());
  EXPECT_NE(second.error().find("cannot bind"), std::string::npos) << second.error();
  EXPECT_FALSE(second.running());

  // Saved before Stop, because https_port() reads 0 afterwards.
  const int free_port = sim_.https_port();
  sim_.Stop();
  ASSERT_TRUE(second.Start()) << second.error();
  EXPECT_EQ(second.https_port(), free_port);
}

TEST_F(SimulatorTest, HttpsIsVerifiedAgainstTheWrittenCaForEveryServerName) {
  EXPECT_EQ(sim_.CaCertificatePem().rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
  EXPECT_EQ(vanto::testing::ReadFile(ca_file_), sim_.CaCertificatePem());
  FetchOptions options;
  options.ca_file = ca_file_;
  const std::string port = std::to_string(sim_.https_port());
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    FetchResult result = Fetch("https://" + host + ":" + port + "/api/v1/game/time", options);
    EXPECT_EQ(result.code, CURLE_OK) << host << ": " << curl_easy_strerror(result.code);
    EXPECT_EQ(result.status, 200) << host;
  }
}

// A second simulator with untrusted_certificate set and its own ca_file path fails verification
// against both CA files. Its RequestCount stays 0 because no request gets past the failed
// handshake.
TEST_F(SimulatorTest, AServerOfAnUnknownCaIsRefused) {
  SimulatorOptions options;
  options.untrusted_certificate = true;
  options.ca_file = dir_.path() + "stranger-ca.pem";
  Simulator stranger(options);
  ASSERT_TRUE(stranger.Start()) << stranger.error();
  const std::string url = stranger.HttpsUrl("/api/v1/game/time");
  for (const std::string& ca : {ca_file_, options.ca_file}) {
    FetchOptions verified;
    verified.ca_file = ca;
    EXPECT_EQ(Fetch(url, verified).code, CURLE_PEER_FAILED_VERIFICATION) << ca;
  }
  EXPECT_EQ(stranger.RequestCount(), 0u);
  // It is the certificate that fails, not the server.
  EXPECT_EQ(Fetch(url).status, 200);
}

// For each skew, the reported time must lie between the local clock plus the skew read before the
// fetch and read after it, so a skew of 86400 puts time at least a day ahead. The envelope fields
// code, success, errmsg (present but null) and info are checked every time.
TEST_F(SimulatorTest, GameTimeIsAStandardEnvelopeWithTheSkewedServerClock) {
  for (std::int64_t skew : {0, -3600, 86400}) {
    sim_.SetServerClockSkew(skew);
    // std::time gives whole seconds, so a stamp taken during the request falls inside [before,
    // after] even when both reads land in the same second.
    const std::int64_t before = std::time(nullptr) + skew;
    FetchResult result = Https("/api/v1/game/time");
    const std::int64_t after = std::time(nullptr) + skew;
    ASSERT_EQ(result.status, 200);
    EXPECT_EQ(result.content_type, "application/json");
    Json::Value root = ParseJson(result.body);
    EXPECT_EQ(root["code"].asInt(), 200);
    EXPECT_TRUE(root["success"].asBool());
    EXPECT_TRUE(root.isMember("errmsg") && root["errmsg"].isNull());
    EXPECT_EQ(root["info"].asString(), "ok");
    // Requires time to be a non-negative integer that fits in 64 bits before the range checks read
    // it as Int64.
    ASSERT_TRUE(root["time"].isUInt64()) << result.body;
    EXPECT_GE(root["time"].asInt64(), before);
    EXPECT_LE(root["time"].asInt64(), after);
  }
}

// Checks one request per listener against the record. Sequence numbers start at 1 in arrival
// order. Query values come back percent-decoded while target keeps the raw text. A valueless key
// like flag still counts for HasQuery. Header names are stored lower-cased.
TEST_F(SimulatorTest, RecordsEachRequestAsReceived) {
  FetchResult result = Https("/sim/echo?game_id=12&name=a%20b&flag",
                             Post("{\"user_id\":\"7\"}", {"Token: abc", "X-Mixed-Case: Value"}));
  ASSERT_EQ(result.status, 200);
  // Sent second, so it gets sequence 2 and arrives on the HTTP listener.
  Http("/api/v1/game/time");

  std::vector<RecordedRequest> all = sim_.Requests();
  ASSERT_EQ(all.size(), 2u);
  const RecordedRequest& post = all[0];
  EXPECT_EQ(post.sequence, 1u);
  EXPECT_EQ(post.listener, Listener::kHttps);
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.path, "/sim/echo");
  EXPECT_EQ(post.target, "/sim/echo?game_id=12&name=a%20b&flag");
  EXPECT_EQ(post.Query("game_id"), "12");
  EXPECT_EQ(post.Query("name"), "a b");
  EXPECT_TRUE(post.HasQuery("flag"));
  EXPECT_EQ(post.Header("token"), "abc");
  EXPECT_EQ(post.Header("x-mixed-case"), "Value");
  // 15 is the byte length of {"user_id":"7"}: two braces, the 9-character quoted key, a colon and
  // the 3-character quoted value.
  EXPECT_EQ(post.Header("content-length"), "15");
  EXPECT_FALSE(post.HasHeader("remote_addr"));  // added by the server library, not sent
  EXPECT_FALSE(post.HasHeader("Token"));        // names are lower-cased
  EXPECT_EQ(post.body, "{\"user_id\":\"7\"}");
  EXPECT_EQ(post.JsonBody()["user_id"].asString(), "7");
  EXPECT_EQ(all[1].listener, Listener::kHttp);
  EXPECT_EQ(all[1].sequence, 2u);

  // The echo answers with what was recorded.
  Json::Value data = ParseJson(result.body)["data"];
  EXPECT_EQ(data["method"].asString(), "POST");
  EXPECT_EQ(data["headers"]["token"].asString(), "abc");
  EXPECT_EQ(data["query"]["name"].asString(), "a b");
  EXPECT_EQ(data["body"].asString(), "{\"user_id\":\"7\"}");

  // RequestsTo matched the echo even though it carried a query, so matching is on the path alone,
  // optionally narrowed by method; RequestCount with a path counts the same way.
  EXPECT_EQ(sim_.RequestsTo("/sim/echo").size(), 1u);
  EXPECT_EQ(sim_.RequestsTo("/sim/echo", "GET").size(), 0u);
  EXPECT_EQ(sim_.RequestCount("/api/v1/game/time"), 1u);
  // Clearing also restarts the numbering, so the next request is sequence 1 again.
  sim_.ClearRequests();
  EXPECT_EQ(sim_.RequestCount(), 0u);
  Https("/sim/echo");
  EXPECT_EQ(sim_.Requests().at(0).sequence, 1u);
}

// Sends a multipart upload with a single file part through curl's MIME API directly. The recorded
// request must keep the part's name, filename and exact content.
TEST_F(SimulatorTest, RecordsTheFilePartsOfAnUpload) {
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  curl_mime* mime = curl_mime_init(curl);
  curl_mimepart* part = curl_mime_addpart(mime);
  curl_mime_name(part, "file");
  curl_mime_filename(part, "client.zip");
  // The explicit length of 7 is matched by the expected string built below with the same length,
  // so the comparison is by bytes, not up to a terminator.
  curl_mime_data(part, "PK\x03\x04zip", 7);
  const std::string url = sim_.HttpUrl("/api/v1/client/issue/upload_log");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  std::string ignored;
  // Collects the reply into a throwaway string instead of curl's default of writing it to stdout.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &testing::AppendTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ignored);
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  curl_mime_free(mime);
  curl_easy_cleanup(curl);

  std::vector<RecordedRequest> uploads = sim_.RequestsTo("/api/v1/client/issue/upload_log");
  ASSERT_EQ(uploads.size(), 1u);
  ASSERT_EQ(uploads[0].parts.size(), 1u);
  EXPECT_EQ(uploads[0].parts[0].name, "file");
  EXPECT_EQ(uploads[0].parts[0].filename, "client.zip");
  EXPECT_EQ(uploads[0].parts[0].content, std::string("PK\x03\x04zip", 7));
}

// The first wait has nobody sending, so it must return false after about 20 ms. A background task
// then sends two echoes after 50 ms, and the main thread's wait must see both. The expected 400 is
// the sum of two 200 statuses.
TEST_F(SimulatorTest, WaitsForRequestsMadeOnOtherThreads) {
  EXPECT_FALSE(sim_.WaitForRequests(1, 20ms, "/sim/echo"));
  auto later = std::async(std::launch::async, [this] {
    std::this_thread::sleep_for(50ms);
    return Https("/sim/echo").status + Https("/sim/echo").status;
  });
  EXPECT_TRUE(sim_.WaitForRequests(2, 20s, "/sim/echo"));
  EXPECT_EQ(later.get(), 400);
}

// Eight threads each send ten echoes with distinct n from 0 to 79, alternating listeners.
// Afterwards, 80 distinct sequences topped by 80, counted from 1, means exactly 1..80 with no gap
// or repeat. 80 distinct n values means no request was lost or recorded twice.
TEST_F(SimulatorTest, ParallelRequestsAreAllRecordedOnce) {
  constexpr int kThreads = 8, kEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string path = "/sim/echo?n=" + std::to_string(t * kEach + i);
        // n is t*10+i, so thread 3's fourth request carries n=33, and its odd i sends it over
        // HTTP.
        EXPECT_EQ((i % 2 ? Http(path) : Https(path)).status, 200);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::uint64_t> sequences;
  std::set<std::string> numbers;
  for (const auto& request : sim_.Requests()) {
    sequences.insert(request.sequence);
    numbers.insert(request.Query("n"));
  }
  EXPECT_EQ(sequences.size(), std::size_t{kThreads * kEach});
  EXPECT_EQ(*sequences.rbegin(), std::uint64_t{kThreads * kEach});
  EXPECT_EQ(numbers.size(), std::size_t{kThreads * kEach});
}

// One row of the fault table: a label for the trace, the fault to inject, and the status and body
// expected back.
struct FaultCase {
  const char* name;
  Fault fault;
  long status;
  std::string body;  // expected body; "<time>" for the endpoint's own answer
};

// Each fault is injected, fetched once on each listener, then cleared, and a follow-up fetch must
// see 200 again, so no fault outlives ClearFault. A Status fault alone keeps the endpoint's body.
// A Body fault answers 200 unless WithStatus sets another status.
TEST_F(SimulatorTest, FaultsReplaceTheAnswerOnBothListeners) {
  const std::string path = "/api/v1/game/time";
  const std::vector<FaultCase> cases = {
      {"status keeps the body", Fault::Status(503), 503, "<time>"},
      {"empty body", Fault::Body(""), 200, ""},
      {"not json", Fault::Body("not json"), 200, "not json"},
      {"empty object", Fault::Body("{}"), 200, "{}"},
      {"empty array", Fault::Body("[]"), 200, "[]"},
      {"null", Fault::Body("null"), 200, "null"},
      {"status and body", Fault::Body("[1]").WithStatus(500), 500, "[1]"},
      {"envelope failure", Fault::EnvelopeFailure(), 200,
       "{\"code\":500,\"data\":null,\"errmsg\":\"simulated failure\",\"info\":\"simulated "
       "failure\",\"success\":false}"},
  };
  for (bool secure : {true, false}) {
    for (const FaultCase& c : cases) {
      // Labels any failure in this iteration with the case name and the listener.
      SCOPED_TRACE(std::string(c.name) + (secure ? " over HTTPS" : " over HTTP"));
      sim_.InjectFault(path, c.fault);
      FetchResult result = secure ? Https(path) : Http(path);
      EXPECT_EQ(result.code, CURLE_OK);
      EXPECT_EQ(result.status, c.status);
      // The status-only fault leaves the endpoint's own time answer, whose value changes on each
      // call, so only its shape is checked.
      if (c.body == "<time>") {
        EXPECT_TRUE(ParseJson(result.body)["time"].isUInt64()) << result.body;
      } else {
        EXPECT_EQ(result.body, c.body);
      }
      sim_.ClearFault(path);
      EXPECT_EQ((secure ? Https(path) : Http(path)).status, 200) << "cleared";
    }
  }
}

TEST_F(SimulatorTest, AGeneratedBodyHasTheAskedSize) {
  // 5 * 1024 * 1024 + 3 = 5,242,883 bytes, which the body length must match exactly.
  constexpr std::size_t kSize = 5 * 1024 * 1024 + 3;
  sim_.InjectFault("/api/v1/game/time", Fault::GeneratedBody(kSize));
  FetchResult result = Https("/api/v1/game/time");
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body.size(), kSize);
}

// CloseConnection makes curl fail with no status and no body on both listeners. The simulator
// still records each request, so RequestCount reads 2. ClearFaults then restores the normal
// answer.
TEST_F(SimulatorTest, AClosedConnectionGivesNoAnswerAtAll) {
  sim_.InjectFault("/api/v1/game/time", Fault::CloseConnection());
  for (bool secure : {true, false}) {
    FetchResult result = secure ? Https("/api/v1/game/time") : Http("/api/v1/game/time");
    EXPECT_NE(result.code, CURLE_OK) << (secure ? "HTTPS" : "HTTP");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.body.empty());
  }
  EXPECT_EQ(sim_.RequestCount("/api/v1/game/time"), 2u);  // received, then dropped
  sim_.ClearFaults();
  EXPECT_EQ(Http("/api/v1/game/time").status, 200);
}

// Times(2) limits the POST-only fault to two calls, and a GET is unaffected throughout. With both
// a path-wide 502 and a GET-only 504 in place, GET gets 504 and POST falls back to 502.
TEST_F(SimulatorTest, AFaultCountsItsCallsAndKeepsToItsMethod) {
  sim_.InjectFault("/sim/echo", Fault::Status(500).Times(2), "POST");
  EXPECT_EQ(Https("/sim/echo").status, 200);  // GET is not affected
  EXPECT_EQ(Https("/sim/echo", Post("{}")).status, 500);
  EXPECT_EQ(Https("/sim/echo", Post("{}")).status, 500);
  EXPECT_EQ(Https("/sim/echo", Post("{}")).status, 200);

  // A method's own fault wins over the path's fault for every method.
  sim_.InjectFault("/sim/echo", Fault::Status(502));
  sim_.InjectFault("/sim/echo", Fault::Status(504), "GET");
  EXPECT_EQ(Https("/sim/echo").status, 504);
  EXPECT_EQ(Https("/sim/echo", Post("{}")).status, 502);
}

TEST_F(SimulatorTest, ADelayHoldsTheAnswerBack) {
  sim_.InjectFault("/api/v1/game/time", Fault::Delay(150ms).Times(1));
  // The steady clock is used so that wall-clock changes cannot shorten the measured 150 ms.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Https("/api/v1/game/time").status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
}

// A 10-minute delay fault and a 600000 ms /sim/slow request are both pending when Stop runs. Stop
// must return without waiting them out, after which /sim/slow answers 503. The delayed request is
// only awaited, not checked.
TEST_F(SimulatorTest, StopCutsWaitsShort) {
  sim_.InjectFault("/api/v1/game/time", Fault::Delay(10min));
  auto delayed = std::async(std::launch::async, [this] { return Http("/api/v1/game/time"); });
  auto slow = std::async(std::launch::async, [this] { return Http("/sim/slow?ms=600000"); });
  // Both requests must be received before Stop, or Stop could run before either arrives and
  // nothing would be waiting to cut short.
  ASSERT_TRUE(sim_.WaitForRequests(2, 20s));
  sim_.Stop();  // would hold the test far past its time limit if the waits were not cut
  EXPECT_EQ(slow.get().status, 503);
  delayed.get();
}

// Four endpoints, one per envelope family, answer their family's success envelope. With envelope
// failure on, each reply becomes exactly FailureEnvelope(family) with status 200, while
// /sim/status/201 still returns 201. Switching it off restores the handlers' own answers.
TEST_F(SimulatorTest, TheEnvelopeSwitchFailsEveryFamilyButLeavesRawEndpoints) {
  const std::vector<std::pair<Envelope, std::string>> families = {
      {Envelope::kStandard, "/t/standard"},
      {Envelope::kGateway, "/t/gateway"},
      {Envelope::kNode, "/t/node"},
      {Envelope::kCode200, "/t/code200"}};
  for (const auto& [family, path] : families) {
    // Copied into a plain variable for capture by value, since C++17 lambdas cannot capture
    // structured bindings.
    Envelope kind = family;
    sim_.AddEndpoint({"GET", path, family, [kind](const Call&) {
                        switch (kind) {
                          case Envelope::kGateway:
                            return Reply::Json(GatewayEnvelope(1));
                          case Envelope::kNode:
                            return Reply::Json(NodeEnvelope(1));
                          case Envelope::kCode200:
                            return Reply::Json(Code200Envelope());
                          default:
                            return Reply::Json(StandardEnvelope(1));
                        }
                      }});
  }
  sim_.SetEnvelopeFailure(true);
  for (const auto& [family, path] : families) {
    FetchResult result = Https(path);
    EXPECT_EQ(result.status, 200) << path;
    EXPECT_EQ(ParseJson(result.body), FailureEnvelope(family)) << path;
  }
  // The node family's failure envelope carries code 0.
  EXPECT_EQ(ParseJson(Https("/t/node").body)["code"].asInt(), 0);
  EXPECT_EQ(Https("/sim/status/201").status, 201);
  sim_.SetEnvelopeFailure(false);
  EXPECT_EQ(ParseJson(Https("/t/node").body), NodeEnvelope(1));
  EXPECT_EQ(ParseJson(Https("/t/standard").body), StandardEnvelope(1));
}

// A non-number like abc, or a value below 100 like 99, gets 400; of these cases only 204 comes
// back with an empty body.
TEST_F(SimulatorTest, StatusHelperAnswersTheAskedStatus) {
  const std::vector<std::tuple<std::string, long, bool>> cases = {
      {"204", 204, true},  {"200", 200, false}, {"404", 404, false},
      {"500", 500, false}, {"abc", 400, false}, {"99", 400, false}};
  for (const auto& [code, status, empty] : cases) {
    FetchResult result = Https("/sim/status/" + code);
    EXPECT_EQ(result.status, status) << code;
    EXPECT_EQ(result.body.empty(), empty) << code << ": " << result.body;
  }
}

// Percent-encodes text with curl_easy_escape, copies the result into a std::string and releases
// curl's buffer with curl_free.
std::string Escape(const std::string& text) {
  char* escaped = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
  std::string out = escaped;
  curl_free(escaped);
  return out;
}

// Without following, the 302 reply's redirect_url is the unescaped echo URL. With follow and
// status=307, curl makes exactly one hop to the HTTP listener, which records one echo. A redirect
// without "to" answers 400.
TEST_F(SimulatorTest, RedirectsToTheGivenUrl) {
  // The target's own query must be escaped: the server library answers 400 to a request
  // line with a second '?'.
  const std::string echo = sim_.HttpUrl("/sim/echo?from=redirect");
  FetchResult plain = Https("/sim/redirect?to=" + Escape(echo));
  EXPECT_EQ(plain.status, 302);
  EXPECT_EQ(plain.redirect_url, echo);

  FetchOptions follow;
  follow.follow_redirects = true;
  FetchResult followed = Https("/sim/redirect?status=307&to=" + Escape(echo), follow);
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.redirects, 1);
  ASSERT_EQ(sim_.RequestsTo("/sim/echo").size(), 1u);
  EXPECT_EQ(sim_.RequestsTo("/sim/echo")[0].listener, Listener::kHttp);
  EXPECT_EQ(Https("/sim/redirect").status, 400);
}

TEST_F(SimulatorTest, ServesPutFilesAndHonoursTheirFaults) {
  // The explicit length of 10 keeps the leading zero byte, so serving must be binary-exact rather
  // than string-terminated.
  const std::string bytes("\x00\x01payload\xff", 10);
  sim_.PutFile("pack/game.zip", bytes);
  FetchResult result = Https("/sim/file/pack/game.zip");
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body, bytes);
  EXPECT_EQ(result.content_type, "application/octet-stream");

  // A one-shot fault on a file path fails one fetch and then lets the stored file through again.
  sim_.InjectFault("/sim/file/pack/game.zip", Fault::Status(500).Times(1));
  EXPECT_EQ(Https("/sim/file/pack/game.zip").status, 500);
  EXPECT_EQ(Https("/sim/file/pack/game.zip").status, 200);

  sim_.RemoveFile("pack/game.zip");
  EXPECT_EQ(Https("/sim/file/pack/game.zip").status, 404);
  // A removed file and one never stored both answer 404.
  EXPECT_EQ(Https("/sim/file/absent").status, 404);
}

TEST_F(SimulatorTest, EndpointsAddedWhileRunningAreRouted) {
  sim_.AddEndpoint({"POST", "/api/v1/x/*", Envelope::kNode, [](const Call& call) {
                      Json::Value result(Json::objectValue);
                      result["tail"] = call.tail;
                      result["user"] = call.request.JsonBody()["user_id"];
                      return Reply::Json(NodeEnvelope(result));
                    }});
  sim_.AddEndpoint({"POST", "/api/v1/x/special", Envelope::kNone,
                    [](const Call&) { return Reply::Bytes("special", "text/plain"); }});
  sim_.AddEndpoint({"GET", "/api/v1/throws", Envelope::kStandard,
                    [](const Call&) -> Reply { throw std::runtime_error("boom"); }});

  Json::Value root = ParseJson(Https("/api/v1/x/a/b", Post("{\"user_id\":\"9\"}")).body);
  EXPECT_EQ(root["code"].asInt(), 1);
  EXPECT_EQ(root["result"]["tail"].asString(), "a/b");
  EXPECT_EQ(root["result"]["user"].asString(), "9");
  EXPECT_EQ(Https("/api/v1/x/special", Post("")).body, "special");  // exact beats prefix

  EXPECT_EQ(Https("/api/v1/x/a").status, 405);  // known path, other method
  EXPECT_EQ(Https("/api/v1/nowhere").status, 404);
  FetchResult thrown = Https("/api/v1/throws");
  EXPECT_EQ(thrown.status, 500);
  EXPECT_NE(thrown.body.find("boom"), std::string::npos);
}

// Every key in kServiceHostKeys maps to the HTTPS base URL, except TM_QUEUE_UP_UDP_HOST, which
// gets the bare loopback address. The file written by WriteUrlOverrideFile and the string from
// UrlOverridesJson parse back to the same JSON.
TEST_F(SimulatorTest, UrlOverridesPointEveryServiceHostHere) {
  Json::Value overrides = sim_.UrlOverrides();
  ASSERT_EQ(overrides.size(), 21u);
  for (const char* key : kServiceHostKeys) {
    const std::string expected =
        std::string(key) == "TM_QUEUE_UP_UDP_HOST" ? "127.0.0.1" : sim_.HttpsUrl();
    EXPECT_EQ(overrides[key].asString(), expected) << key;
  }
  // With no path, HttpsUrl is the scheme, host and port with nothing after the port.
  EXPECT_EQ(sim_.HttpsUrl(), "https://127.0.0.1:" + std::to_string(sim_.https_port()));

  const std::string path = dir_.path() + "vantourl.json";
  ASSERT_TRUE(sim_.WriteUrlOverrideFile(path));
  EXPECT_EQ(ParseJson(vanto::testing::ReadFile(path)), overrides);
  EXPECT_EQ(ParseJson(sim_.UrlOverridesJson()), overrides);
}

// The same seed gives the same first draw from a named stream, while a different stream name or
// seed gives a different one. A Simulator built with seed 42 exposes that seed through WithWorld
// without being started.
TEST(SimWorld, TheSeedFixesEveryStream) {
  World a = World::Generate(42), b = World::Generate(42), c = World::Generate(43);
  EXPECT_EQ(a.Stream("games")(), b.Stream("games")());
  EXPECT_NE(a.Stream("games")(), a.Stream("nodes")());
  EXPECT_NE(a.Stream("games")(), c.Stream("games")());

  SimulatorOptions options;
  options.seed = 42;
  Simulator sim(options);
  EXPECT_EQ(sim.WithWorld([](World& world) { return world.seed; }), 42u);
}

}  // namespace
}  // namespace vanto::sim
