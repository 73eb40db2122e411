// Sign-in, the session, the heartbeat and the reports through the real library against
// the service simulator: the user record and its kept session across a restart, the
// refusals with their codes, events and reports, the edition and cafe-key checks that
// answer at once, the heartbeat's end at Vanto_UnInit and its clock, and the bodies of
// the three report requests.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/crypto.h"
#include "e2e/kernel_harness.h"
#include "sim/simulator.h"
#include "vanto_secrets.h"

namespace vanto::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sim::Fault;

constexpr char kLoginPath[] = "/api/v1/vt_login/pc/login";
constexpr char kSensorsPath[] = "/api/v1/data";

// The parse result is discarded, so a caller cannot tell malformed text from a real value by a
// flag; callers check the returned value's type instead, as the report test does with isObject.
Json::Value ParseText(const std::string& text) {
  Json::Value value;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  return value;
}

// Missing parent directories are created first so paths such as config/... work in a fresh base
// directory; an existing file is truncated, not appended to.
void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// One callback's code and what its data pointer held. The object outlives a late call
// on a timeout, as it is leaked then.
struct Capture {
  // Guards every field below; the callback may run on a library worker thread while the test
  // thread reads.
  std::mutex mutex;
  std::condition_variable done;
  // Counts every invocation, so a test can prove that no callback came (the heartbeat test expects
  // 0) or that each refused request called back once (the before-init test expects 2).
  int calls = 0;
  // Stays -1 until the first call; each later call overwrites it, so it always holds the latest
  // code.
  int code = -1;
  // Starts true and is rewritten on each call from that call's data pointer.
  bool null_data = true;
  std::u16string text;  // the data as text, for the requests that hand one over
  // The id of the thread that ran the latest call; tests compare it with their own id to tell an
  // answer given at once on the caller's thread from one delivered by a worker.
  std::thread::id thread;
  // Only while this is true is a non-null data pointer read as NUL-terminated UTF-16 text.
  bool data_is_text = true;

  // The context handed to the request comes back here as a const pointer, so it is cast back to
  // the mutable Capture that Run passed in.
  static void Callback(const void* context, int code, const void* data) {
    auto* self = static_cast<Capture*>(const_cast<void*>(context));
    std::lock_guard<std::mutex> lock(self->mutex);
    ++self->calls;
    self->code = code;
    self->null_data = data == nullptr;
    // The text is copied under the lock, so once Await sees calls > 0 the copy is complete.
    if (data != nullptr && self->data_is_text) self->text = static_cast<const char16_t*>(data);
    self->thread = std::this_thread::get_id();
    // notify_all under the lock wakes Await; because its predicate is checked before waiting, a
    // callback that already ran inside the start function is not missed.
    self->done.notify_all();
  }
  bool Await() {
    std::unique_lock<std::mutex> lock(mutex);
    // Returns false only after 10 s without any call; the test then fails, but the object stays
    // allocated for a late call.
    return done.wait_for(lock, 10s, [&] { return calls > 0; });
  }
};

// Events as the UI's receiver gets them.
struct Events {
  std::mutex mutex;
  std::vector<int> ids;
  // The third parameter of the receiver is ignored; only event ids are kept, in arrival order.
  static void Receive(void* self, int event, int) {
    auto* events = static_cast<Events*>(self);
    std::lock_guard<std::mutex> lock(events->mutex);
    events->ids.push_back(event);
  }
  std::vector<int> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    // Hands back everything received since the previous Take and leaves the list empty, so each
    // assertion sees only the events of the step just before it.
    return std::exchange(ids, {});
  }
};

// A kernel whose hosts all point at the simulator, started after |prepare| wrote its
// files into the fresh base directory.
struct SessionScenario {
  KernelHarness kernel;
  // Refers to the Service's simulator, which must outlive the scenario and any second scenario
  // built on it.
  sim::Simulator& sim;
  // Leaked: the kernel may still deliver an event after the scenario ends.
  Events& events = *new Events;

