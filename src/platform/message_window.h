// Hidden message windows: a message queue with its own loop, addressed by a 32-bit
// handle that any code of this process can post (message id, two parameters) to.
//
// The model is the familiar one: a window class (a name and a window procedure) is
// registered once per process; a window of that class belongs to the thread that
// created it; GetWindowMessage on that thread waits for the messages posted to its
// windows and DispatchWindowMessage runs the class procedure on it. A quit posted by
// the thread itself ends its loop once the messages already posted are taken.
//
// On this platform a window is a listening AF_UNIX sequenced-packet socket in the
// abstract namespace named "vanto-wnd.<pid>.<handle>". Posting connects to that name
// and sends one 24-byte packet (message id, 4 bytes of zero, both parameters as 64-bit
// values, host byte order), so posting needs no state shared with the window's owner:
// another library in the process (the acceleration engine) posts by compiling this
// file and calling PostWindowMessage. A window accepts packets only from its own
// process (checked with the peer's credentials) and drops anything else. Posting never
// blocks: with about 4096 messages waiting it fails.
//
// Every function reports failure by its result; the ones that can fail for a system
// reason return or store the error number (errno values).
#ifndef VANTO_PLATFORM_MESSAGE_WINDOW_H_
#define VANTO_PLATFORM_MESSAGE_WINDOW_H_

#include <cstdint>
#include <functional>
#include <string>

namespace vanto::platform {

// Never 0 for a window; handles are not reused while this process lives.
using WindowHandle = std::uint32_t;

// Runs on the window's thread for every dispatched message; its result is the
// message's result.
using WindowProcedure = std::function<std::intptr_t(WindowHandle window, std::uint32_t message,
                                                    std::uintptr_t wparam, std::uintptr_t lparam)>;

// What GetWindowMessage took. After a quit, |message| is kQuitMessage and |wparam|
// holds the exit code given to PostThreadQuit.
struct WindowMessage {
  WindowHandle window = 0;
  std::uint32_t message = 0;
  std::uintptr_t wparam = 0;
  std::uintptr_t lparam = 0;
};

inline constexpr std::uint32_t kQuitMessage = 0x0012;

// Registers a class for the process. 0 on success; EEXIST when the name is registered
// already, EINVAL for an empty name or procedure.
int RegisterWindowClass(const std::string& name, WindowProcedure procedure);
// 0 on success; ENOENT for an unknown name, EBUSY while windows of the class exist.
int UnregisterWindowClass(const std::string& name);

// Creates a window of class |class_name| owned by the calling thread. Returns its
// handle, or 0 with the error number in *error (when given): ENOENT for an unknown
// class, or the system's error when the socket cannot be made.
WindowHandle CreateMessageWindow(const std::string& class_name, int* error = nullptr);

// Destroys |window|, discarding the messages still waiting for it; no message is sent
// to its procedure. Only the owning thread may do it. 0 on success; ENOENT for an
// unknown handle, EPERM from another thread.
int DestroyMessageWindow(WindowHandle window);

// Queues a message for |window| from any thread; the window's thread handles it later.
// False when the handle is 0, unknown or destroyed, or the window's queue is full.
bool PostWindowMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                       std::uintptr_t lparam);

// Waits for the next message posted to a window of the calling thread and returns
// true. Returns false when the thread posted a quit and no message is waiting (the quit
// is then consumed), or when the thread owns no window (nothing could ever arrive;
// |message| is then all zero).
bool GetWindowMessage(WindowMessage* message);

// Calls the procedure of the message's window and returns its result; 0 when the
// window no longer exists.
std::intptr_t DispatchWindowMessage(const WindowMessage& message);

// Asks the calling thread's message loop to end with |exit_code| (see GetWindowMessage).
void PostThreadQuit(int exit_code);

// The result of a message that a procedure leaves to the system. Windows here have no
// built-in behaviour (they are never shown), so every such message yields 0.
std::intptr_t DefaultWindowProcedure(WindowHandle window, std::uint32_t message,
                                     std::uintptr_t wparam, std::uintptr_t lparam);

// Test seam: while |error| is non-zero, CreateMessageWindow fails with it.
void SetWindowCreationErrorForTesting(int error);

}  // namespace vanto::platform

#endif  // VANTO_PLATFORM_MESSAGE_WINDOW_H_
