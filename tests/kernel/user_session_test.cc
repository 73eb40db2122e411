// The user session against the service simulator: account sign-in with its record,
// kept session, events and reports; the failures that change nothing; the cafe sign-in
// and information; the heartbeat and its loop; the phone, binding and real-name jobs.
#include "kernel/user_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "common/app_paths.h"
#include "common/client_info.h"
#include "common/credential_protection.h"
#include "common/crypto.h"
#include "common/debug_log.h"
#include "common/json_file.h"
#include "common/result_codes.h"
#include "common/text.h"
#include "common/thread_pool.h"
#include "data/cache_data.h"
#include "data/user_data.h"
#include "kernel/msg_center.h"
#include "net/http_transport.h"
#include "net/session.h"
#include "platform/fake/fake_platform.h"
#include "sim/simulator.h"
#include "support/sim_service.h"
#include "support/temp_dir.h"
#include "vanto_secrets.h"

namespace vanto {
namespace {

using DataCenter::CCacheData;
using DataCenter::CUserData;
using DataCenter::UserRecord;
using sim::Fault;
using namespace std::chrono_literals;

// Paths the simulator records requests under. The tests count and inspect requests per path.
constexpr char kLoginPath[] = "/api/v1/vt_login/pc/login";
constexpr char kHeartbeatPath[] = "/api/v1/user/client/heartbeat";
constexpr char kMonthHeartPath[] = "/api/v1/cyber/month_heart";
constexpr char kSensorsPath[] = "/api/v1/data";

// Creates the parent directories first, then truncates and writes the bytes unchanged. A failed
// write is not reported.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The web client pointed at a simulator whose sign-in checks the credential's signature,
// the pool started and the log open, in a fresh base directory.
struct SessionFixture : testing::SimServiceEnvironment {
  // The session from Get() is shared across fixtures. The loop tests build their own instances
  // with chosen periods instead.
  UserSession& session = UserSession::Get();

  // |client_members|: members of config/client.json's "Install" (the edition).
  explicit SessionFixture(const std::string& client_members = "")
      : SimServiceEnvironment(7, [&client_members](SimServiceEnvironment& env) {
          env.fake.disk_serials = std::vector<std::string>{"SERIAL0001"};
          // An empty |client_members| writes no client.json at all, so only SessionFixture("...")
          // callers get an edition.
          if (!client_members.empty()) {
            WriteFile(env.dir.path() + "config/client.json",
                      "{\"Install\":{" + client_members + "}}");
          }
        }) {
    // Started so that queued work can run, such as the games handler, follow-ups and the reports
    // that are awaited below.
    TSingleton<CTaskExecuter>::Instance().Pool().Start();
    // The simulator checks the credential signature with the same salt the client signs with. A
    // signature built on a wrong clock therefore shows up as a refused sign-in.
    sim.WithWorld([](sim::World& world) { world.accounts.sign_in_salt = secrets::kSignInSalt; });
  }

  std::string CachePath() const { return dir.path() + "config/cache.json"; }
  // Reads with the config key. The return value is ignored, so a failed read yields an empty
  // value, whose members read as "" or false.
  Json::Value Cache() const {
    Json::Value root;
    ReadJsonFile(CachePath(), root, secrets::kConfigKey);
    return root;
  }
  // Writes enciphered with the same key the client uses, so CCacheData and CUserData can load what
  // the test prepared.
  void WriteCache(const Json::Value& root) const {
    ASSERT_TRUE(WriteJsonFile(CachePath(), root, secrets::kConfigKey));
  }
  // A cache file with a cafe record of |key|, loaded.
  void LoadCafe(const std::string& key, bool valid = true) {
    Json::Value root(Json::objectValue);
    root["Netbar"]["Id"] = key;
    root["Netbar"]["Valid"] = valid;
    WriteCache(root);
    CCacheData::Get().Load();
  }
  // The environment file naming |marker| (an absolute path).
  void WriteEnvironment(const std::string& marker) const {
    Json::Value root(Json::objectValue);
    root["markers"].append(marker);
    ASSERT_TRUE(WriteJsonFile(dir.path() + "config/netbarenv.json", root, secrets::kConfigKey));
  }