  // Order matters: the default files are written, then |prepare| may add or overwrite files, and
  // only then does Init read them.
  explicit SessionScenario(sim::Simulator& simulator,
                           const std::function<void(const std::string& base)>& prepare = {})
      : sim(simulator) {
    // The enciphered start-up config points the CA bundle at sim-ca.pem, so the library accepts
    // the simulator's certificate.
    WriteFile(kernel.base() + "opensdk.txt",
              Encipher(R"({"other_config":{"CA_BUNDLE_FILE":"sim-ca.pem"}})", secrets::kConfigKey));
    WriteFile(kernel.base() + "sim-ca.pem", sim.CaCertificatePem());
    // The URL overrides send every host to the simulator; like the start-up config, they are
    // enciphered with the config key.
    WriteFile(kernel.base() + "config/vantourl.json",
              Encipher(sim.UrlOverridesJson(), secrets::kConfigKey));
    if (prepare) prepare(kernel.base());
    kernel.Init();
    // Registration comes after Init, so only events raised after it reach |events|.
    Bind<decltype(Vanto_RegisterMsg)>("Vanto_RegisterMsg")(5, &events, &Events::Receive);
  }
  // Looks up an exported function by name in the harness's loaded library, typed from the
  // declaration through decltype.
  template <typename Fn>
  Fn* Bind(const char* name) const {
    return kernel.Bind<Fn>(name);
  }

  // Runs one request; the capture is leaked if the callback never comes.
  template <typename Start>
  Capture& Run(Start start, bool expect_queued = true) {
    // Allocated on the heap so that it can outlive this call if the callback is late.
    auto* capture = new Capture;
    // |expect_queued| is false for requests that are refused at once: the start function returns
    // false, yet the callback still runs with a code.
    EXPECT_EQ(start(capture, &Capture::Callback), expect_queued);
    EXPECT_TRUE(capture->Await());
    return *capture;
  }
  // Returns the callback's code, 0 on success; the default login type "phone" is what the failure
  // reports are expected to carry.
  int SignIn(const char16_t* credential, const char16_t* type = u"phone") {
    auto f = Bind<decltype(Vanto_UserLoginFromToken)>("Vanto_UserLoginFromToken");
    Capture& c = Run([&](void* ctx, AsyncCallback cb) { return f(ctx, credential, type, cb); });
    const int code = c.code;
    delete &c;
    return code;
  }
  // Signs in from the kept session alone; the login request's body then carries the kept token.
  int AutoSignIn() {
    auto f = Bind<decltype(Vanto_UserAutoLogin)>("Vanto_UserAutoLogin");
    Capture& c = Run([&](void* ctx, AsyncCallback cb) { return f(ctx, cb); });
    const int code = c.code;
    delete &c;
    return code;
  }
  // Returns nullopt when the library reports no signed-in user; otherwise the structure filled in
  // a heap buffer is copied out.
  std::optional<VantoUserData> UserData() {
    auto data = std::make_unique<VantoUserData>();
    if (!Bind<decltype(Vanto_GetUserData)>("Vanto_GetUserData")(data.get())) return std::nullopt;
    return *data;
  }
  // The analytics reports of |type|, waiting for |count|.
  std::vector<Json::Value> Reports(const std::string& type, std::size_t count) {
    std::vector<Json::Value> found;
    for (int attempt = 0; attempt < 250; ++attempt) {
      // Each attempt rebuilds the list from the simulator's full record, so a report is never
      // counted twice.
      found.clear();
      sim.WithWorld([&](sim::World& w) {
        for (const sim::SimReport& r : w.accounts.reports) {
          // Both the path and the report's "type" member must match; other posts to the same path
          // are skipped.
          if (r.path == kSensorsPath && r.json["type"].asString() == type) found.push_back(r.json);
        }
      });
      if (found.size() >= count) break;
      std::this_thread::sleep_for(20ms);
    }
    return found;
  }
  static Json::Value Context(const Json::Value& report) {
    // The "context" member is itself JSON text carried as a string, so it is parsed a second time.
    return ParseText(report["context"].asString());
  }
};

