/*
 * Tests the message-window layer. Classes are registered by name with a procedure, windows are
 * created from a class, messages can be posted to a window from any thread, and the creating
 * thread reads them with GetWindowMessage and runs the procedure with DispatchWindowMessage. The
 * tests pin the errno-style results of registering, creating and destroying, the order of each
 * poster's messages, and how a quit is handled. SendRaw plays a raw poster over a Unix seqpacket
 * socket, to show that packets of the wrong size and packets from another process never reach the
 * queue.
 */
#include "platform/message_window.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace vanto::platform {
namespace {

using Seen = std::tuple<WindowHandle, std::uint32_t, std::uintptr_t, std::uintptr_t>;

// A class whose procedure records what it is given and answers message + 1.
struct RecordingClass {
  std::string name;
  // The procedure locks it before appending, and Calls copies under it, so readers never see a
  // half-grown vector.
  std::mutex mutex;
  std::vector<Seen> seen;
  // Records the thread of each call, so a test can check that every dispatch ran on the owner's
  // thread.
  std::vector<std::thread::id> threads;

  // The procedure captures this, so the object must stay where it is and outlive every dispatch to
  // its class.
  explicit RecordingClass(std::string class_name) : name(std::move(class_name)) {
    EXPECT_EQ(RegisterWindowClass(
                  name,
                  [this](WindowHandle w, std::uint32_t m, std::uintptr_t wp, std::uintptr_t lp) {
                    std::lock_guard<std::mutex> lock(mutex);
                    seen.emplace_back(w, m, wp, lp);
                    threads.push_back(std::this_thread::get_id());
                    // Answering message + 1 lets the caller tell that this procedure produced the
                    // result.
                    return static_cast<std::intptr_t>(m) + 1;
                  }),
              0);
  }
  // Returns a copy, so the caller can inspect it without holding the lock.
  std::vector<Seen> Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
  }
};

// A procedure for tests that never look at dispatch results.
std::intptr_t Ignore(WindowHandle, std::uint32_t, std::uintptr_t, std::uintptr_t) { return 0; }

TEST(MessageWindow, ClassesAreRegisteredOncePerName) {
  EXPECT_EQ(RegisterWindowClass("Cls", Ignore), 0);
  EXPECT_EQ(RegisterWindowClass("Cls", Ignore), EEXIST);
  EXPECT_EQ(RegisterWindowClass("", Ignore), EINVAL);
  // An empty WindowProcedure is refused just like an empty name.
  EXPECT_EQ(RegisterWindowClass("NoProcedure", WindowProcedure()), EINVAL);
  EXPECT_EQ(UnregisterWindowClass("Other"), ENOENT);

  const WindowHandle window = CreateMessageWindow("Cls");
  ASSERT_NE(window, 0u);
  // Unregistering is refused while a window of the class exists. After the destroy it succeeds,
  // and the name can be registered again.
  EXPECT_EQ(UnregisterWindowClass("Cls"), EBUSY);  // its window still lives
  EXPECT_EQ(DestroyMessageWindow(window), 0);
  EXPECT_EQ(UnregisterWindowClass("Cls"), 0);
  EXPECT_EQ(RegisterWindowClass("Cls", Ignore), 0);  // free again
}

TEST(MessageWindow, CreationFailsForAnUnknownClassOrAnInjectedError) {
  int error = 0;
  EXPECT_EQ(CreateMessageWindow("Unknown", &error), 0u);
  EXPECT_EQ(error, ENOENT);

  ASSERT_EQ(RegisterWindowClass("Cls", Ignore), 0);
  // The injected error must be reset to 0, or every later creation would fail too.
  SetWindowCreationErrorForTesting(EMFILE);
  EXPECT_EQ(CreateMessageWindow("Cls", &error), 0u);
  EXPECT_EQ(error, EMFILE);
  // Reset here so the creation below succeeds.
  SetWindowCreationErrorForTesting(0);
  const WindowHandle window = CreateMessageWindow("Cls", &error);
  EXPECT_NE(window, 0u);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(DestroyMessageWindow(window), 0);
}