  // Always uses the "phone" login type. |notify| decides whether failure events are raised, as the
  // failure test shows by comparing both settings.
  int SignIn(const std::u16string& credential, bool notify = false) {
    AccountLoginRequest request;
    request.value = credential;
    request.login_type = "phone";
    request.notify = notify;
    return session.AccountLogin(request);
  }
  sim::SimAccount Account(const std::string& user_id) {
    // Dereferences the found account without a check, so |user_id| must exist in the simulated
    // world; the same holds for EditAccount.
    return sim.WithWorld([&](sim::World& w) { return *w.accounts.FindByUserId(user_id); });
  }
  void EditAccount(const std::string& user_id, const std::function<void(sim::SimAccount&)>& edit) {
    sim.WithWorld([&](sim::World& w) { edit(*w.accounts.FindByUserId(user_id)); });
  }
  // The analytics bodies of |type| received so far, after waiting for |count| of them.
  std::vector<Json::Value> Reports(const std::string& type, std::size_t count) {
    std::vector<Json::Value> found;
    for (int attempt = 0; attempt < 200; ++attempt) {
      found.clear();
      sim.WithWorld([&](sim::World& w) {
        for (const sim::SimReport& report : w.accounts.reports) {
          if (report.path == kSensorsPath && report.json["type"].asString() == type) {
            found.push_back(report.json);
          }
        }
      });
      if (found.size() >= count) break;
      std::this_thread::sleep_for(20ms);
    }
    return found;
  }
  // The context is JSON text held in a string member. It is parsed here, and bad text leaves a
  // null value.
  static Json::Value Context(const Json::Value& report) {
    Json::Value context;
    ParseJsonText(report["context"].asString(), context);
    return context;
  }
};

// Events as the UI's receiver sees them.
struct EventLog {
  std::mutex mutex;
  std::vector<int> events;
  // Registers under receiver id 91 with itself as the context. The destructor unregisters so that
  // no later event reaches a destroyed log.
  EventLog() { MsgCenter::CMsgCenter::Get().Register(91, this, &Receive); }
  ~EventLog() { MsgCenter::CMsgCenter::Get().UnRegister(91); }
  // Can be called from a thread other than the test's, so appending happens under the mutex.
  static void Receive(void* self, int event, int) {
    auto* log = static_cast<EventLog*>(self);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->events.push_back(event);
  }
  // Returns the collected events and empties the list, so each check sees only the events since
  // the previous Take.
  std::vector<int> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(events, {});
  }
};

TEST(UserSession, SignInFillsTheRecordKeepsTheSessionAndHandsOverTheGames) {
  SessionFixture f;
  EventLog events;
  // A setting written before sign-in. Later checks show that saving the session keeps the file's
  // other members.
  Json::Value older(Json::objectValue);
  older["Setting"]["AutoRun"] = true;
  f.WriteCache(older);
  std::promise<Json::Value> games;
  // A promise can be set only once, so the handler is replaced before the second sign-in.
  f.session.SetSignInGamesHandler([&](const Json::Value& list) { games.set_value(list); });
  std::promise<void> follow_up;
  f.session.AddAfterSignIn("test", [&] { follow_up.set_value(); });

  ASSERT_EQ(f.SignIn(u"cred-10001"), 0);

  const sim::SimAccount account = f.Account("10001");
  const UserRecord record = CUserData::Get().Record();
  EXPECT_EQ(record.kind, DataCenter::kSignedInAccount);
  EXPECT_EQ(record.user_id, u"10001");
  EXPECT_EQ(record.user_account, Utf8ToUtf16(account.account));
  EXPECT_EQ(record.nick_name, Utf8ToUtf16(account.nick_name));
  EXPECT_EQ(record.total_minutes, account.total_minutes);
  EXPECT_EQ(record.no_ex_total_minutes, account.no_ex_total_minutes);
  EXPECT_EQ(record.vip_minutes, account.pc_vip);
  EXPECT_EQ(record.time_state, 2);
  EXPECT_EQ(record.remain_num, account.remain_num);
  EXPECT_EQ(record.paid_count, account.paid_count);
  EXPECT_EQ(record.expired_time, Utf8ToUtf16(account.expired_pc_time));
  EXPECT_TRUE(record.bound_to_messenger);
  EXPECT_TRUE(record.later_mobile_start);
  // The first sign-in raises exactly one event, SIGNED_IN.
  EXPECT_EQ(events.Take(), std::vector<int>{VANTO_EVENT_USER_SIGNED_IN});

  // The requests of the session carry it.
  EXPECT_EQ(net::Session::Get().Token(), record.token);
  EXPECT_EQ(net::Session::Get().UserId(), "10001");
  const Json::Value body = f.sim.RequestsTo(kLoginPath)[0].JsonBody();
  // ct and af are sent as integers, cn repeats channel_number, and a credential sign-in sends no
  // token member.
  EXPECT_TRUE(body["ct"].isInt());
  EXPECT_TRUE(body["af"].isInt());
  EXPECT_EQ(body["channel_number"], body["cn"]);
  EXPECT_FALSE(body.isMember("token"));

  // The session is kept enciphered, beside the file's other members, and reads back.
  const Json::Value cache = f.Cache();
  EXPECT_TRUE(cache["Setting"]["AutoRun"].asBool());
  EXPECT_EQ(cache["User"]["LoginType"].asString(), "phone");
  // The stored id differs from the plain "10001" and the token text appears nowhere in the file
  // bytes, yet a fresh load recovers both.
  EXPECT_NE(cache["User"]["Id"].asString(), "10001");
  EXPECT_EQ(testing::ReadFile(f.CachePath()).find(record.token), std::string::npos);
  // A separate instance, not the one from Get(), so the values can come only from the file.
  DataCenter::CUserData reloaded;
  reloaded.Load();
  EXPECT_EQ(reloaded.Credentials().user_id, "10001");
  EXPECT_EQ(reloaded.Credentials().token, record.token);
  EXPECT_EQ(reloaded.Credentials().login_type, "phone");

  // The games, the follow-up and the report.
  auto handed = games.get_future();
  // Waits up to five seconds for the handler and then for the follow-up, because both run off the
  // test's thread.
  ASSERT_EQ(handed.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(handed.get().size(), account.my_games.size());
  EXPECT_EQ(follow_up.get_future().wait_for(5s), std::future_status::ready);
  const auto reports = f.Reports("login_process", 1);
  ASSERT_EQ(reports.size(), 1u);
  const Json::Value context = SessionFixture::Context(reports[0]);
  EXPECT_EQ(context["status"].asString(), "login_success");
  EXPECT_EQ(context["errorcode"].asString(), "0");
  EXPECT_EQ(context["svr_sid"].asString(), "10001");
  EXPECT_EQ(context["account"].asString(), account.account);
  EXPECT_EQ(context["logintype"].asString(), "phone");

  // Another user over this one (whose answer lists no games), then signing out.
  Json::Value second_games;
  f.session.SetSignInGamesHandler([&](const Json::Value& list) { second_games = list; });
  f.session.AddAfterSignIn("test", [] {});
  ASSERT_EQ(f.SignIn(u"cred-10002"), 0);
  EXPECT_TRUE(second_games.isArray());
  EXPECT_EQ(second_games.size(), 0u);
  // The second account's record has time_state 1 and no later mobile start, so the record was
  // rebuilt rather than merged.
  EXPECT_EQ(CUserData::Get().Record().time_state, 1);  // paused
  EXPECT_FALSE(CUserData::Get().Record().later_mobile_start);
  // Signing in over an existing user raises USER_SWITCHED rather than SIGNED_IN.
  EXPECT_EQ(events.Take(), std::vector<int>{VANTO_EVENT_USER_SWITCHED});
  bool cleared = false;
  f.session.AddAfterSignOut("test", [&] { cleared = true; });
  // The sign-out hook has already run when AccountLogout returns, because |cleared| is checked
  // with no wait.
  f.session.AccountLogout();
  EXPECT_TRUE(cleared);
  EXPECT_EQ(events.Take(), std::vector<int>{VANTO_EVENT_USER_SIGNED_OUT});
  EXPECT_FALSE(CUserData::Get().IsSignedIn());
  EXPECT_EQ(net::Session::Get().Token(), "");
  // Sign-out empties the stored token but leaves AutoRun in place.
  EXPECT_EQ(f.Cache()["User"]["Token"].asString(), "");
  EXPECT_TRUE(f.Cache()["Setting"]["AutoRun"].asBool());

  // Nothing secret reached the log.
  EXPECT_TRUE(f.Logged("账号登录成功:1,2,2"));
  // Neither the credential nor the token text may appear in any log line.
  EXPECT_FALSE(f.Logged("cred-10001"));
  EXPECT_FALSE(f.Logged(record.token));
}

TEST(UserSession, TheSignatureFollowsTheServerClock) {
  SessionFixture f;
  // The client learnt that the server runs 4000 s ahead.
  f.sim.SetServerClockSkew(4000);
  // Passing the server's time to the session sets its clock offset, and the signature timestamp
  // follows that offset.
  net::Session::Get().SetServerTime(static_cast<std::uint64_t>(f.sim.ServerTime()));
  ASSERT_EQ(f.SignIn(u"cred-10001"), 0);
  const std::string sent = f.sim.RequestsTo(kLoginPath)[0].JsonBody()["account"].asString();
  std::string credential, ts, signature;
  // The sent account value splits into credential, timestamp and signature. The timestamp lies
  // within five seconds of the skewed server time, and the whole text matches SignedCredential
  // recomputed here.
  ASSERT_TRUE(sim::SplitSignedCredential(sent, credential, ts, signature));
  EXPECT_EQ(credential, "cred-10001");
  EXPECT_NEAR(std::stoll(ts), f.sim.ServerTime(), 5);
  EXPECT_EQ(sent, SignedCredential("cred-10001", std::stoll(ts)));
  // Forgetting the offset puts the signature outside the service's window.
  net::Session::Get().SetClockOffsetForTesting(0);
  // With the offset at 0 the client signs with its own clock, 4000 s behind the service, which
  // refuses it as an invalid login.
  EXPECT_EQ(f.SignIn(u"cred-10001"), kResultLoginInvalid);
}

// One failure scenario: an optional fault on the sign-in path, plus the code, event and log line
// expected, and whether a request reaches the service.
struct FailureCase {
  const char* name;
  std::u16string credential;
  std::optional<Fault> fault;
  int code;
  int event;        // raised with notification on
  const char* log;  // the line logged
  bool reaches_service;
};

TEST(UserSession, FailedSignInsChangeNothingAndSayWhy) {
  // Frozen and unknown accounts are refused by the service, a 502 and a success body without a
  // token are both call failures, and an empty credential is rejected before any request.
  const FailureCase cases[] = {
      {"frozen", u"cred-10003", std::nullopt, kResultLoginInvalid, VANTO_EVENT_LOGIN_EXPIRED,
       "账号登录失效：账号已冻结", true},
      {"unknown", u"cred-404", std::nullopt, kResultLoginInvalid, VANTO_EVENT_LOGIN_EXPIRED,
       "账号登录失效：账号不存在", true},
      {"down", u"cred-10002", Fault::Status(502), kResultAccountLoginCallFailed,
       VANTO_EVENT_LOGIN_FAILED, "账号登录失败：接口调用失败", true},
      {"no token", u"cred-10002",
       Fault::Body(R"({"code":200,"success":true,"data":{"user_id":"1"}})"),
       kResultAccountLoginCallFailed, VANTO_EVENT_LOGIN_FAILED, "账号登录失败：接口调用失败", true},
      {"empty", u"", std::nullopt, kResultAccountFormat, VANTO_EVENT_LOGIN_FAILED,
       "账号登录失败：账号为空", false},
  };
  SessionFixture f;
  EventLog events;
  // A good sign-in comes first, so each failure can be checked against a held session that must
  // survive unchanged.
  ASSERT_EQ(f.SignIn(u"cred-10001"), 0);
  const UserRecord before = CUserData::Get().Record();
  const std::string cache_before = testing::ReadFile(f.CachePath());
  events.Take();
  // Waiting for the success report here makes it the first report, so later waits ask for 2 +
  // failures_reported.
  ASSERT_EQ(f.Reports("login_process", 1).size(), 1u);  // the success, before any failure
  std::size_t failures_reported = 0;
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t requests = f.sim.RequestCount(kLoginPath);
    if (c.fault) f.sim.InjectFault(kLoginPath, *c.fault);
    EXPECT_EQ(f.SignIn(c.credential, /*notify=*/true), c.code);
    // Faults are cleared after every case so that none carries into the next one.
    f.sim.ClearFaults();
    // The request count grows by one only for cases that reach the service; the empty credential
    // adds nothing.
    EXPECT_EQ(f.sim.RequestCount(kLoginPath), requests + (c.reaches_service ? 1 : 0));
    EXPECT_EQ(events.Take(), std::vector<int>{c.event});
    EXPECT_TRUE(f.Logged(c.log));
    EXPECT_EQ(CUserData::Get().Record().token, before.token);
    EXPECT_EQ(CUserData::Get().Record().user_id, u"10001");
    EXPECT_EQ(net::Session::Get().Token(), before.token);
    // The cache file stays byte-for-byte the same through every failure.
    EXPECT_EQ(testing::ReadFile(f.CachePath()), cache_before);
    if (!c.reaches_service) continue;
    // Both kinds of refusal are reported with the text of a failed call.
    const auto reports = f.Reports("login_process", 2 + failures_reported);
    ASSERT_EQ(reports.size(), 2 + failures_reported);  // the first one is the success
    ++failures_reported;
    const Json::Value context = SessionFixture::Context(reports.back());
    EXPECT_EQ(context["status"].asString(), "login_fail");
    EXPECT_EQ(context["result"].asString(), "接口调用失败");
    EXPECT_EQ(context["errorcode"].asString(), std::to_string(c.code));
    // Failure reports carry an empty account, even though an account is signed in.
    EXPECT_EQ(context["account"].asString(), "");
  }
  // Without notification nothing is raised.
  EXPECT_EQ(f.SignIn(u"cred-10003"), kResultLoginInvalid);
  // With notification off, the same refusal that raised LOGIN_EXPIRED above raises nothing.
  EXPECT_TRUE(events.Take().empty());
}

TEST(UserSession, AutoSignInUsesTheKeptSession) {
  SessionFixture f;
  EventLog events;
  // Nothing kept: refused without a request.
  EXPECT_EQ(f.session.AutoLogin(), kResultAccountFormat);
  EXPECT_EQ(events.Take(), std::vector<int>{VANTO_EVENT_LOGIN_FAILED});
  EXPECT_EQ(f.sim.RequestCount(kLoginPath), 0u);

  ASSERT_EQ(f.SignIn(u"cred-10001"), 0);
  const std::string token = CUserData::Get().Record().token;
  ASSERT_EQ(f.session.AutoLogin(), 0);
  // Automatic sign-in sends the kept token in place of an account value.
  const Json::Value body = f.sim.RequestsTo(kLoginPath).back().JsonBody();
  EXPECT_EQ(body["token"].asString(), token);
  EXPECT_FALSE(body.isMember("account"));
  EXPECT_EQ(CUserData::Get().Credentials().login_type, "phone");  // kept from the first

  // The service ends that session: the automatic sign-in says so.
  const std::string renewed = CUserData::Get().Record().token;
  f.sim.WithWorld([&](sim::World& w) { w.accounts.sessions[renewed].expired = true; });
  events.Take();
  EXPECT_EQ(f.session.AutoLogin(), kResultLoginInvalid);
  EXPECT_EQ(events.Take(), std::vector<int>{VANTO_EVENT_LOGIN_EXPIRED});
  EXPECT_TRUE(f.Logged("账号登录失效：登录已失效"));
}

TEST(UserSession, AStoredIdThatIsNotDigitsReadsAsEmpty) {
  SessionFixture f;
  CredentialProtection& protection = CredentialProtection::Get();
  Json::Value root(Json::objectValue);
  // The id "12a" contains a non-digit, so Load turns it into an empty id while keeping the token.
  // MachineCode is written as UserDataKey.
  root["User"]["Id"] = protection.Protect("12a");
  root["User"]["Token"] = protection.Protect("tok-x");
  root["User"]["MachineCode"] = protection.UserDataKey();
  f.WriteCache(root);
  CUserData::Get().Load();
  EXPECT_EQ(CUserData::Get().Credentials().user_id, "");
  EXPECT_EQ(CUserData::Get().Credentials().token, "tok-x");
}

TEST(UserSession, ShortCafeKeysAndInvalidKeysAnswerAtOnce) {
  SessionFixture f;
  struct Result {
    int code = -1;
    std::thread::id thread;
  } result;
  // The context is passed as const void*, so const is cast away to record the code and the thread.
  auto callback = [](const void* context, int code, const void*) {
    auto* r = static_cast<Result*>(const_cast<void*>(context));
    r->code = code;
    r->thread = std::this_thread::get_id();
  };
  // A ten-character key is refused with the format code. The callback ran on the calling thread
  // before QueueNetbarLogin returned false.
  f.LoadCafe("NB2024000A");  // 10 characters
  EXPECT_FALSE(f.session.QueueNetbarLogin(&result, callback));
  EXPECT_EQ(result.code, kResultNetbarKeyFormat);
  EXPECT_EQ(result.thread, std::this_thread::get_id());
  EXPECT_TRUE(f.Logged("网吧登录失败：密钥格式不对: NB2024000A"));
  // A key marked invalid gets the state code. Neither case sends a month_heart request.
  f.LoadCafe(sim::kCafeKey, /*valid=*/false);
  EXPECT_FALSE(f.session.QueueNetbarLogin(&result, callback));
  EXPECT_EQ(result.code, kResultNetbarState);
  EXPECT_EQ(f.sim.RequestCount(kMonthHeartPath), 0u);
}

TEST(UserSession, CafeSignInNeedsTheCafeEnvironment) {
  // These members go into client.json's Install section. With them, IsBaoYueSwitchToSaoMa becomes
  // true after a successful cafe sign-in.
  SessionFixture f("\"Type\":2,\"AdditionField\":1");
  f.LoadCafe(sim::kCafeKey);
  // No environment file: refused before any request.
  EXPECT_EQ(f.session.NetbarLogin(), kResultNetbarLoginFailed);
  EXPECT_TRUE(f.Logged("检测到当前非网吧环境"));
  EXPECT_TRUE(f.Logged("非网吧环境，登录失败"));
  EXPECT_TRUE(f.Logged("login location failed："));
  EXPECT_EQ(f.sim.RequestCount(kMonthHeartPath), 0u);
  // A marker that does not exist, a relative one (never looked at), then one that exists.
  f.WriteEnvironment(f.dir.path() + "missing-agent");
  EXPECT_EQ(f.session.NetbarLogin(), kResultNetbarLoginFailed);
  WriteFile(f.dir.path() + "relative-agent", "x");
  // The current directory is moved so that the relative marker would resolve to an existing file.
  // Failing anyway shows that relative markers are ignored.
  std::filesystem::current_path(f.dir.path());
  f.WriteEnvironment("relative-agent");
  EXPECT_EQ(f.session.NetbarLogin(), kResultNetbarLoginFailed);
  const std::string marker = f.dir.path() + "cafe-agent.conf";
  WriteFile(marker, "x");
  f.WriteEnvironment(marker);
  EXPECT_FALSE(ClientInfo::Get().IsBaoYueSwitchToSaoMa());
  ASSERT_EQ(f.session.NetbarLogin(), 0);
  EXPECT_TRUE(f.Logged("login location success：" + marker));
  EXPECT_TRUE(f.Logged("网吧名: "));
  EXPECT_TRUE(ClientInfo::Get().IsBaoYueSwitchToSaoMa());
  const Json::Value body = f.sim.RequestsTo(kMonthHeartPath).back().JsonBody();
  // operate_type is 1 for a cafe sign-in, 2 for sign-out and 3 for a beat, as checked further on.
  EXPECT_EQ(body["operate_type"].asInt(), 1);
  EXPECT_EQ(body["net_bar_id"].asString(), sim::kCafeKey);
  EXPECT_EQ(body["machine_guid"].asString(), Utf16ToUtf8(ClientInfo::Get().MachineCode()));
  EXPECT_EQ(CCacheData::Get().Netbar()->name, u"星际网咖");

  // Refused by the service, then not reached.
  f.sim.WithWorld([](sim::World& w) { w.accounts.FindCafe(sim::kCafeKey)->refuses_login = true; });
  // A refusal from the service gives NetbarLoginFailed, while a dropped connection gives the
  // separate NetbarLoginCallFailed.
  EXPECT_EQ(f.session.NetbarLogin(), kResultNetbarLoginFailed);
  EXPECT_TRUE(f.Logged("网吧登录失败：网吧未授权"));
  f.sim.InjectFault(kMonthHeartPath, Fault::CloseConnection());
  EXPECT_EQ(f.session.NetbarLogin(), kResultNetbarLoginCallFailed);
  EXPECT_TRUE(f.Logged("网吧登录失败：接口调用失败"));
  f.sim.ClearFaults();

  // Signing out at the cafe.
  EXPECT_EQ(f.session.NetbarLogout(), 0);
  EXPECT_EQ(f.sim.RequestsTo(kMonthHeartPath).back().JsonBody()["operate_type"].asInt(), 2);
  EXPECT_TRUE(f.Logged("网吧登出成功"));
}

TEST(UserSession, CafeSignOutWithoutACafeRecord) {
  SessionFixture f;
  CCacheData::Get().Load();
  // Without a cafe record, both sign-out and sign-in return NoNetbarData.
  EXPECT_EQ(f.session.NetbarLogout(), kResultNoNetbarData);
  EXPECT_TRUE(f.Logged("网吧登出失败：获取网吧数据失败"));
  EXPECT_EQ(f.session.NetbarLogin(), kResultNoNetbarData);
}

TEST(UserSession, CafeInformationUpdatesAndKeepsTheRecord) {
  SessionFixture f;
  Json::Value root(Json::objectValue);
  root["Netbar"]["Id"] = sim::kCafeKey;
  root["Game"] = Json::Value(Json::arrayValue);
  root["Game"].append(1);
  f.WriteCache(root);
  CCacheData::Get().Load();
  EXPECT_EQ(net::Session::Get().NetbarId(), sim::kCafeKey);
  ASSERT_EQ(f.session.UpdateNetbarInfo(), 0);
  EXPECT_TRUE(f.Logged("查询网吧信息成功"));
  const auto record = CCacheData::Get().Netbar();
  EXPECT_EQ(record->name, u"星际网咖");
  EXPECT_EQ(record->cyber_name, u"星际网络");
  EXPECT_EQ(record->bar_count, 20);
  EXPECT_EQ(record->status, 1);
  EXPECT_EQ(f.Cache()["Netbar"]["Name"].asString(), "星际网咖");
  EXPECT_EQ(f.Cache()["Game"].size(), 1u);
  const Json::Value body = f.sim.RequestsTo("/api/v1/cyber/info")[0].JsonBody();
  // The body has exactly these three members. jsoncpp lists object members sorted by name.
  EXPECT_EQ(body.getMemberNames(),
            (std::vector<std::string>{"guid", "machine_guid", "net_bar_id"}));

  // A key the service does not know is marked invalid, and the sign-in then stops at once.
  f.sim.WithWorld([](sim::World& w) { w.accounts.cafes.clear(); });
  EXPECT_EQ(f.session.UpdateNetbarInfo(), kResultNetbarInfoError);
  EXPECT_TRUE(f.Logged("查询网吧信息失败：网吧密钥不存在"));
  // The invalid flag is set both in memory and in the cache file, which makes a later cafe sign-in
  // stop with NetbarState.
  EXPECT_FALSE(CCacheData::Get().Netbar()->key_valid);
  EXPECT_FALSE(f.Cache()["Netbar"]["Valid"].asBool());
  f.sim.InjectFault("/api/v1/cyber/info", Fault::Status(500));
  EXPECT_EQ(f.session.UpdateNetbarInfo(), kResultNetbarInfoCallFailed);
  EXPECT_TRUE(f.Logged("查询网吧信息失败：接口调用失败"));

  f.LoadCafe("short");
  // A short key stops the update with the format code.
  EXPECT_EQ(f.session.UpdateNetbarInfo(), kResultNetbarKeyFormat);
  EXPECT_TRUE(f.Logged("查询不到密钥相关信息"));
}

TEST(UserSession, ABeatRefreshesTheBalanceTheClockAndBringsTheNotice) {
  SessionFixture f;
  ASSERT_EQ(f.SignIn(u"cred-10001"), 0);
  f.EditAccount("10001", [](sim::SimAccount& a) {
    a.total_minutes = 42;
    a.no_ex_total_minutes = 40;
    a.stop_pc_time = 1;
    a.is_disable = 1;
    a.notice_title = "提醒";
    a.notice_context = "时长即将用完";
  });
  // A skew of -3000 ends with an offset near +3000, and likewise -500 gives 500 below. The offset
  // therefore has the opposite sign to the skew.
  f.sim.SetServerClockSkew(-3000);
  const BeatOutcome outcome = f.session.Beat(true);
  EXPECT_EQ(outcome.code, 0);
  ASSERT_TRUE(outcome.notice);
  EXPECT_EQ(outcome.notice->source, VANTO_NOTICE_FROM_ACCOUNT);
  // The notice text joins title and content with '|', while the record keeps only the content.
  EXPECT_EQ(outcome.notice->text, u"提醒|时长即将用完");
  const UserRecord record = CUserData::Get().Record();
  EXPECT_EQ(record.total_minutes, 42);
  // stop_pc_time 1 gives time_state 1.
  EXPECT_EQ(record.time_state, 1);
  EXPECT_EQ(record.is_disable, 1);
  EXPECT_EQ(record.notice_text, u"时长即将用完");
  EXPECT_NEAR(net::Session::Get().ClockOffset(), 3000, 5);
  const Json::Value body = f.sim.RequestsTo(kHeartbeatPath)[0].JsonBody();
  EXPECT_EQ(body["user_account"].asString(), f.Account("10001").account);
  EXPECT_TRUE(f.Logged("账号心跳成功：0"));
}

TEST(UserSession, AnswersWithoutAUsableNowLeaveTheClockAlone) {
  SessionFixture f;
  ASSERT_EQ(f.SignIn(u"cred-10001"), 0);
  net::Session::Get().SetClockOffsetForTesting(77);
  f.sim.SetServerClockSkew(-3000);
  // First the answer carries no "now", then a "now" of 0. Both beats succeed and are sent, and the
  // offset stays at 77 each time.
  f.sim.WithWorld([](sim::World& w) { w.accounts.heartbeat_sends_now = false; });
  EXPECT_EQ(f.session.Beat(false).code, 0);
  EXPECT_EQ(net::Session::Get().ClockOffset(), 77);
  f.sim.WithWorld([](sim::World& w) {
    w.accounts.heartbeat_sends_now = true;
    w.accounts.heartbeat_now = 0;
  });
  EXPECT_EQ(f.session.Beat(false).code, 0);
  EXPECT_EQ(net::Session::Get().ClockOffset(), 77);
  EXPECT_EQ(f.sim.RequestsTo(kHeartbeatPath).size(), 2u);
}

TEST(UserSession, FailedBeatsKeepTheRecordAndNameTheFailure) {
  SessionFixture f;
  ASSERT_EQ(f.SignIn(u"cred-10001"), 0);
  const UserRecord before = CUserData::Get().Record();
  f.EditAccount("10001", [](sim::SimAccount& a) { a.total_minutes = 1; });

  // The service ended the session; its "now" still sets the clock.
  f.sim.WithWorld([&](sim::World& w) { w.accounts.sessions[before.token].expired = true; });
  f.sim.SetServerClockSkew(-500);
  BeatOutcome outcome = f.session.Beat(false);
  EXPECT_EQ(outcome.code, kResultLoginInvalid);
  EXPECT_FALSE(outcome.notice);
  EXPECT_NEAR(net::Session::Get().ClockOffset(), 500, 5);
  EXPECT_EQ(CUserData::Get().Record().total_minutes, before.total_minutes);
  EXPECT_TRUE(f.Logged("账号心跳失败：" + std::to_string(kResultLoginInvalid)));
  // A 503 on the heartbeat path gives ReportFailed, which differs from the LoginInvalid of an
  // ended session.
  f.sim.InjectFault(kHeartbeatPath, Fault::Status(503));
  EXPECT_EQ(f.session.Beat(false).code, kResultReportFailed);
  f.sim.ClearFaults();

  // The cafe part, with the account part succeeding (a fresh session).
  ASSERT_EQ(f.SignIn(u"cred-10001"), 0);
  f.LoadCafe(sim::kExpiredCafeKey);
  // An expired cafe key gives NetbarState, marks the record expired and logs the single-beat
  // failure.
  EXPECT_EQ(f.session.Beat(true).code, kResultNetbarState);
  EXPECT_TRUE(CCacheData::Get().Netbar()->expired);
  EXPECT_TRUE(f.Logged("网吧心跳失败：网吧已过期(单次)"));
  f.LoadCafe("NB20249999Z");  // unknown to the service
  // A key unknown to the service gives NetbarAuthFailed.
  EXPECT_EQ(f.session.Beat(false).code, kResultNetbarAuthFailed);
  f.sim.InjectFault(kMonthHeartPath, Fault::CloseConnection());
  EXPECT_EQ(f.session.Beat(true).code, kResultReportFailed);
  EXPECT_TRUE(f.Logged("网吧心跳失败：接口调用失败(单次)"));
  f.sim.ClearFaults();

  // A cafe beat with its notice, nobody signed in: no account part at all.
  f.session.AccountLogout();
  f.LoadCafe(sim::kCafeKey);
  f.sim.WithWorld(
      [](sim::World& w) { w.accounts.FindCafe(sim::kCafeKey)->notice_context = "欢迎光临"; });
  const std::size_t beats = f.sim.RequestCount(kHeartbeatPath);
  outcome = f.session.Beat(false);
  EXPECT_EQ(outcome.code, 0);
  ASSERT_TRUE(outcome.notice);
  EXPECT_EQ(outcome.notice->source, VANTO_NOTICE_FROM_NETBAR);
  EXPECT_EQ(outcome.notice->text, u"欢迎光临");
  // With nobody signed in, no account heartbeat is sent, yet the cafe beat still goes out
  // (operate_type 3) and brings the cafe's notice.
  EXPECT_EQ(f.sim.RequestCount(kHeartbeatPath), beats);
  EXPECT_EQ(f.sim.RequestsTo(kMonthHeartPath).back().JsonBody()["operate_type"].asInt(), 3);
}

// Counts the loop's callbacks.
struct BeatCounter {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> codes;
  // Appends under the mutex and wakes waiters, since the loop calls it from its own thread.
  static void Callback(const void* context, int code, const void*) {
    auto* self = static_cast<BeatCounter*>(const_cast<void*>(context));
    std::lock_guard<std::mutex> lock(self->mutex);
    self->codes.push_back(code);
    self->changed.notify_all();
  }
  bool Await(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    // Waits up to ten seconds for |n| callbacks and returns false on timeout.
    return changed.wait_for(lock, 10s, [&] { return codes.size() >= n; });
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return codes.size();
  }
};

TEST(UserSession, TheLoopBeatsEachPeriodUntilTheStopSignal) {
  SessionFixture f;
  ASSERT_EQ(f.SignIn(u"cred-10001"), 0);
  // A session with a 20 ms beat period, so three beats arrive quickly.
  UserSession quick(20ms);
  quick.SignalStop();  // an old signal: cleared by a loop asked for afterwards
  BeatCounter counter;
  // StopCount is read after the old signal, so the loop reacts only to a signal newer than this
  // count.
  std::thread loop([&, count = quick.StopCount()] {
    quick.RunBeatLoop(&counter, &BeatCounter::Callback, count);
  });
  ASSERT_TRUE(counter.Await(3));
  quick.SignalStop();
  loop.join();
  const std::size_t after_stop = counter.Count();
  std::this_thread::sleep_for(100ms);
  // No callback arrives in the 100 ms after the join, so the stop ended the beats.
  EXPECT_EQ(counter.Count(), after_stop);
  EXPECT_TRUE(f.Logged("用户心跳结束"));
  std::lock_guard<std::mutex> lock(counter.mutex);
  for (int code : counter.codes) EXPECT_EQ(code, 0);
}

TEST(UserSession, AStopGivenBeforeTheLoopRunsEndsItAtOnce) {
  SessionFixture f;
  UserSession slow(60s);
  // The count is read before the signal, so the signal counts as newer and the loop returns
  // without beating.
  const std::uint64_t asked_at = slow.StopCount();
  slow.SignalStop();  // the shut-down comes while the loop still waits for a worker
  BeatCounter counter;
  const auto started = std::chrono::steady_clock::now();
  slow.RunBeatLoop(&counter, &BeatCounter::Callback, asked_at);
  // With a 60 s period, finishing within 10 s shows the loop did not wait out a period.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(counter.Count(), 0u);
  EXPECT_EQ(f.sim.RequestCount(kHeartbeatPath), 0u);
}

TEST(UserSession, PhoneCodesSignInAndBinding) {
  SessionFixture f;
  const std::string phone = "13800000001";
  // The ticket and random string travel as query parameters, with type pc_phone_login.
  ASSERT_EQ(f.session.GetPhoneCode(Utf8ToUtf16(phone), u"tick", u"rand").code, 0);
  const auto send = f.sim.RequestsTo("/api/v1/vt_login/gw/login_send")[0];
  EXPECT_EQ(send.Query("type"), "pc_phone_login");
  EXPECT_EQ(send.Query("ticket"), "tick");
  EXPECT_EQ(send.Query("randstr"), "rand");
  EXPECT_TRUE(send.HasQuery("channel_number"));
  // The simulator's generated code has six characters. It is replaced below by a known text.
  EXPECT_EQ(f.sim.WithWorld([&](sim::World& w) { return w.accounts.phone_codes[phone].size(); }),
            6u);
  // A code that cannot turn up in a log line by chance (as digits could, in a thread id).
  const std::string code = "K9-login-code";
  f.sim.WithWorld([&](sim::World& w) { w.accounts.phone_codes[phone] = code; });

  // A wrong code: the service's message comes back.
  TextResult wrong = f.session.PhoneLogin(Utf8ToUtf16(phone), u"000000");
  // A wrong code returns the service's own message as the result text.
  EXPECT_EQ(wrong.code, kResultPhoneLoginFailed);
  EXPECT_EQ(wrong.text, u"验证码错误");
  const TextResult login = f.session.PhoneLogin(Utf8ToUtf16(phone), Utf8ToUtf16(code));
  ASSERT_EQ(login.code, 0);
  // A successful phone login returns a credential, which then serves for the account sign-in.
  EXPECT_EQ(login.text, u"cred-10001");
  ASSERT_EQ(f.SignIn(login.text), 0);

  // Binding another phone to the signed-in account.
  const std::string other = "13900000009";
  ASSERT_EQ(f.session.GetBindPhoneCode(Utf8ToUtf16(other)).code, 0);
  // A binding code request uses type bind_phone on the same send path.
  EXPECT_EQ(f.sim.RequestsTo("/api/v1/vt_login/gw/login_send").back().Query("type"), "bind_phone");
  const std::string bind_code = "K9-bind-code";
  f.sim.WithWorld([&](sim::World& w) { w.accounts.phone_codes[other] = bind_code; });
  const TextResult bound = f.session.PhoneBind(Utf8ToUtf16(other), Utf8ToUtf16(bind_code));
  ASSERT_EQ(bound.code, 0);
  EXPECT_EQ(bound.text, u"cred-10001");
  // The simulated account now carries the newly bound phone.
  EXPECT_EQ(f.Account("10001").phone, other);
  const Json::Value body = f.sim.RequestsTo("/api/v1/client/bind_phone")[0].JsonBody();
  EXPECT_EQ(body["send_type"].asString(), "bind_phone");

  // Codes and credentials stay out of the log.
  EXPECT_TRUE(f.Logged("执行手机登录失败：验证码错误"));
  EXPECT_FALSE(f.Logged(code));
  EXPECT_FALSE(f.Logged(bind_code));
  EXPECT_FALSE(f.Logged("cred-10001"));
}

TEST(UserSession, PhoneInputChecksSendNothing) {
  SessionFixture f;
  const struct {
    std::function<TextResult()> run;
    int code;
    const char* log;
  } cases[] = {
      {[&] { return f.session.GetPhoneCode(u"", u"t", u"r"); }, kResultPhoneCodeFailed,
       "获取手机验证码失败：手机号为空"},
      {[&] { return f.session.PhoneLogin(u"", u"1"); }, kResultPhoneLoginFailed,
       "执行手机登录失败：手机号为空"},
      {[&] { return f.session.PhoneLogin(u"1", u""); }, kResultPhoneLoginFailed,
       "执行手机登录失败：验证码为空"},
      {[&] { return f.session.GetBindPhoneCode(u""); }, kResultPhoneBindFailed,
       "执行手机绑定失败：手机号为空"},
      {[&] { return f.session.PhoneBind(u"1", u""); }, kResultPhoneBindFailed,
       "执行手机绑定失败：验证码为空"},
      {[&] { return f.session.RealNameAuthentication(u"", u"1"); }, kResultRealNameFailed,
       "执行实名认证失败：姓名为空"},
      {[&] { return f.session.RealNameAuthentication(u"张三", u""); }, kResultRealNameFailed,
       "执行实名认证失败：身份证号为空"},
  };
  // Each empty input fails with its own code and log line before anything is sent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    EXPECT_EQ(c.run().code, c.code);
    EXPECT_TRUE(f.Logged(c.log));
  }
  // None of the four endpoints received a request.
  for (const char* path : {"/api/v1/vt_login/gw/login_send", "/api/v1/vt_login/gw/login_phone",
                           "/api/v1/client/bind_phone", "/api/v1/client/check_name"}) {
    EXPECT_EQ(f.sim.RequestCount(path), 0u) << path;
  }
  // The failed code requests are reported (in either order: each is queued on its own).
  const auto reports = f.Reports("sendmsg_fail", 2);
  ASSERT_EQ(reports.size(), 2u);
  // A set makes the check independent of order. Only the two code requests produce sendmsg_fail
  // reports, keyed by source and code.
  std::set<std::string> sources;
  for (const Json::Value& report : reports) {
    const Json::Value context = SessionFixture::Context(report);
    sources.insert(context["source"].asString() + ":" + context["errorcode"].asString());
  }
  EXPECT_EQ(sources,
            (std::set<std::string>{"pc_phone_login:" + std::to_string(kResultPhoneCodeFailed),
                                   "bind_phone:" + std::to_string(kResultPhoneBindFailed)}));
}