sim::SimulatorOptions Options(const std::string& ca_file) {
  sim::SimulatorOptions options;
  options.ca_file = ca_file;
  // A fixed seed, so every run starts from the same seeded simulator.
  options.seed = 3;
  return options;
}

struct Service {
  // Declared before |sim| so the directory exists when the simulator's CA path is built and
  // outlives the simulator.
  TempDir dir;
  sim::Simulator sim{Options(dir.path() + "ca.pem")};
  Service() {
    // A failed start does not abort the test; the simulator's error text is attached to the
    // failure.
    EXPECT_TRUE(sim.Start()) << sim.error();
    // Later tests rely on this salt; the clock test clears it before its own signed sign-ins.
    sim.WithWorld([](sim::World& w) { w.accounts.sign_in_salt = secrets::kSignInSalt; });
  }
};

TEST(SessionE2E, ASignInFillsTheUserDataAndSurvivesARestart) {
  Service service;
  service.sim.WithWorld([](sim::World& w) {
    // 1500 characters, more than the user record can hold, to show the cut made when it is filled.
    w.accounts.FindByUserId("10001")->head_image_url = std::string(1500, 'h');
  });
  std::string first_base;
  std::string token;
  {
    SessionScenario s(service.sim);
    EXPECT_FALSE(s.UserData());
    ASSERT_EQ(s.SignIn(u"cred-10001"), 0);
    EXPECT_EQ(s.events.Take(), std::vector<int>{VANTO_EVENT_USER_SIGNED_IN});
    const std::optional<VantoUserData> data = s.UserData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->kind, 1);
    EXPECT_EQ(std::u16string(data->userId), u"10001");
    EXPECT_EQ(std::u16string(data->nickName), u"星际玩家");
    EXPECT_EQ(std::u16string(data->userAccount), u"player10001");
    // The 1500-character URL arrives as its first 1023 characters, with the terminator at index
    // 1023.
    EXPECT_EQ(std::u16string(data->headImageUrl), std::u16string(1023, u'h'));
    EXPECT_EQ(data->headImageUrl[1023], 0);
    EXPECT_EQ(data->timeState, 2);
    EXPECT_EQ(data->reserved1, 0);
    EXPECT_EQ(data->boundToMessenger, 1);
    // Each UTF-16 unit is narrowed to one char; the token is then searched for in the log and
    // compared with the login body's "token" member.
    token.assign(data->token, data->token + std::char_traits<char16_t>::length(data->token));
    EXPECT_FALSE(token.empty());
    // Neither the credential nor the session reached the log.
    const std::string log = s.kernel.ReadLog();
    EXPECT_NE(log.find("账号登录成功"), std::string::npos);
    EXPECT_EQ(log.find("cred-10001"), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos);
    first_base = s.kernel.base();
    // The next start: another process with the files of this one.
    SessionScenario next(service.sim, [&](const std::string& base) {
      fs::copy_file(first_base + "config/cache.json", base + "config/cache.json");
    });
    // The kept session alone does not restore the user; only the automatic sign-in does.
    EXPECT_FALSE(next.UserData());
    ASSERT_EQ(next.AutoSignIn(), 0);
    // The last login request of the second start carried the token the first start received.
    EXPECT_EQ(service.sim.RequestsTo(kLoginPath).back().JsonBody()["token"].asString(), token);
    const std::optional<VantoUserData> again = next.UserData();
    ASSERT_TRUE(again);
    EXPECT_EQ(std::u16string(again->userId), u"10001");
    EXPECT_EQ(next.events.Take(), std::vector<int>{VANTO_EVENT_USER_SIGNED_IN});
  }
}

