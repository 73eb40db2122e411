#include "kernel/msg_window.h"

#include <exception>
#include <utility>

#include "common/debug_log.h"
#include "common/thread_pool.h"

namespace vanto {
namespace {

constexpr const char* kLogSource = "kernel/WndMsg.cpp";

std::intptr_t WindowProcedure(platform::WindowHandle window, std::uint32_t message,
                              std::uintptr_t wparam, std::uintptr_t lparam) {
  return MsgWindow::Get().Procedure(window, message, wparam, lparam);
}

}  // namespace

platform::WindowHandle MsgWindow::Handle() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return handle_;
}

bool MsgWindow::IsTaskActive() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return task_active_;
}

void MsgWindow::AddHandler(std::uint32_t message, Handler handler) {
  std::lock_guard<std::mutex> lock(handler_mutex_);
  handlers_[message] = std::move(handler);
}

void MsgWindow::RemoveHandler(std::uint32_t message) {
  std::lock_guard<std::mutex> lock(handler_mutex_);
  handlers_.erase(message);
}

std::intptr_t MsgWindow::Procedure(platform::WindowHandle window, std::uint32_t message,
                                   std::uintptr_t wparam, std::uintptr_t lparam) {
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(handler_mutex_);
    const auto found = handlers_.find(message);
    if (found != handlers_.end()) handler = found->second;
  }
  if (handler) {
    // A throwing handler must not end the loop: the engine's later messages still
    // need their target.
    try {
      handler(reinterpret_cast<const void*>(wparam), reinterpret_cast<const void*>(lparam));
    } catch (const std::exception& e) {
      VLOG(kLogSource, kLogError, "窗口消息处理异常(msg: %u)：%s", message, e.what());
    } catch (...) {
      VLOG(kLogSource, kLogError, "窗口消息处理异常(msg: %u)：未知异常", message);
    }
    return 0;
  }
  switch (message) {
    case kMessageCreate:
      return 0;
    case kMessageDestroy:
      platform::PostThreadQuit(0);
      return 0;
    default:
      return platform::DefaultWindowProcedure(window, message, wparam, lparam);
  }
}

bool MsgWindow::QueueTask(CThreadPool& pool, const std::string& class_name) {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    close_requested_ = false;  // the latest of start and shut-down wins
    if (task_active_) {
      // A window exists or is being created; one that is closing is followed by a
      // fresh one from the same task.
      if (closing_) reopen_class_ = class_name;
      return true;
    }
    task_active_ = true;
  }
  if (pool.Commit(0, [class_name] { MsgWindow::Get().RunTask(class_name); }) != 0) return true;
  std::lock_guard<std::mutex> lock(state_mutex_);
  task_active_ = false;
  return false;
}

void MsgWindow::RunTask(const std::string& class_name) {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    task_active_ = true;
  }
  std::optional<std::string> next = class_name;
  while (next) {
    try {
      RunWindow(*next);
    } catch (const std::exception& e) {
      // Only an allocation failure before the loop gets here.
      VLOG(kLogSource, kLogError, "消息窗口异常：%s", e.what());
    }
    next = TakeReopen();
  }
}

void MsgWindow::RunWindow(const std::string& class_name) {
  const int registered = platform::RegisterWindowClass(class_name, WindowProcedure);
  if (registered != 0) {
    VLOG(kLogSource, kLogError, "注册消息窗口类失败(eid: %d)", registered);
    return;
  }
  int error = 0;
  const platform::WindowHandle window = platform::CreateMessageWindow(class_name, &error);
  if (window == 0) {
    VLOG(kLogSource, kLogError, "创建消息窗口失败(eid: %d)", error);
    platform::UnregisterWindowClass(class_name);
    return;
  }
  bool close_now;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    handle_ = window;
    close_now = close_requested_;
    close_requested_ = false;
    if (close_now) closing_ = true;
  }
  // A shut-down came while the window was being opened: it closes as if posted then.
  if (close_now) platform::PostWindowMessage(window, kMessageDestroy, 0, 0);
  try {
    platform::WindowMessage message;
    while (platform::GetWindowMessage(&message)) platform::DispatchWindowMessage(message);
  } catch (const std::exception& e) {
    // Only an allocation failure gets here; the window is still taken down below.
    VLOG(kLogSource, kLogError, "消息窗口异常：%s", e.what());
  }
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    handle_ = 0;
    closing_ = true;  // a start from now on waits for this task to open a fresh window
  }
  platform::DestroyMessageWindow(window);
  // The class goes with its window, so the next start can register it again.
  platform::UnregisterWindowClass(class_name);
  VLOG(kLogSource, kLogInfo, "退出消息窗口");
}

std::optional<std::string> MsgWindow::TakeReopen() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  closing_ = false;
  std::optional<std::string> next = std::move(reopen_class_);
  reopen_class_.reset();
  if (!next) {
    task_active_ = false;
    close_requested_ = false;
  }
  return next;
}

void MsgWindow::PostClose() {
  platform::WindowHandle window;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    reopen_class_.reset();
    window = handle_;
    if (window != 0) {
      closing_ = true;
    } else if (task_active_ && !closing_) {
      close_requested_ = true;  // the window is still being opened
    }
  }
  if (window != 0) platform::PostWindowMessage(window, kMessageDestroy, 0, 0);
}

}  // namespace vanto
