#include "kernel/msg_window.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/debug_log.h"
#include "common/thread_pool.h"
#include "platform/fake/fake_platform.h"
#include "platform/message_window.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

using namespace std::chrono_literals;
using platform::WindowHandle;

constexpr const char* kClass = "VantoKernel_WndMsg";

// The process's log opened in a fresh base directory, so the task's lines can be read.
struct LoggedFixture {
  testing::TempDir dir;
  platform::FakePlatform fake;
  LoggedFixture() {
    std::filesystem::copy_file(VANTO_DEBUG_LIB, dir.path() + "libVantoDebug.so");
    fake.Install();
    DebugLog::Get().Load(dir.path(), "libVantoDebug.so");
    DebugLog::Get().Open(dir.path(), "vanto");
  }
  std::string Log() const { return testing::ReadFile(DebugLog::Get().LogFilePath()); }
  std::size_t Count(const std::string& text) const {
    const std::string log = Log();
    std::size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
};

// Waits (at most 10 s, a bound against hanging, not a measurement) for |done|.
bool Eventually(const std::function<bool()>& done) {
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return done();
}

CThreadPool& StartedPool() {
  CThreadPool& pool = TSingleton<CTaskExecuter>::Instance().Pool();
  pool.Start();
  return pool;
}

// Whether the calling thread has a quit pending (it owns no window).
bool QuitPending() {
  platform::WindowMessage message;
  return !platform::GetWindowMessage(&message) && message.message == platform::kQuitMessage;
}

TEST(MsgWindow, ProcedureRunsTheHandlerOrTheWindowsOwnAnswer) {
  MsgWindow window;
  int first = 0, second = 0;
  const void* got_w = nullptr;
  const void* got_l = nullptr;
  window.AddHandler(2025, [&](const void*, const void*) { ++first; });
  window.AddHandler(2025, [&](const void* w, const void* l) {  // replaces the first
    ++second;
    got_w = w;
    got_l = l;
  });
  EXPECT_EQ(window.Procedure(7, 2025, 0x51, 0x52), 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(got_w, reinterpret_cast<const void*>(0x51));
  EXPECT_EQ(got_l, reinterpret_cast<const void*>(0x52));

  window.RemoveHandler(2025);
  window.RemoveHandler(2026);  // absent: nothing changes
  EXPECT_EQ(window.Procedure(7, 2025, 0, 0), platform::DefaultWindowProcedure(7, 2025, 0, 0));
  EXPECT_EQ(second, 1);
  EXPECT_EQ(window.Procedure(7, 0x0400, 1, 2), platform::DefaultWindowProcedure(7, 0x0400, 1, 2));

  EXPECT_EQ(window.Procedure(7, MsgWindow::kMessageCreate, 0, 0), 0);
  EXPECT_FALSE(QuitPending());
  EXPECT_EQ(window.Procedure(7, MsgWindow::kMessageDestroy, 0, 0), 0);
  EXPECT_TRUE(QuitPending());
}

TEST(MsgWindow, AThrowingHandlerIsLoggedAndTheProcedureGoesOn) {
  LoggedFixture f;
  MsgWindow window;
  window.AddHandler(2026, [](const void*, const void*) { throw std::runtime_error("boom"); });
  EXPECT_EQ(window.Procedure(7, 2026, 0, 0), 0);
  EXPECT_NE(f.Log().find("boom"), std::string::npos) << f.Log();
}

// The task on a thread of its own, as a pool worker runs it; a second run on the same
// thread is what a later start after a shut-down does.
TEST(MsgWindow, TaskRunsTheWindowUntilClosedAndCanRunAgain) {
  LoggedFixture f;
  MsgWindow& window = MsgWindow::Get();
  std::mutex mutex;
  std::condition_variable changed;
  std::thread::id handler_thread;
  const void* got_w = nullptr;
  window.AddHandler(2025, [&](const void* w, const void*) {
    std::lock_guard<std::mutex> lock(mutex);
    handler_thread = std::this_thread::get_id();
    got_w = w;
    changed.notify_all();
  });

  WindowHandle handles[2] = {0, 0};
  std::thread::id task_thread;
  std::thread task([&] {
    task_thread = std::this_thread::get_id();
    window.RunTask(kClass);
    window.RunTask(kClass);
  });
  for (WindowHandle& handle : handles) {
    ASSERT_TRUE(Eventually([&] { return window.Handle() != 0 && window.Handle() != handles[0]; }));
    handle = window.Handle();
    ASSERT_TRUE(platform::PostWindowMessage(handle, 2025, 0x77, 0));
    {
      std::unique_lock<std::mutex> lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return got_w != nullptr; }));
      got_w = nullptr;
    }
    window.PostClose();
    // The second run may replace the handle before a poll sees 0.
    ASSERT_TRUE(Eventually([&] { return window.Handle() != handle; }));
  }
  task.join();
  EXPECT_EQ(window.Handle(), 0u);
  EXPECT_EQ(handler_thread, task_thread);
  EXPECT_NE(handles[0], handles[1]);
  EXPECT_FALSE(window.IsTaskActive());
  EXPECT_FALSE(platform::PostWindowMessage(handles[1], 2025, 0, 0));  // gone
  EXPECT_EQ(f.Count("退出消息窗口"), 2u);
  EXPECT_EQ(f.Count("注册消息窗口类失败"), 0u) << f.Log();
  // The class left with its window.
  EXPECT_EQ(platform::UnregisterWindowClass(kClass), ENOENT);
}