TEST(SessionE2E, RefusedAndFailedSignInsReportTheirCodesEventsAndBodies) {
  Service service;
  SessionScenario s(service.sim);
  // Each outcome is reported on its own; waiting for each keeps them in order here.
  std::size_t reported = 0;
  // Each call expects one more login_process report than the call before and returns the context
  // of the newest; with none found it returns a null value, so the checks that follow fail instead
  // of crashing.
  auto next_report = [&] {
    const auto reports = s.Reports("login_process", ++reported);
    EXPECT_EQ(reports.size(), reported);
    return reports.empty() ? Json::Value() : SessionScenario::Context(reports.back());
  };
  // The fields every failed sign-in reports; the exact member count of 8 also fails on any extra
  // member.
  auto expect_failure = [&](int code) {
    const Json::Value context = next_report();
    EXPECT_EQ(context["status"].asString(), "login_fail");
    EXPECT_EQ(context["result"].asString(), "接口调用失败");
    EXPECT_EQ(context["errorcode"].asString(), std::to_string(code));
    EXPECT_EQ(context["logintype"].asString(), "phone");  // the automatic one keeps it
    EXPECT_EQ(context["account"].asString(), "");
    EXPECT_EQ(context.size(), 8u);
  };
  ASSERT_EQ(s.SignIn(u"cred-10001"), 0);
  const Json::Value success = next_report();
  EXPECT_EQ(success["status"].asString(), "login_success");
  EXPECT_EQ(success["errorcode"].asString(), "0");
  EXPECT_EQ(success["result"].asString(), "");
  // Drops the sign-in event, so the steps below see only their own events.
  s.events.Take();
  // Kept to show that none of the failures below replaces the signed-in user.
  const std::u16string kept(s.UserData()->token);

  // A refused token sign-in: its code, no event (it was not the automatic one).
  EXPECT_EQ(s.SignIn(u"cred-10003"), 0x1001F);  // sim::kRefusedCredential
  EXPECT_TRUE(s.events.Take().empty());
  expect_failure(0x1001F);

  // The kept session ended at the service: the automatic sign-in is refused.
  service.sim.WithWorld([&](sim::World& w) {
    // Marks every session the simulator holds as expired, the kept one included.
    for (auto& [token, session] : w.accounts.sessions) session.expired = true;
  });
  EXPECT_EQ(s.AutoSignIn(), 0x1001F);
  // Unlike the refused token sign-in above, the refused automatic one raises an event.
  EXPECT_EQ(s.events.Take(), std::vector<int>{VANTO_EVENT_LOGIN_EXPIRED});
  expect_failure(0x1001F);
  // The service cannot be reached.
  service.sim.InjectFault(kLoginPath, Fault::CloseConnection());
  EXPECT_EQ(s.AutoSignIn(), 0x10015);
  EXPECT_EQ(s.events.Take(), std::vector<int>{VANTO_EVENT_LOGIN_FAILED});
  expect_failure(0x10015);
  service.sim.ClearFaults();

  // The signed-in user stays as it was.
  EXPECT_EQ(std::u16string(s.UserData()->token), kept);
  const std::string log = s.kernel.ReadLog();
  // One log line for each of the three failures, in the library's own wording.
  EXPECT_NE(log.find("账号登录失效：账号已冻结"), std::string::npos);
  EXPECT_NE(log.find("账号登录失效：登录已失效"), std::string::npos);
  EXPECT_NE(log.find("账号登录失败：接口调用失败"), std::string::npos);
}

