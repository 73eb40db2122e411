// Message windows on AF_UNIX sequenced-packet sockets in the abstract namespace.
#include "platform/message_window.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vanto::platform {
namespace {

// One posted message on the wire.
struct WirePacket {
  std::uint32_t message;
  std::uint32_t reserved;
  std::uint64_t wparam;
  std::uint64_t lparam;
};
static_assert(sizeof(WirePacket) == 24);

// How long a connection from this process may take to deliver its packet. A poster
// sends right after connecting, so this only bounds a poster that died in between.
constexpr int kSenderGraceMs = 1000;
// Attempts to find a free name when another copy of this code in the process (or a
// process sharing our pid number in another pid namespace) holds one.
constexpr int kBindAttempts = 64;

struct ClassEntry {
  WindowProcedure procedure;
  int windows = 0;
};

struct WindowEntry {
  int fd = -1;
  std::string class_name;
  std::thread::id owner;
  WindowProcedure procedure;
};

// Process-wide classes and windows; never destroyed, like the kernel's other objects.
struct Registry {
  std::mutex mutex;
  std::map<std::string, ClassEntry> classes;
  std::map<WindowHandle, WindowEntry> windows;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

std::atomic<std::uint32_t> g_next_handle{1};
std::atomic<int> g_creation_error{0};

// The calling thread's pending quit.
struct ThreadQueue {
  bool quit_pending = false;
  int exit_code = 0;
};
thread_local ThreadQueue t_queue;

socklen_t AddressOf(WindowHandle window, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // Abstract namespace: a leading 0, then the name without terminator.
  const int n = std::snprintf(address->sun_path + 1, sizeof address->sun_path - 1,
                              "vanto-wnd.%ld.%u", static_cast<long>(getpid()), window);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(n));
}

WindowHandle NextHandle() {
  for (;;) {
    const std::uint32_t handle = g_next_handle.fetch_add(1, std::memory_order_relaxed);
    if (handle != 0) return handle;
  }
}

// A listening socket bound to a fresh handle's name; -1 with errno on failure.
int OpenWindowSocket(WindowHandle* handle) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
    const WindowHandle candidate = NextHandle();
    sockaddr_un address;
    const socklen_t size = AddressOf(candidate, &address);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
      if (listen(fd, SOMAXCONN) != 0) break;
      *handle = candidate;
      return fd;
    }
    if (errno != EADDRINUSE) break;
  }
  const int error = errno;
  close(fd);
  errno = error;
  return -1;
}

// Takes one connection from |listener| and reads its packet. False when there was none
// or it was not a well-formed packet from this process.
bool ReceiveOne(int listener, WirePacket* packet) {
  const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return false;
  ucred peer{};
  socklen_t size = sizeof peer;
  bool ok =
      getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid == getpid();
  if (ok) {
    pollfd ready{connection, POLLIN, 0};
    int polled;
    do {
      polled = poll(&ready, 1, kSenderGraceMs);
    } while (polled < 0 && errno == EINTR);
    ok = polled == 1;
  }
  if (ok) {
    // MSG_TRUNC: the packet's real size, so a longer packet is refused too.
    const ssize_t got = recv(connection, packet, sizeof *packet, MSG_TRUNC | MSG_DONTWAIT);
    ok = got == static_cast<ssize_t>(sizeof *packet);
  }
  close(connection);
  return ok;
}

// The windows the calling thread owns, as (handle, socket).
std::vector<std::pair<WindowHandle, int>> WindowsOfThisThread() {
  std::vector<std::pair<WindowHandle, int>> own;
  Registry& registry = TheRegistry();
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (const auto& [handle, window] : registry.windows) {
    if (window.owner == self) own.emplace_back(handle, window.fd);
  }
  return own;
}

}  // namespace

int RegisterWindowClass(const std::string& name, WindowProcedure procedure) {
  if (name.empty() || !procedure) return EINVAL;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (!registry.classes.emplace(name, ClassEntry{std::move(procedure), 0}).second) return EEXIST;
  return 0;
}

