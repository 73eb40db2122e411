#include "kernel/lifecycle.h"

#include <exception>

#include "common/account_history.h"
#include "common/app_paths.h"
#include "common/client_info.h"
#include "common/version_info.h"
#include "common/debug_log.h"
#include "common/log_settings.h"
#include "common/open_sdk_config.h"
#include "common/result_code_table.h"
#include "common/setting_store.h"
#include "common/thread_pool.h"
#include "data/cache_data.h"
#include "data/last_accel.h"
#include "data/node_cache_data.h"
#include "data/remind_data.h"
#include "data/user_data.h"
#include "kernel/game_service.h"
#include "kernel/entitlements_service.h"
#include "kernel/game_setting_worker.h"
#include "kernel/msg_window.h"
#include "kernel/speed_test_batch.h"
#include "kernel/speed_test_results.h"
#include "kernel/user_session.h"
#include "net/http_transport.h"
#include "net/session.h"
#include "net/web_api.h"

namespace vanto {
namespace {
constexpr const char* kLogSource = "kernel/VantoKernel.cpp";
}  // namespace

void Lifecycle::Attach() { AppPaths::Get().Refresh(); }

void Lifecycle::Detach() { DebugLog::Get().Detach(); }

void Lifecycle::Init(const std::u16string& client_path) {
  // 1. The base directory, as at library load.
  AppPaths::Get().Refresh();
  const std::string base = AppPaths::Get().BaseDirectory();
  net::DeleteFilesMovedAside(base);
  // 2. The endpoint and file-name configuration the following steps read.
  COpenSDKConfig::Get().Load(base);
  const DebugLogSettings log_settings = CurrentDebugLogSettings();
  // 3. The log library, when present.
  DebugLog::Get().Load(base, log_settings.library_file);
  // 4. The client path.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    client_path_ = client_path;
  }
  // 5. Client identity (the version file first, then the installer's files), the signed-in
  // user, the settings and the client cache with the cafe record.
  VersionInfo::Get().Load();
  ClientInfo::Get().Load(client_path);
  DataCenter::CUserData::Get().Load();
  SettingStore::Get().Load();
  DataCenter::CCacheData::Get().Load();
  DataCenter::CLastAccelStore::Get().Load();
  DataCenter::CRemindData::Get().Load();
  // 7. The speed-test history, read on its own thread (a batch ending first is kept).
  CTestSpeedResultData::Get().StartLoading();
  // 8. Remembered accounts, the used and collected nodes, and the region value of the
  // request headers.
  AccountHistory::Get().Load();
  DataCenter::CNodeCacheData::Get().Load();
  net::Session::Get().LoadRegion(base);
  // 9. The log file.
  DebugLog::Get().Open(base, log_settings.log_base_name);
  // 10. The result texts.
  ResultCodeTable::Get().Fill();
  // 11. The worker pool.
  CThreadPool& pool = TSingleton<CTaskExecuter>::Instance().Pool();
  try {
    pool.Start();
  } catch (const std::exception& e) {
    VLOG(kLogSource, kLogError, "启动线程池失败：%s", e.what());
  }
  // 12. TLS: the protocol version and the extra trusted certificates.
  const auto config = COpenSDKConfig::Get().Snapshot();
  net::LoadTlsVersionSetting(base + "config/" + (*config)[ConfigKey::CONFIG_FILE_NAME_CONFIG]);
  std::string ca_bundle = (*config)[ConfigKey::CA_BUNDLE_FILE];
  if (!ca_bundle.empty() && ca_bundle.front() != '/') ca_bundle = base + ca_bundle;
  net::SetCaBundlePath(ca_bundle);
  // 13. The server's clock.
  pool.Commit(0, [] { net::QueryServerTime(); });
  // 16. The message window, unless one exists.
  if (!MsgWindow::Get().QueueTask(pool, (*config)[ConfigKey::WND_CLS_NAME_MSG_WND])) {
    VLOG("kernel/WndMsg.cpp", kLogError, "创建消息窗口任务失败");
  }
  // 17. The session's stop signal is cleared, and the services that follow a sign-in join
  // it (named hooks: a second Vanto_Init replaces them).
  UserSession& session = UserSession::Get();
  session.ResetStop();
  session.SetSignInGamesHandler(
      [](const Json::Value& games) { CUserEntitlements::Get().StoreMyGames(games); });
  session.AddAfterSignIn("my_games", [] { CUserEntitlements::Get().DownloadMyGames(); });
  session.AddAfterSignOut("entitlements", [] { CUserEntitlements::Get().ClearUserEntitlements(); });
  CUserEntitlements::Get().SetAccountSource(
      [] { return DataCenter::CUserData::Get().Record().user_account; });
  // 18. The game service and the per-game system settings worker.
  CGameService::Get();
  GameSettingWorker::Get().Start();
  VLOG(kLogSource, kLogInfo, "内核初始化完成，目录：%s", base.c_str());
}

void Lifecycle::UnInit() {
  // 1. Close the message window. The pool keeps running.
  MsgWindow::Get().PostClose();
  // The running test series ends; its worker stays for the next Vanto_Init.
  CTestSpeedBatchManager::Get().Shutdown();
  // 2. End the heartbeat loop, also during its wait.
  UserSession::Get().SignalStop();
  VLOG(kLogSource, kLogInfo, "内核反初始化");
}

std::u16string Lifecycle::ClientPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return client_path_;
}

}  // namespace vanto