TEST(MessageWindow, PostsFromOtherThreadsAreDispatchedOnTheOwnersThreadInOrder) {
  RecordingClass cls("Rec");
  const WindowHandle first = CreateMessageWindow(cls.name);
  const WindowHandle second = CreateMessageWindow(cls.name);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_NE(first, second);

  // Full pointer-sized parameters survive the trip.
  const std::uintptr_t wide = static_cast<std::uintptr_t>(0x1234567890ABCDEFull & UINTPTR_MAX);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  std::vector<std::thread> posters;
  // Even-numbered threads post to first and odd ones to second. The message id 2025 + t names the
  // poster.
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        EXPECT_TRUE(PostWindowMessage(t % 2 == 0 ? first : second, 2025 + t,
                                      static_cast<std::uintptr_t>(i), wide));
      }
    });
  }
  // All 200 posts are queued before reading starts, so the reads below never wait.
  for (auto& p : posters) p.join();

  std::vector<int> next(kThreads, 0);
  WindowMessage message;
  // Reads exactly 4 × 50 = 200 messages.
  for (int n = 0; n < kThreads * kPerThread; ++n) {
    ASSERT_TRUE(GetWindowMessage(&message));
    const int t = static_cast<int>(message.message) - 2025;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(message.window, t % 2 == 0 ? first : second);
    // next[t] counts per poster. Each poster's messages must come in the order posted, while
    // different posters may interleave freely.
    EXPECT_EQ(message.wparam, static_cast<std::uintptr_t>(next[t]++));  // each poster's order
    EXPECT_EQ(message.lparam, wide);
    EXPECT_EQ(DispatchWindowMessage(message), static_cast<std::intptr_t>(message.message) + 1);
  }
  // Each counter reaching 50 shows that no message was lost or doubled.
  EXPECT_EQ(next, std::vector<int>(kThreads, kPerThread));
  EXPECT_EQ(cls.Calls().size(), static_cast<std::size_t>(kThreads * kPerThread));
  for (std::thread::id id : cls.threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(DestroyMessageWindow(first), 0);
  EXPECT_EQ(DestroyMessageWindow(second), 0);
}

TEST(MessageWindow, AQuitComesAfterTheMessagesAlreadyPostedAndIsTakenOnce) {
  ASSERT_EQ(RegisterWindowClass("Cls", Ignore), 0);
  const WindowHandle window = CreateMessageWindow("Cls");
  ASSERT_TRUE(PostWindowMessage(window, 7, 1, 2));
  // The quit is queued after message 7, so 7 must be read first.
  PostThreadQuit(5);
  WindowMessage message;
  ASSERT_TRUE(GetWindowMessage(&message));
  EXPECT_EQ(message.message, 7u);
  // The quit makes Get return false and fills in kQuitMessage with the quit's code, 5, as wparam.
  EXPECT_FALSE(GetWindowMessage(&message));
  EXPECT_EQ(message.message, kQuitMessage);
  EXPECT_EQ(message.wparam, 5u);
  // The quit was consumed: the loop of a later window on this thread runs normally.
  ASSERT_TRUE(PostWindowMessage(window, 8, 0, 0));
  ASSERT_TRUE(GetWindowMessage(&message));
  EXPECT_EQ(message.message, 8u);
  EXPECT_EQ(DestroyMessageWindow(window), 0);
}

TEST(MessageWindow, AThreadWithoutWindowsGetsNoMessage) {
  // The fields are prefilled with 9, so Get's clearing of message and window can be seen.
  WindowMessage message{9, 9, 9, 9};
  EXPECT_FALSE(GetWindowMessage(&message));
  EXPECT_EQ(message.message, 0u);
  EXPECT_EQ(message.window, 0u);
}

TEST(MessageWindow, GetWaitsForAMessageFromAnotherThread) {
  ASSERT_EQ(RegisterWindowClass("Cls", Ignore), 0);
  const WindowHandle window = CreateMessageWindow("Cls");
  // The poster runs with no ordering against Get, which must block until the message arrives.
  std::thread poster([window] { EXPECT_TRUE(PostWindowMessage(window, 2026, 3, 4)); });
  WindowMessage message;
  ASSERT_TRUE(GetWindowMessage(&message));
  EXPECT_EQ(message.message, 2026u);
  poster.join();
  EXPECT_EQ(DestroyMessageWindow(window), 0);
}