TEST(MsgWindow, RegistrationAndCreationFailuresAreLoggedWithTheErrorNumber) {
  LoggedFixture f;
  MsgWindow& window = MsgWindow::Get();
  ASSERT_EQ(platform::RegisterWindowClass("Taken", [](WindowHandle, std::uint32_t, std::uintptr_t,
                                                      std::uintptr_t) { return std::intptr_t{0}; }),
            0);
  window.RunTask("Taken");
  EXPECT_EQ(window.Handle(), 0u);
  EXPECT_NE(f.Log().find("注册消息窗口类失败(eid: " + std::to_string(EEXIST) + ")"),
            std::string::npos)
      << f.Log();

  platform::SetWindowCreationErrorForTesting(EMFILE);
  window.RunTask(kClass);
  platform::SetWindowCreationErrorForTesting(0);
  EXPECT_EQ(window.Handle(), 0u);
  EXPECT_NE(f.Log().find("创建消息窗口失败(eid: " + std::to_string(EMFILE) + ")"),
            std::string::npos)
      << f.Log();
  EXPECT_FALSE(window.IsTaskActive());
  EXPECT_EQ(f.Count("退出消息窗口"), 0u);
  // The failed attempt left the class free for the next one.
  EXPECT_EQ(platform::UnregisterWindowClass(kClass), ENOENT);
}

TEST(MsgWindow, QueueTaskIsRefusedByAStoppedPoolAndRetriedLater) {
  MsgWindow& window = MsgWindow::Get();
  CThreadPool stopped;
  EXPECT_FALSE(window.QueueTask(stopped, kClass));
  EXPECT_FALSE(window.IsTaskActive());
  EXPECT_TRUE(window.QueueTask(StartedPool(), kClass));
  ASSERT_TRUE(Eventually([&] { return window.Handle() != 0; }));
  window.PostClose();
  EXPECT_TRUE(Eventually([&] { return !window.IsTaskActive(); }));
  EXPECT_EQ(window.Handle(), 0u);
}

// Vanto_UnInit followed at once by Vanto_Init: the closing window is followed by a
// fresh one, whatever point the old one's loop has reached.
TEST(MsgWindow, AStartWhileTheWindowClosesOpensAFreshOne) {
  LoggedFixture f;
  MsgWindow& window = MsgWindow::Get();
  CThreadPool& pool = StartedPool();
  ASSERT_TRUE(window.QueueTask(pool, kClass));
  ASSERT_TRUE(Eventually([&] { return window.Handle() != 0; }));
  const WindowHandle old = window.Handle();
  EXPECT_TRUE(window.QueueTask(pool, kClass));  // one exists: nothing more
  window.PostClose();
  EXPECT_TRUE(window.QueueTask(pool, kClass));
  ASSERT_TRUE(Eventually([&] { return window.Handle() != 0 && window.Handle() != old; }));
  window.PostClose();
  ASSERT_TRUE(Eventually([&] { return !window.IsTaskActive(); }));
  EXPECT_EQ(window.Handle(), 0u);
  EXPECT_EQ(f.Count("退出消息窗口"), 2u) << f.Log();
}

// The latest of start and shut-down wins, even before the window is open.
TEST(MsgWindow, AShutDownBeforeTheWindowIsOpenStillClosesIt) {
  MsgWindow& window = MsgWindow::Get();
  CThreadPool& pool = StartedPool();
  ASSERT_TRUE(window.QueueTask(pool, kClass));
  window.PostClose();  // most likely before the task ran
  ASSERT_TRUE(Eventually([&] { return !window.IsTaskActive(); }));
  EXPECT_EQ(window.Handle(), 0u);

  // Shut-down, start, shut-down while a window closes: no fresh window follows.
  ASSERT_TRUE(window.QueueTask(pool, kClass));
  ASSERT_TRUE(Eventually([&] { return window.Handle() != 0; }));
  window.PostClose();
  ASSERT_TRUE(window.QueueTask(pool, kClass));
  window.PostClose();
  ASSERT_TRUE(Eventually([&] { return !window.IsTaskActive(); }));
  EXPECT_EQ(window.Handle(), 0u);
}

TEST(MsgWindow, PostCloseWithoutAWindowDoesNothing) {
  MsgWindow window;
  window.PostClose();
  window.PostClose();
  EXPECT_EQ(window.Handle(), 0u);
  EXPECT_FALSE(window.IsTaskActive());
}

}  // namespace
}  // namespace vanto