TEST(SessionE2E, ATenCharacterCafeKeyFailsAtOnceWithoutARequest) {
  Service service;
  SessionScenario s(service.sim, [](const std::string& base) {
    // The cached cafe record's Id is ten characters long and is enciphered like the other config
    // files.
    WriteFile(base + "config/cache.json",
              Encipher(R"({"Netbar":{"Id":"NB2024000A","Name":"星际网咖"}})", secrets::kConfigKey));
  });
  auto info = std::make_unique<VantoNetbarInfo>();
  // The cafe record is readable from the cache at once, without any sign-in.
  ASSERT_TRUE(s.Bind<decltype(Vanto_GetUserNetbarInfo)>("Vanto_GetUserNetbarInfo")(info.get()));
  EXPECT_EQ(std::u16string(info->netbarId), u"NB2024000A");
  EXPECT_EQ(std::u16string(info->name), u"星际网咖");

  auto login = s.Bind<decltype(Vanto_UserLoginFromNetbar)>("Vanto_UserLoginFromNetbar");
  // The start function returns false and the callback runs before it returns, on this thread.
  Capture& c = s.Run([&](void* ctx, AsyncCallback cb) { return login(ctx, cb); }, false);
  EXPECT_EQ(c.code, 0x1001A);
  EXPECT_EQ(c.thread, std::this_thread::get_id());
  // No cafe request went out for the refused sign-in.
  EXPECT_EQ(service.sim.RequestCount("/api/v1/cyber/month_heart"), 0u);
  // Every request carries the cafe key.
  service.sim.WaitForRequests(1, 5s, "/api/v1/game/time");
  // Even with the sign-in refused, the start-up time query carries the cached key in its netbar_id
  // header.
  EXPECT_EQ(service.sim.RequestsTo("/api/v1/game/time")[0].Header("netbar_id"), "NB2024000A");
  delete &c;
}

TEST(SessionE2E, AMonthlyCafeClientsAutoSignInAnswersAtOnce) {
  Service service;
  SessionScenario s(service.sim, [](const std::string& base) {
    // Written as plain JSON, unlike the enciphered files of the other scenarios.
    WriteFile(base + "config/client.json", R"({"Install":{"Type":2,"AdditionField":1}})");
  });
  auto login = s.Bind<decltype(Vanto_UserAutoLogin)>("Vanto_UserAutoLogin");
  Capture& c = s.Run([&](void* ctx, AsyncCallback cb) { return login(ctx, cb); }, false);
  EXPECT_EQ(c.code, 0x10013);
  EXPECT_EQ(c.thread, std::this_thread::get_id());
  delete &c;
  auto logout = s.Bind<decltype(Vanto_UserLogoutFromAccount)>("Vanto_UserLogoutFromAccount");
  Capture& out = s.Run([&](void* ctx, AsyncCallback cb) { return logout(ctx, cb); }, false);
  // The sign-out is refused at once as well, with its own code.
  EXPECT_EQ(out.code, 0x10014);
  delete &out;
  // Neither refusal sent anything to the login path.
  EXPECT_EQ(service.sim.RequestCount(kLoginPath), 0u);
}

TEST(SessionE2E, SigningOutClearsTheUserAndTheKeptSession) {
  Service service;
  SessionScenario s(service.sim);
  ASSERT_EQ(s.SignIn(u"cred-10001"), 0);
  s.events.Take();
  auto logout = s.Bind<decltype(Vanto_UserLogout)>("Vanto_UserLogout");
  // Queued like a normal request, yet its callback runs on the caller's thread before the start
  // function returns.
  Capture& c = s.Run([&](void* ctx, AsyncCallback cb) { return logout(ctx, cb); });
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(c.thread, std::this_thread::get_id());  // runs on the caller's thread
  delete &c;
  EXPECT_EQ(s.events.Take(), std::vector<int>{VANTO_EVENT_USER_SIGNED_OUT});
  EXPECT_FALSE(s.UserData());
  // With the kept session gone, the automatic sign-in answers 0x1001E without a request: only the
  // first sign-in reached the login path.
  EXPECT_EQ(s.AutoSignIn(), 0x1001E);  // nothing kept
  EXPECT_EQ(service.sim.RequestCount(kLoginPath), 1u);
}