TEST(MessageWindow, PostingToNoWindowFailsAndDestroyBelongsToTheOwner) {
  EXPECT_FALSE(PostWindowMessage(0, 2, 0, 0));
  // A handle that was never created is refused like 0.
  EXPECT_FALSE(PostWindowMessage(0xFFFFFFF0u, 2, 0, 0));  // never created

  ASSERT_EQ(RegisterWindowClass("Cls", Ignore), 0);
  const WindowHandle window = CreateMessageWindow("Cls");
  ASSERT_NE(window, 0u);
  int from_other = 0;
  // Destroying from another thread gives EPERM and leaves the window alive, as the successful post
  // shows.
  std::thread([&] { from_other = DestroyMessageWindow(window); }).join();
  EXPECT_EQ(from_other, EPERM);
  EXPECT_TRUE(PostWindowMessage(window, 2, 0, 0));
  EXPECT_EQ(DestroyMessageWindow(window), 0);  // drops the waiting message
  EXPECT_EQ(DestroyMessageWindow(window), ENOENT);
  EXPECT_FALSE(PostWindowMessage(window, 2, 0, 0));
  // A message aimed at a destroyed window dispatches to 0.
  EXPECT_EQ(DispatchWindowMessage(WindowMessage{window, 2, 0, 0}), 0);

  // A new window of the class never takes the old handle.
  const WindowHandle next = CreateMessageWindow("Cls");
  EXPECT_NE(next, window);
  EXPECT_EQ(DestroyMessageWindow(next), 0);
}

// Sends |bytes| to the window named by |pid| and |window| as the documented wire format
// does, so a test can play a poster that is not this process or that sends bad packets.
bool SendRaw(pid_t pid, WindowHandle window, const void* bytes, std::size_t size) {
  // SOCK_SEQPACKET keeps each send one packet, so the receiver checks its size as a whole.
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path[0] stays zero from the value-initialisation, which puts the name in Linux's abstract
  // namespace. n is the name's length without its terminator.
  const int n = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "vanto-wnd.%ld.%u",
                              static_cast<long>(pid), window);
  // The length covers the leading zero byte and the n name bytes, because abstract names are
  // bounded by length, not by a terminator.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                  send(fd, bytes, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
  close(fd);
  return ok;
}

// 4 + 4 + 8 + 8 = 24 bytes, with no padding between the fields.
struct Packet {
  std::uint32_t message;
  std::uint32_t reserved;
  std::uint64_t wparam;
  std::uint64_t lparam;
};

TEST(MessageWindow, TheDocumentedPacketIsAcceptedAndMalformedOnesAreDropped) {
  ASSERT_EQ(RegisterWindowClass("Cls", Ignore), 0);
  const WindowHandle window = CreateMessageWindow("Cls");
  ASSERT_NE(window, 0u);
  // The short packet is 23 bytes and the long one is 25 zero bytes. Only the 24-byte packet may
  // become a message.
  const Packet good{2026, 0, 11, 22};
  const char longer[sizeof(Packet) + 1] = {};
  ASSERT_TRUE(SendRaw(getpid(), window, &good, sizeof good - 1));  // short
  ASSERT_TRUE(SendRaw(getpid(), window, longer, sizeof longer));   // long
  ASSERT_TRUE(SendRaw(getpid(), window, &good, sizeof good));
  WindowMessage message;
  // The first message read is the good one, so both bad packets, sent earlier, were dropped.
  ASSERT_TRUE(GetWindowMessage(&message));
  EXPECT_EQ(message.message, 2026u);
  EXPECT_EQ(message.wparam, 11u);
  EXPECT_EQ(message.lparam, 22u);
  EXPECT_EQ(DestroyMessageWindow(window), 0);
}

TEST(MessageWindow, PostsFromAnotherProcessAreDropped) {
  ASSERT_EQ(RegisterWindowClass("Cls", Ignore), 0);
  const WindowHandle window = CreateMessageWindow("Cls");
  ASSERT_NE(window, 0u);
  const pid_t parent = getpid();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child reaches the window by its name, but the window refuses it.
    const Packet packet{666, 0, 0, 0};
    // _exit ends the child without running the parent's exit handlers or test teardown.
    _exit(SendRaw(parent, window, &packet, sizeof packet) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // The child connected and sent, so the refusal happens on the receiving side.
  EXPECT_EQ(WEXITSTATUS(status), 0);  // connected and sent
  // Message 7 is a marker. Had 666 been queued, it would have been read first, because it was sent
  // earlier.
  ASSERT_TRUE(PostWindowMessage(window, 7, 0, 0));
  WindowMessage message;
  ASSERT_TRUE(GetWindowMessage(&message));
  EXPECT_EQ(message.message, 7u);  // the child's 666 never surfaced
  EXPECT_EQ(DestroyMessageWindow(window), 0);
}

}  // namespace
}  // namespace vanto::platform
