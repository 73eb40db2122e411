// The transport and the web conventions against the service simulator on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "common/app_paths.h"
#include "common/client_info.h"
#include "common/exit_gate.h"
#include "common/json_file.h"
#include "common/text.h"
#include "net/http_transport.h"
#include "net/session.h"
#include "net/web_api.h"
#include "platform/fake/fake_platform.h"
#include "sim/simulator.h"
#include "support/temp_dir.h"

namespace vanto::net {
namespace {

namespace fs = std::filesystem;
using sim::Fault;
using sim::Simulator;
using sim::SimulatorOptions;
using testing::ReadFile;
using testing::TempDir;

// A simulator whose CA the transport trusts.
struct SimFixture {
  // Declared before sim, so the directory exists when sim is built from it; members are destroyed
  // in reverse order, so the directory also outlives the simulator.
  TempDir dir;
  Simulator sim;
  // With untrusted set, the simulator is asked for a certificate not signed by the CA named in
  // ca_file. The certificate case below uses this to get a server the transport must refuse.
  explicit SimFixture(bool untrusted = false) : sim(Options(dir.path(), untrusted)) {
    // A failed start only records a failure with the simulator's error text. The fixture is still
    // built and the test goes on.
    EXPECT_TRUE(sim.Start()) << sim.error();
    // Every fixture points the transport's CA bundle at its own ca.pem. A second fixture therefore
    // overwrites the first one's setting. path() is joined without a separator, so it is used as
    // ending in one.
    SetCaBundlePath(dir.path() + "ca.pem");
  }
  static SimulatorOptions Options(const std::string& dir, bool untrusted) {
    SimulatorOptions options;
    options.ca_file = dir + "ca.pem";
    options.untrusted_certificate = untrusted;
    return options;
  }
};

// Binary mode writes the bytes without newline translation. The temporary stream is flushed and
// closed at the end of the statement, before any later line reads the file or downloads over it.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(WebSim, CommonHeadersGoOutAndEmptyOnesStayHome) {
  SimFixture f;
  // The base directory is set before ClientInfo::Load, so that load runs against this test's
  // temporary directory.
  AppPaths::Get().SetBaseDirectory(f.dir.path());
  ClientInfo::Get().Load(u"");  // installation id, channel and version
  HeaderMap headers;
  // The extra pair is merged into the common set. The issue_no check below expects it to arrive
  // unchanged.
  AddCommonHeaders({{"issue_no", "7"}}, headers);
  Json::Value answer;
  ASSERT_TRUE(ApiGetJson(f.sim.HttpsUrl("/sim/echo"), answer, headers));
  // Exactly one recorded request means the GET went out once, with no retry.
  const auto requests = f.sim.RequestsTo("/sim/echo");
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  // Before sign-in the token is empty, and an empty header line is not sent at all.
  EXPECT_EQ(r.headers.count("token"), 0u);
  // Each name must arrive exactly once. A missing or doubled header fails with its name in the
  // message.
  for (const char* name : {"guid", "ct", "af", "cv", "cn", "brand", "bits", "os", "region"}) {
    EXPECT_EQ(r.headers.count(name), 1u) << name;
  }
  EXPECT_EQ(r.Header("os"), "pc");
  // guid must be the UTF-8 form of the UTF-16 installation id, so the conversion is checked as
  // well.
  EXPECT_EQ(r.Header("guid"), Utf16ToUtf8(ClientInfo::Get().InstallationId()));
  EXPECT_EQ(r.Header("cn"), "PV00001");
  EXPECT_EQ(r.Header("cv"), "0.0.0.0");
  EXPECT_EQ(r.Header("ct"), "1");
  EXPECT_EQ(r.Header("brand"), "vanto");
  EXPECT_EQ(r.Header("region"), "-1");
  EXPECT_EQ(r.Header("issue_no"), "7");
  EXPECT_EQ(r.Header("connection"), "keep-alive");
  EXPECT_EQ(r.Header("content-type"), "application/json; charset=UTF-8");