// The user's own games arrive with the sign-in and again from the follow-up download,
// lead the home list, and leave with the user.
TEST(SessionE2E, TheUsersGamesFollowTheSignInAndLeaveWithTheSignOut) {
  Service service;
  std::vector<std::uint32_t> own;
  // The account's own game ids, read from the simulator before any kernel starts.
  service.sim.WithWorld([&](sim::World& w) { own = w.accounts.FindByUserId("10001")->my_games; });
  ASSERT_FALSE(own.empty());
  SessionScenario s(service.sim);
  auto my_default = s.Bind<decltype(Vanto_GetGameListFromMyDefault)>("Vanto_GetGameListFromMyDefault");
  // The usual two-call pattern: a null buffer asks for the count, a second call fills a buffer of
  // that size.
  auto listed = [&] {
    unsigned count = 0;
    my_default(nullptr, &count);
    std::vector<GameData> items(count);
    if (count > 0) my_default(items.data(), &count);
    std::vector<std::uint32_t> ids;
    for (unsigned i = 0; i < count; ++i) ids.push_back(items[i].id);
    return ids;
  };
  // Nothing is listed before a user signs in.
  EXPECT_TRUE(listed().empty());
  ASSERT_EQ(s.SignIn(u"cred-10001"), 0);
  EXPECT_EQ(listed(), own);
  // Waits for the follow-up download that comes after the sign-in.
  ASSERT_TRUE(service.sim.WaitForRequests(1, 5s, "/api/v1/user/client/game/my"));
  // The follow-up download answers the same list: storing it changes nothing.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(listed(), own);

  auto logout = s.Bind<decltype(Vanto_UserLogoutFromAccount)>("Vanto_UserLogoutFromAccount");
  // Deleted in place: Run has returned only after the callback came, so the capture is no longer
  // needed.
  delete &s.Run([&](void* ctx, AsyncCallback cb) { return logout(ctx, cb); });
  EXPECT_TRUE(listed().empty());
}

TEST(SessionE2E, PhoneSignInHandsOverALoginToken) {
  Service service;
  SessionScenario s(service.sim);
  auto send = s.Bind<decltype(Vanto_GetPhoneCode)>("Vanto_GetPhoneCode");
  Capture& sent = s.Run([&](void* ctx, AsyncCallback cb) {
    // The fourth argument is left null; the callback of this request hands over no data.
    return send(ctx, u"13800000002", u"ticket", nullptr, cb);
  });
  EXPECT_EQ(sent.code, 0);
  EXPECT_TRUE(sent.null_data);
  delete &sent;
  const std::string code =
      service.sim.WithWorld([](sim::World& w) { return w.accounts.phone_codes["13800000002"]; });
  // Widened char by char, which is enough for the code's ASCII digits.
  const std::u16string code16(code.begin(), code.end());
  auto phone_login = s.Bind<decltype(Vanto_ExcutePhoneLogin)>("Vanto_ExcutePhoneLogin");
  Capture& wrong = s.Run(
      [&](void* ctx, AsyncCallback cb) { return phone_login(ctx, u"13800000002", u"12", cb); });
  EXPECT_EQ(wrong.code, 0x10039);
  EXPECT_EQ(wrong.text, u"验证码错误");
  delete &wrong;
  Capture& right = s.Run([&](void* ctx, AsyncCallback cb) {
    return phone_login(ctx, u"13800000002", code16.c_str(), cb);
  });
  ASSERT_EQ(right.code, 0);
  // On success the data is a credential that the token sign-in accepts, signing in user 10002.
  EXPECT_EQ(right.text, u"cred-10002");
  EXPECT_EQ(s.SignIn(right.text.c_str()), 0);
  delete &right;
  EXPECT_EQ(std::u16string(s.UserData()->userId), u"10002");
}

