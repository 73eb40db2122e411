// The user session service: signing in (account credential, kept session, internet
// cafe), signing out, the cafe information, the phone and real-name requests, and the
// heartbeat that keeps the session alive.
//
// The jobs return result codes and run on the caller's thread (a pool worker); the
// Queue* operations are the exports' shapes around them. The signed-in user lives in
// the user data centre, the cafe record in the cache data, the request credentials in
// net::Session; no lock is held across a web call.
//
// Other services join a sign-in through the hooks: AddAfterSignIn tasks are queued on
// the pool after every successful account sign-in, AddAfterSignOut functions run at
// sign-out, and the games of the sign-in answer go to the SetSignInGamesHandler.
#ifndef VANTO_KERNEL_USER_SESSION_H_
#define VANTO_KERNEL_USER_SESSION_H_

#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/async_task.h"
#include "common/manual_reset_event.h"
#include "common/singleton.h"
#include "data/cache_data.h"
#include "data/user_data.h"
#include "net/web_api.h"

namespace vanto {

// A job's code with the text the callback hands over (a token, or the service's message).
struct TextResult {
  int code = 0;
  std::u16string text;
};

// What one heartbeat produced.
struct BeatOutcome {
  int code = 0;
  struct Notice {
    int source = 0;  // VANTO_NOTICE_FROM_ACCOUNT or VANTO_NOTICE_FROM_NETBAR
    std::u16string text;
  };
  std::optional<Notice> notice;
};

// How an account sign-in presents itself.
struct AccountLoginRequest {
  enum class Member { kAccount, kToken };
  Member member = Member::kAccount;  // "account": a credential, signed; "token": as kept
  std::u16string value;
  std::string login_type;  // kept with the session and reported
  bool notify = false;     // raise events 5 and 6 on failure
};

class UserSession {
 public:
  static constexpr std::chrono::milliseconds kBeatPeriod{60000};
  // The shortest cafe key.
  static constexpr std::size_t kMinNetbarKeyLength = 11;

  // |beat_period|: the wait before each beat of the heartbeat loop (tests shorten it).
  explicit UserSession(std::chrono::milliseconds beat_period = kBeatPeriod);
  UserSession(const UserSession&) = delete;
  UserSession& operator=(const UserSession&) = delete;

  // ------------------------------------------------------------- Lifecycle

  // Vanto_Init: clears the stop signal.
  void ResetStop();
  // Vanto_UnInit: ends every heartbeat loop at once, also loops queued but not started.
  void SignalStop();

  // ------------------------------------------------------------- Hooks

  // |task| is queued on the pool (without a callback) after each successful account
  // sign-in, once the record, the session credentials and events 1/2 are in place.
  // Tasks are kept by |name|: registering a name again replaces its task, so a second
  // Vanto_Init may register again. Tasks are queued in the order of first registration.
  void AddAfterSignIn(const std::string& name, std::function<void()> task);
  // |function| runs on the signing-out thread once the record was cleared; kept by name
  // as above.
  void AddAfterSignOut(const std::string& name, std::function<void()> function);
  // Receives "data.my_game_info" (an array) of each successful sign-in answer that has
  // one, on the sign-in's worker, before the record is replaced.
  void SetSignInGamesHandler(std::function<void(const Json::Value& my_game_info)> handler);

  // ------------------------------------------------------------- Sign-in jobs

  int AccountLogin(const AccountLoginRequest& request);
  // The kept session's sign-in: "token" with the kept token, events on failure.
  int AutoLogin();
  int NetbarLogin();
  int NetbarLogout();
  // Clears the record, the kept session and the request credentials; raises event 3.
  void AccountLogout();
  int UpdateNetbarInfo();

  TextResult GetPhoneCode(const std::u16string& phone, const std::u16string& ticket,
                          const std::u16string& random_text);
  TextResult PhoneLogin(const std::u16string& phone, const std::u16string& code);
  TextResult GetBindPhoneCode(const std::u16string& phone);
  TextResult PhoneBind(const std::u16string& phone, const std::u16string& code);
  TextResult RealNameAuthentication(const std::u16string& real_name,
                                    const std::u16string& card_number);
  int QueryRealNameAuthentication();

  // ------------------------------------------------------------- Heartbeat jobs

  // One beat; |single| marks the one-off beat in the log.
  BeatOutcome Beat(bool single);
  // The loop: clears the stop signal unless it was given after |stop_count| was read,
  // then beats every period until the signal, calling |callback| after each beat.
  void RunBeatLoop(const void* context, AsyncCallbackFn callback, std::uint64_t stop_count);
  std::uint64_t StopCount() const { return stop_.SetCount(); }
  int RefreshToken();
  int ChangeUserTime(int state);

  // ------------------------------------------------------------- Exports' shapes

  bool QueueLoginFromToken(const void* context, AsyncCallbackFn callback, std::u16string credential,
                           std::u16string login_type);
  bool QueueAutoLogin(const void* context, AsyncCallbackFn callback);
  bool QueueNetbarLogin(const void* context, AsyncCallbackFn callback);
  bool QueueNetbarLogout(const void* context, AsyncCallbackFn callback);
  bool LogoutFromAccount(const void* context, AsyncCallbackFn callback);
  bool Logout(const void* context, AsyncCallbackFn callback);
  bool QueueUpdateNetbarInfo(const void* context, AsyncCallbackFn callback);
  bool QueueHeartMonitor(const void* context, AsyncCallbackFn callback);
  bool QueueSingleBeat(const void* context, AsyncCallbackFn callback);

  static UserSession& Get() { return TSingleton<UserSession>::Instance(); }

 private:
  // Sign-in follow-ups and the result's notifications.
  int FinishAccountLogin(const AccountLoginRequest& request, const Json::Value& root);
  void QueueAfterSignIn();
  // The cafe's month_heart call with |operate_type| (1 sign-in, 2 sign-out, 3 beat).
  net::ApiResult PostMonthHeart(const DataCenter::NetbarRecord& record, int operate_type);
  // The parts of a beat; each returns its code.
  int NetbarBeat(const DataCenter::NetbarRecord& record, bool single,
                 std::optional<BeatOutcome::Notice>& notice);
  int AccountBeat(const DataCenter::UserRecord& record, std::optional<BeatOutcome::Notice>& notice);

  const std::chrono::milliseconds beat_period_;
  ManualResetEvent stop_;

  std::mutex hooks_mutex_;
  using NamedHooks = std::vector<std::pair<std::string, std::function<void()>>>;
  static void PutHook(NamedHooks& hooks, const std::string& name, std::function<void()> hook);
  NamedHooks after_sign_in_;
  NamedHooks after_sign_out_;
  std::function<void(const Json::Value&)> sign_in_games_handler_;
};

// The client fields most requests carry: "guid", "ct", "cn", "af", "cv" (ct and af as
// numbers), read together.
struct ClientFields {
  std::string guid;
  int ct = 0;
  std::string cn;
  int af = 0;
  std::string cv;
  static ClientFields Read();
};

// The body of the account sign-in request.
Json::Value SignInBody(const AccountLoginRequest& request, const ClientFields& client,
                       std::int64_t server_seconds);
// The signed credential: "<credential>_<ts>_<md5(ts + "_" + salt)>".
std::string SignedCredential(const std::string& credential, std::int64_t server_seconds);

}  // namespace vanto

#endif  // VANTO_KERNEL_USER_SESSION_H_