  // Once a token exists, the same map is filled again, and the token header must now appear with
  // its value.
  Session::Get().SetToken("session-token");
  AddCommonHeaders({}, headers);
  ASSERT_TRUE(ApiGetJson(f.sim.HttpsUrl("/sim/echo"), answer, headers));
  EXPECT_EQ(f.sim.RequestsTo("/sim/echo").back().Header("token"), "session-token");
  // Session is a process-wide singleton, so the token is cleared to keep it out of later tests.
  Session::Get().SetToken("");
}

TEST(WebSim, ContentTypeIsReplacedWhateverItsCase) {
  SimFixture f;
  Json::Value answer;
  // Both caller spellings differ from content-type only in case. The one expected value shows that
  // neither spelling is sent beside the transport's own.
  ASSERT_TRUE(ApiGetJson(f.sim.HttpsUrl("/sim/echo"), answer,
                         {{"content-TYPE", "text/plain"}, {"Content-Type", "text/html"}}));
  ASSERT_TRUE(ApiPostJson(f.sim.HttpsUrl("/sim/echo"), RequestBody(Json::Value("x")), answer));
  std::string raw;
  ASSERT_TRUE(ApiPostRaw(f.sim.HttpsUrl("/sim/echo"), "{}", raw, {{"CONTENT-type", "a/b"}}));
  const auto requests = f.sim.RequestsTo("/sim/echo");
  // Three calls give three recorded requests in call order, so index n is the nth call. The GET's
  // value carries UTF-8 in upper case and both posts carry it in lower case, and each is checked
  // exactly.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header("content-type"), "application/json; charset=UTF-8");
  EXPECT_EQ(requests[1].Header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(requests[2].Header("content-type"), "application/json; charset=utf-8");
}

TEST(WebSim, PostsCarryTheirLengthAndNoExpectation) {
  SimFixture f;
  long status = 0;
  // The body is 8 bytes counting the trailing newline, so content-length must be "8".
  const std::string body = "{\"a\":1}\n";
  EXPECT_FALSE(HttpRequest(f.sim.HttpsUrl("/sim/echo"), body, HttpMethod::kPost, {}, &status).empty());
  EXPECT_EQ(status, 200);
  // An empty POST must still state content-length 0 rather than leave the length out.
  HttpRequest(f.sim.HttpsUrl("/sim/echo"), "", HttpMethod::kPost, {}, &status);
  const auto requests = f.sim.RequestsTo("/sim/echo");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("content-length"), std::to_string(body.size()));
  EXPECT_EQ(requests[0].body, body);
  // An expect header would make the client wait for an interim answer before sending the body. The
  // test requires that none is sent.
  EXPECT_EQ(requests[0].headers.count("expect"), 0u);
  EXPECT_EQ(requests[1].Header("content-length"), "0");
  EXPECT_EQ(requests[1].body, "");
}

TEST(WebSim, StatusesRedirectsAndCertificates) {
  SimFixture f;
  // has_body says only whether a non-empty body is expected; the body's content is not compared.
  struct Case {
    std::string url;
    long status;
    bool has_body;
  } cases[] = {
      {f.sim.HttpsUrl("/sim/status/404"), 404, false},
      {f.sim.HttpsUrl("/sim/status/500"), 500, false},
      {f.sim.HttpsUrl("/sim/status/204"), 204, false},
      {f.sim.HttpsUrl("/sim/echo"), 200, true},
      // An HTTPS redirect is followed; a redirect from HTTPS to plain HTTP is refused.
      {f.sim.HttpsUrl("/sim/redirect?to=" + PercentEncode(f.sim.HttpsUrl("/sim/echo"))), 200, true},
      {f.sim.HttpsUrl("/sim/redirect?to=" + PercentEncode(f.sim.HttpUrl("/sim/echo"))), 0, false},
      // Plain HTTP may go to HTTPS.
      {f.sim.HttpUrl("/sim/redirect?to=" + PercentEncode(f.sim.HttpsUrl("/sim/echo"))), 200, true},
  };
  // status starts at -1, so a call that never writes it is caught. Status 0 marks a request that
  // got no answer.
  for (const Case& c : cases) {
    long status = -1;
    const std::string body = HttpGet(c.url, {}, &status);
    EXPECT_EQ(status, c.status) << c.url;
    EXPECT_EQ(!body.empty(), c.has_body) << c.url;
  }
  // The refused redirect never reached the plain listener.
  for (const auto& r : f.sim.Requests()) {
    // The plain-to-HTTPS case does reach the plain listener, but only at /sim/redirect, so the
    // check is narrowed to /sim/echo.
    EXPECT_FALSE(r.path == "/sim/echo" && r.listener == sim::Listener::kHttp);
  }

  // A certificate from an unknown CA is refused: no answer, status 0.
  SimFixture untrusted(true);
  // The untrusted fixture's constructor pointed the bundle at its own directory. Setting it back
  // to f's CA makes the untrusted certificate be judged against a CA that did not sign it.
  SetCaBundlePath(f.dir.path() + "ca.pem");
  long status = -1;
  EXPECT_EQ(HttpGet(untrusted.sim.HttpsUrl("/sim/echo"), {}, &status), "");
  EXPECT_EQ(status, 0);
  // The handshake failed before any HTTP request, so the simulator recorded nothing for the path.
  EXPECT_EQ(untrusted.sim.RequestCount("/sim/echo"), 0u);
  // Without the bundle the simulator's own CA is unknown too.
  SetCaBundlePath("");
  EXPECT_EQ(HttpGet(f.sim.HttpsUrl("/sim/echo"), {}, &status), "");
  EXPECT_EQ(status, 0);
}

TEST(WebSim, FileModeKeepsOnlyCompleteAnswers) {
  SimFixture f;
  const std::string target = f.dir.path() + "out.bin";
  f.sim.PutFile("data.bin", std::string(100000, 'x'));
  long status = 0;
  // The last argument sends the body to a file instead of the returned string.
  HttpGet(f.sim.HttpsUrl("/sim/file/data.bin"), {}, &status, target);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(ReadFile(target).size(), 100000u);
  // Times(1) makes only the next request fail, so later requests get the file again.
  f.sim.InjectFault("/sim/file/data.bin", Fault::Status(500).Times(1));
  HttpGet(f.sim.HttpsUrl("/sim/file/data.bin"), {}, &status, target);
  EXPECT_EQ(status, 500);
  // A 500 answer leaves no file behind, even though the previous call had written a complete one
  // at the same path.
  EXPECT_FALSE(fs::exists(target));
  // An output file that cannot be opened is a failure without a transfer.
  const std::size_t before = f.sim.RequestCount();
  HttpGet(f.sim.HttpsUrl("/sim/file/data.bin"), {}, &status, f.dir.path() + "no/such/dir/x");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(f.sim.RequestCount(), before);
}

TEST(WebSim, DownloadsReplaceTheTargetOnlyWhenComplete) {
  SimFixture f;
  const std::string target = f.dir.path() + "notice.json";
  WriteFile(target, "old");
  // A leftover .tmp file must not block the download or survive it.
  WriteFile(target + ".tmp", "stale");
  f.sim.PutFile("notice.json", "new content");
  const std::string url = f.sim.HttpsUrl("/sim/file/notice.json");

  f.sim.InjectFault("/sim/file/notice.json", Fault::Status(500).Times(1));
  // A 500 answer gives the same failure code as the two failure cases at the end, and the old
  // target content stays.
  EXPECT_EQ(DownloadFileReplacing(url, target), 0x10003);
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_FALSE(fs::exists(target + ".tmp"));  // the stale one went first, the failed one too

  // The stale .tmp file is put back to show that a successful run removes it as well.
  WriteFile(target + ".tmp", "stale");
  EXPECT_EQ(DownloadFileReplacing(url, target), 0);
  EXPECT_EQ(ReadFile(target), "new content");
  EXPECT_FALSE(fs::exists(target + ".tmp"));
  // The download carried the common headers.
  EXPECT_EQ(f.sim.RequestsTo("/sim/file/notice.json").back().Header("os"), "pc");
  // A 404 and an unreachable host both fail the same way.
  EXPECT_EQ(DownloadFileReplacing(f.sim.HttpsUrl("/sim/file/missing"), target), 0x10003);
  // Port 1 on loopback is used as a host where the test expects no service at all.
  EXPECT_EQ(DownloadFileReplacing("https://127.0.0.1:1/x", target), 0x10003);
  // Neither failure touched the target written by the earlier success.
  EXPECT_EQ(ReadFile(target), "new content");
}

TEST(WebSim, BadAnswersAreFailuresNeverCrashes) {
  SimFixture f;
  // accepted covers only the first check on the answer. GeneratedBody(8 << 20) makes a body of 8
  // MiB (8388608 bytes).
  const struct {
    Fault fault;
    bool accepted;
  } cases[] = {
      {Fault::Body(""), false},          {Fault::Body("not json"), false},
      {Fault::Body("{}"), false},        {Fault::Body("[]"), false},
      {Fault::Body("null"), false},      {Fault::Body("[1]"), true},
      {Fault::GeneratedBody(8 << 20), false}, {Fault::CloseConnection(), false},
      {Fault::Status(500), false},
  };
  for (const auto& c : cases) {
    f.sim.InjectFault("/api/v1/game/time", c.fault);
    // The root URL serves as the base, and CallEndpointAt adds the endpoint's path to it; the
    // faults are set on /api/v1/game/time.
    const std::string base = f.sim.HttpsUrl("");
    const ApiResult r = CallEndpointAt(base, Endpoint::kGameTime);
    EXPECT_EQ(r.accepted, c.accepted);
    EXPECT_FALSE(r.ok());  // "[1]" is accepted and then fails the envelope
    // Faults are cleared after each case so they don't pile up across cases.
    f.sim.ClearFaults();
  }
  // Without faults the same call succeeds, so each failure above came from its fault.
  EXPECT_TRUE(CallEndpointAt(f.sim.HttpsUrl(""), Endpoint::kGameTime).ok());
}

TEST(WebSim, AtExitARunningTransferIsAbortedAndANewOneRefused) {
  SimFixture f;
  // The answer is held back for 20 seconds, long enough that an early result can only come from an
  // abort.
  f.sim.InjectFault("/sim/echo", Fault::Delay(std::chrono::seconds(20)));
  long status = -1;
  std::string body = "unset";
  // body and status are captured by reference and read only after join.
  std::thread request([&] { body = HttpGet(f.sim.HttpsUrl("/sim/echo"), {}, &status); });
  // Wait until the request is at the service, then end "the process".
  for (int i = 0; i < 1000 && f.sim.RequestsTo("/sim/echo").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The close waits for the transfer, which stops without the answer (20 s away).
  ExitGate::CloseAndWait(std::chrono::seconds(30));
  // The thread is joined before status and body are read.
  request.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(body, "");
  f.sim.ClearFaults();
  status = -1;
  // With the gate closed, even an undelayed request returns nothing and status 0.
  EXPECT_EQ(HttpGet(f.sim.HttpsUrl("/sim/echo"), {}, &status), "");
  EXPECT_EQ(status, 0);
  // The gate is reopened so the final request, and any later test in the process, can use the
  // transport again.
  ExitGate::ReopenForTest();
  EXPECT_NE(HttpGet(f.sim.HttpsUrl("/sim/echo"), {}, &status), "");
}

TEST(WebSim, QueryValuesCannotAddParameters) {
  SimFixture f;
  Json::Value answer;
  HeaderMap headers;
  AddCommonHeaders({}, headers);
  const std::string url =
      f.sim.HttpsUrl("/sim/echo") + QueryString({{"phone", "138&admin=1"}, {"word", "a b?c"}});
  ASSERT_TRUE(ApiGetJson(url, answer, headers));
  const auto r = f.sim.RequestsTo("/sim/echo").back();
  EXPECT_EQ(r.Query("phone"), "138&admin=1");
  EXPECT_EQ(r.Query("word"), "a b?c");
  // No admin parameter may come out of the & inside the phone value.
  EXPECT_EQ(r.Query("admin"), "");
}

TEST(WebSim, UploadSendsOneFilePart) {
  SimFixture f;
  const std::string file = f.dir.path() + "vanto_20261204.log";
  WriteFile(file, "log text");
  Json::Value answer;
  HeaderMap headers;
  AddCommonHeaders({{"issue_no", "42"}}, headers);
  // "file" is the form field name. The part must carry the file's contents read from disk.
  ASSERT_TRUE(ApiUploadJson(f.sim.HttpsUrl("/sim/echo"), "file", file, answer, headers));
  const auto r = f.sim.RequestsTo("/sim/echo").back();
  ASSERT_EQ(r.parts.size(), 1u);
  EXPECT_EQ(r.parts[0].name, "file");
  // The part carries only the bare file name, without the temporary directory.
  EXPECT_EQ(r.parts[0].filename, "vanto_20261204.log");
  EXPECT_EQ(r.parts[0].content, "log text");
  EXPECT_EQ(r.Header("issue_no"), "42");
  // A missing file gives an empty result through the lower-level upload call.
  EXPECT_EQ(HttpUpload(f.sim.HttpsUrl("/sim/echo"), "file", f.dir.path() + "missing", {}), "");
}

TEST(WebSim, ServerTimeSetsTheClockOffset) {
  SimFixture f;
  f.sim.SetServerClockSkew(-3600);  // the server's clock is an hour behind
  // Point the game host at the simulator through the system-wide URL file.
  platform::FakePlatform fake;
  // The fake's system override directory is the fixture's directory, so the URL file written there
  // is the one that QueryServerTime reads.
  fake.system_override_directory = f.dir.path();
  fake.Install();
  ASSERT_TRUE(f.sim.WriteUrlOverrideFile(f.dir.path() + "vantourl.json"));
  EXPECT_EQ(QueryServerTime(), 0);
  // The server reports a time 3600 s behind local time, so the offset comes out as +3600, within 2
  // s of slack for the round trip.
  EXPECT_NEAR(static_cast<double>(Session::Get().ClockOffset()), 3600.0, 2.0);
  f.sim.InjectFault("/api/v1/game/time", Fault::EnvelopeFailure());
  // A known offset is set first, so the check below shows that a failed query leaves it untouched.
  Session::Get().SetClockOffsetForTesting(5);
  EXPECT_EQ(QueryServerTime(), 0x10002);
  EXPECT_EQ(Session::Get().ClockOffset(), 5);
}

}  // namespace
}  // namespace vanto::net