TEST(SessionE2E, UnInitEndsTheHeartbeatDuringItsWait) {
  Service service;
  SessionScenario s(service.sim);
  ASSERT_EQ(s.SignIn(u"cred-10001"), 0);
  auto* beats = new Capture;  // leaked: a wrong late beat must not touch freed memory
  ASSERT_TRUE(s.Bind<decltype(Vanto_UserHeartMonitor)>("Vanto_UserHeartMonitor")(
      beats, &Capture::Callback));
  std::this_thread::sleep_for(300ms);  // the loop is waiting for its first beat
  // UnInit comes while the heartbeat loop is still waiting for its first beat.
  s.kernel.UnInit();
  bool ended = false;
  // Polls the log up to 250 times at 20 ms for the heartbeat's end message.
  for (int attempt = 0; attempt < 250 && !ended; ++attempt) {
    ended = s.kernel.ReadLog().find("用户心跳结束") != std::string::npos;
    if (!ended) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(ended);
  std::lock_guard<std::mutex> lock(beats->mutex);
  // The loop ended without ever calling back and without sending a heartbeat request.
  EXPECT_EQ(beats->calls, 0);
  EXPECT_EQ(service.sim.RequestCount("/api/v1/user/client/heartbeat"), 0u);
}

TEST(SessionE2E, AHeartbeatWithoutNowLeavesTheClockOffsetAlone) {
  Service service;
  // The start-up time query fails, so only the heartbeat moves the clock here.
  service.sim.InjectFault("/api/v1/game/time", Fault::Status(500));
  SessionScenario s(service.sim);
  ASSERT_EQ(s.SignIn(u"cred-10001"), 0);
  // The signature's time shows the offset the kernel holds.
  service.sim.WithWorld([](sim::World& w) { w.accounts.sign_in_salt.clear(); });
  // Signs in again and splits the last login body's "account" member into credential, timestamp
  // and signature; the timestamp shows the clock offset the kernel currently applies.
  auto signed_time = [&] {
    EXPECT_EQ(s.SignIn(u"cred-10001"), 0);
    std::string credential, ts, signature;
    EXPECT_TRUE(sim::SplitSignedCredential(
        service.sim.RequestsTo(kLoginPath).back().JsonBody()["account"].asString(), credential, ts,
        signature));
    return std::stoll(ts);
  };
  auto beat = [&] {
    auto f = s.Bind<decltype(Vanto_UserHeartMonitorEx)>("Vanto_UserHeartMonitorEx");
    Capture& c = s.Run([&](void* ctx, AsyncCallback cb) { return f(ctx, cb); });
    const int code = c.code;
    delete &c;
    return code;
  };
  // A heartbeat carrying the server's time moves the offset, so the next signature's time matches
  // the skewed server clock within 5.
  service.sim.SetServerClockSkew(5000);
  ASSERT_EQ(beat(), 0);
  EXPECT_NEAR(signed_time(), service.sim.ServerTime(), 5);

  // With the server's time left out of the heartbeat, the offset stays at the one set by the skew
  // of 5000, so the signature lags the new skew of 9000 by 9000 − 5000 = 4000.
  service.sim.SetServerClockSkew(9000);
  service.sim.WithWorld([](sim::World& w) { w.accounts.heartbeat_sends_now = false; });
  ASSERT_EQ(beat(), 0);
  EXPECT_NEAR(signed_time(), service.sim.ServerTime() - 4000, 5);

  // Once the heartbeat carries the time again, the offset catches up with the skew of 9000.
  service.sim.WithWorld([](sim::World& w) { w.accounts.heartbeat_sends_now = true; });
  ASSERT_EQ(beat(), 0);
  EXPECT_NEAR(signed_time(), service.sim.ServerTime(), 5);
}

TEST(SessionE2E, TheThreeReportRequestsPostExactBodies) {
  Service service;
  SessionScenario s(service.sim);
  auto sensors = s.Bind<decltype(Vanto_ReportSensorsData)>("Vanto_ReportSensorsData");
  auto report = s.Bind<decltype(Vanto_Report)>("Vanto_Report");
  auto report2 = s.Bind<decltype(Vanto_Report2)>("Vanto_Report2");

  // An empty context is left out of the body, which holds only the type.
  Capture& a = s.Run([&](void* ctx, AsyncCallback cb) { return sensors(ctx, u"evt", u"", cb); });
  EXPECT_EQ(a.code, 0);
  EXPECT_TRUE(a.null_data);
  Capture& b =
      s.Run([&](void* ctx, AsyncCallback cb) { return sensors(ctx, nullptr, u"{\"k\":1}", cb); });
  EXPECT_EQ(b.code, 0);
  const auto bodies = service.sim.RequestsTo(kSensorsPath);
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0].body, "{\"type\":\"evt\"}\n");
  EXPECT_EQ(bodies[1].body, "{\"context\":\"{\\\"k\\\":1}\",\"type\":\"\"}\n");

  Capture& c = s.Run([&](void* ctx, AsyncCallback cb) { return report(ctx, u"打开", cb); });
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(c.text, u"打开");  // the data pointer is the type text
  const auto sends = service.sim.RequestsTo("/api/v1/send/data_send");
  ASSERT_EQ(sends.size(), 1u);
  const Json::Value body = sends[0].JsonBody();
  // Exactly the two members, with "info" carrying JSON as a string.
  EXPECT_EQ(body.getMemberNames(), (std::vector<std::string>{"info", "type"}));
  EXPECT_EQ(body["type"].asString(), "打开");
  ASSERT_TRUE(body["info"].isString());
  const Json::Value info = ParseText(body["info"].asString());
  ASSERT_TRUE(info.isObject());
  // No user is signed in in this test, so user_id is empty.
  EXPECT_EQ(info["user_id"].asString(), "");
  EXPECT_TRUE(info["tm"].isIntegral());
  // A null type gives empty text, yet the data pointer itself is not null.
  Capture& d = s.Run([&](void* ctx, AsyncCallback cb) { return report(ctx, nullptr, cb); });
  EXPECT_EQ(d.text, u"");
  EXPECT_FALSE(d.null_data);
  EXPECT_EQ(service.sim.RequestsTo("/api/v1/send/data_send")[1].JsonBody()["type"].asString(), "");

  Capture& e = s.Run([&](void* ctx, AsyncCallback cb) { return report2(ctx, cb); });
  EXPECT_EQ(e.code, 0);
  const Json::Value start = service.sim.RequestsTo("/api/v1/send/start")[0].JsonBody();
  EXPECT_EQ(start["com_name"].asString(), "");
  EXPECT_EQ(start["uuid"].asString(), "");
  EXPECT_TRUE(start["client_type"].isInt());
  // A status of 500 from the start path is answered with 0x10002.
  service.sim.InjectFault("/api/v1/send/start", Fault::Status(500));
  Capture& f = s.Run([&](void* ctx, AsyncCallback cb) { return report2(ctx, cb); });
  EXPECT_EQ(f.code, 0x10002);
  // Every Run above returned only after its callback came, so all six are freed together.
  for (Capture* capture : {&a, &b, &c, &d, &e, &f}) delete capture;
}

TEST(SessionE2E, RequestsBeforeInitAreRefused) {
  // A harness that is never initialised.
  KernelHarness kernel;
  auto* capture = new Capture;
  // Refused before Init: false is returned, and the callback has already run with 0x10001, its
  // data being the type text passed in.
  EXPECT_FALSE(
      kernel.Bind<decltype(Vanto_Report)>("Vanto_Report")(capture, u"t", &Capture::Callback));
  EXPECT_EQ(capture->code, 0x10001);
  EXPECT_EQ(capture->text, u"t");
  EXPECT_FALSE(kernel.Bind<decltype(Vanto_UserHeartMonitor)>("Vanto_UserHeartMonitor")(
      capture, &Capture::Callback));
  EXPECT_EQ(capture->code, 0x10001);
  // One callback for each of the two refused requests, both into the same capture.
  EXPECT_EQ(capture->calls, 2);
  delete capture;
}

}  // namespace
}  // namespace vanto::testing
