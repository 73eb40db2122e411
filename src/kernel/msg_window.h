// The kernel's hidden message window: the acceleration engine posts its messages to
// it, and kernel code installs one handler per message id. The window and its loop run
// on one pool worker for as long as the window lives.
#ifndef VANTO_KERNEL_MSG_WINDOW_H_
#define VANTO_KERNEL_MSG_WINDOW_H_

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/singleton.h"
#include "platform/message_window.h"

namespace vanto {

class CThreadPool;

class MsgWindow {
 public:
  // Receives the message's two parameters.
  using Handler = std::function<void(const void* wparam, const void* lparam)>;

  static constexpr std::uint32_t kMessageCreate = 1;
  static constexpr std::uint32_t kMessageDestroy = 2;

  // The window's handle; 0 while no window exists.
  platform::WindowHandle Handle() const;

  // Sets the handler of |message|, replacing an existing one.
  void AddHandler(std::uint32_t message, Handler handler);
  // Removes the handler of |message|; an absent one changes nothing.
  void RemoveHandler(std::uint32_t message);

  // The window procedure. A handler installed for the message runs (outside the handler
  // mutex) and the result is 0; otherwise message 1 gives 0, message 2 ends the loop
  // and gives 0, and any other message gets the platform's default result.
  std::intptr_t Procedure(platform::WindowHandle window, std::uint32_t message,
                          std::uintptr_t wparam, std::uintptr_t lparam);

  // Start-up: makes sure a window will exist. Queues the window task on |pool| unless a
  // window exists or a task is about to create one; when the current window is
  // closing, its task opens a fresh one of |class_name| after the old one is gone.
  // False only when the pool refused the task (nothing is then pending).
  bool QueueTask(CThreadPool& pool, const std::string& class_name);

  // The window task: registers the class |class_name|, creates the window, runs its
  // message loop until message 2 ends it, then destroys the window and unregisters the
  // class, so that a later start can register it again. Failures are logged and end
  // the task. Runs on the calling thread, which owns the window meanwhile.
  void RunTask(const std::string& class_name);

  // Shut-down: posts message 2 to the window when one exists. A window still being
  // opened closes as soon as it is open, and a fresh window that a start asked for
  // while the old one was closing is not opened: the latest of start and shut-down wins.
  void PostClose();

  // Whether a window task is queued or running.
  bool IsTaskActive() const;

  static MsgWindow& Get() { return TSingleton<MsgWindow>::Instance(); }

 private:
  // One window's life: register, create, loop, tidy up.
  void RunWindow(const std::string& class_name);
  // At the end of a task: the class a start asked for meanwhile, if any.
  std::optional<std::string> TakeReopen();

  mutable std::mutex handler_mutex_;
  std::map<std::uint32_t, Handler> handlers_;

  mutable std::mutex state_mutex_;  // guards the fields below
  platform::WindowHandle handle_ = 0;
  bool task_active_ = false;      // a task is queued or running
  bool closing_ = false;          // the running task's window is ending
  bool close_requested_ = false;  // a shut-down came before the window was open
  std::optional<std::string> reopen_class_;
};

}  // namespace vanto

#endif  // VANTO_KERNEL_MSG_WINDOW_H_