TEST(UserSession, RealNameTimeStateAndTokenRefresh) {
  SessionFixture f;
  ASSERT_EQ(f.SignIn(u"cred-10001"), 0);
  // Before any authentication, the query fails.
  EXPECT_EQ(f.session.QueryRealNameAuthentication(), kResultRealNameFailed);
  const std::string card = "110101199001011234";
  const TextResult bad = f.session.RealNameAuthentication(u"张三", u"123");
  EXPECT_EQ(bad.code, kResultRealNameFailed);
  // A malformed card number returns the service's message.
  EXPECT_EQ(bad.text, u"身份证号格式错误");
  ASSERT_EQ(f.session.RealNameAuthentication(u"张三", Utf8ToUtf16(card)).code, 0);
  EXPECT_EQ(f.session.QueryRealNameAuthentication(), 0);
  const Json::Value body = f.sim.RequestsTo("/api/v1/client/check_name", "POST").back().JsonBody();
  EXPECT_EQ(body["card_num"].asString(), card);
  // The member name is checked as sent, nertbar_id, for presence only.
  EXPECT_TRUE(body.isMember("nertbar_id"));
  // The card number never appears in the log.
  EXPECT_FALSE(f.Logged(card));

  EXPECT_EQ(f.session.RefreshToken(), 0);
  EXPECT_EQ(f.session.ChangeUserTime(1), 0);
  const Json::Value change = f.sim.RequestsTo("/api/v1/user/client/vip_time")[0].JsonBody();
  // status carries the value passed to ChangeUserTime, along with the signed-in user's id.
  EXPECT_EQ(change["status"].asInt(), 1);
  EXPECT_EQ(change["user_id"].asString(), "10001");
  EXPECT_TRUE(f.Logged("变换用户时长状态: 1"));

  f.session.AccountLogout();
  // After sign-out, token refresh fails and logs its failure.
  EXPECT_EQ(f.session.RefreshToken(), kResultRefreshTokenFailed);
  EXPECT_TRUE(f.Logged("刷新Token失败"));
  f.sim.InjectFault("/api/v1/user/client/vip_time", Fault::Status(500));
  // A 500 on vip_time gives ChangeUserTimeFailed.
  EXPECT_EQ(f.session.ChangeUserTime(0), kResultChangeUserTimeFailed);
  EXPECT_TRUE(f.Logged("更改用户状态失败"));
}

}  // namespace
}  // namespace vanto