int UnregisterWindowClass(const std::string& name) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const auto found = registry.classes.find(name);
  if (found == registry.classes.end()) return ENOENT;
  if (found->second.windows != 0) return EBUSY;
  registry.classes.erase(found);
  return 0;
}

WindowHandle CreateMessageWindow(const std::string& class_name, int* error) {
  int failure = g_creation_error.load(std::memory_order_relaxed);
  Registry& registry = TheRegistry();
  if (failure == 0) {
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto found = registry.classes.find(class_name);
    if (found == registry.classes.end()) {
      failure = ENOENT;
    } else {
      WindowHandle handle = 0;
      const int fd = OpenWindowSocket(&handle);
      if (fd < 0) {
        failure = errno;
      } else {
        ++found->second.windows;
        registry.windows[handle] =
            WindowEntry{fd, class_name, std::this_thread::get_id(), found->second.procedure};
        if (error != nullptr) *error = 0;
        return handle;
      }
    }
  }
  if (error != nullptr) *error = failure;
  return 0;
}

int DestroyMessageWindow(WindowHandle window) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const auto found = registry.windows.find(window);
  if (found == registry.windows.end()) return ENOENT;
  if (found->second.owner != std::this_thread::get_id()) return EPERM;
  // Closing the listener refuses later posts and drops the connections still queued.
  close(found->second.fd);
  const auto owner_class = registry.classes.find(found->second.class_name);
  if (owner_class != registry.classes.end()) --owner_class->second.windows;
  registry.windows.erase(found);
  return 0;
}

bool PostWindowMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                       std::uintptr_t lparam) {
  if (window == 0) return false;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_un address;
  const socklen_t size = AddressOf(window, &address);
  const WirePacket packet{message, 0, wparam, lparam};
  // Non-blocking: a full queue refuses the connection at once (EAGAIN).
  const bool sent =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 &&
      send(fd, &packet, sizeof packet, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof packet);
  close(fd);
  return sent;
}

bool GetWindowMessage(WindowMessage* message) {
  for (;;) {
    const std::vector<std::pair<WindowHandle, int>> own = WindowsOfThisThread();
    if (own.empty() && !t_queue.quit_pending) {
      *message = WindowMessage{};
      return false;
    }
    std::vector<pollfd> fds;
    fds.reserve(own.size());
    for (const auto& window : own) fds.push_back(pollfd{window.second, POLLIN, 0});
    // Messages already posted come before a pending quit.
    const int polled = poll(fds.data(), fds.size(), t_queue.quit_pending ? 0 : -1);
    if (polled < 0 && errno != EINTR) {
      // Only a broken descriptor set gets here; keep the caller's loop from spinning.
      *message = WindowMessage{};
      return false;
    }
    if (polled == 0 && t_queue.quit_pending) {
      t_queue.quit_pending = false;
      *message = WindowMessage{0, kQuitMessage, static_cast<std::uintptr_t>(t_queue.exit_code), 0};
      return false;
    }
    for (std::size_t i = 0; polled > 0 && i < fds.size(); ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      WirePacket packet{};
      if (ReceiveOne(fds[i].fd, &packet)) {
        *message =
            WindowMessage{own[i].first, packet.message, static_cast<std::uintptr_t>(packet.wparam),
                          static_cast<std::uintptr_t>(packet.lparam)};
        return true;
      }
    }
  }
}

std::intptr_t DispatchWindowMessage(const WindowMessage& message) {
  WindowProcedure procedure;
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto found = registry.windows.find(message.window);
    if (found == registry.windows.end()) return 0;
    procedure = found->second.procedure;
  }
  return procedure(message.window, message.message, message.wparam, message.lparam);
}

void PostThreadQuit(int exit_code) {
  t_queue.quit_pending = true;
  t_queue.exit_code = exit_code;
}

std::intptr_t DefaultWindowProcedure(WindowHandle, std::uint32_t, std::uintptr_t, std::uintptr_t) {
  return 0;
}

void SetWindowCreationErrorForTesting(int error) {
  g_creation_error.store(error, std::memory_order_relaxed);
}

}  // namespace vanto::platform
