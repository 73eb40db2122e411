// Event receivers, result texts and the message window through the real library.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "e2e/kernel_harness.h"

namespace vanto::testing {
namespace {

using namespace std::chrono_literals;

bool GetText(const KernelHarness& k, int code, VantoChar* buffer, int* length) {
  return k.Bind<decltype(Vanto_GetMsgCodeString)>("Vanto_GetMsgCodeString")(code, buffer, length);
}

// Handles of this process's message windows, read from the system's socket table: a
// window listens on the abstract name "vanto-wnd.<pid>.<handle>".
std::set<std::uint32_t> WindowHandles() {
  std::ifstream table("/proc/net/unix");
  const std::string prefix = "@vanto-wnd." + std::to_string(getpid()) + ".";
  std::set<std::uint32_t> handles;
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, inode, path;
    fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path;
    if (flags == "00010000" && path.compare(0, prefix.size(), prefix) == 0) {
      handles.insert(static_cast<std::uint32_t>(std::stoul(path.substr(prefix.size()))));
    }
  }
  return handles;
}

// Waits (at most 10 s, a bound against hanging) until |done|.
template <typename Done>
bool Eventually(Done done) {
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

// Posts as the acceleration engine does: one 24-byte packet (message, 4 zero bytes,
// two 64-bit parameters) to the window's name.
bool PostAsTheEngine(std::uint32_t window, std::uint32_t message, std::uint64_t wparam,
                     std::uint64_t lparam) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const int n = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "vanto-wnd.%ld.%u",
                              static_cast<long>(getpid()), window);
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  struct {
    std::uint32_t message, reserved;
    std::uint64_t wparam, lparam;
  } packet{message, 0, wparam, lparam};
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 &&
                  send(fd, &packet, sizeof packet, MSG_NOSIGNAL) == sizeof packet;
  close(fd);
  return ok;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Events, ResultTextsExistAfterInit) {
  KernelHarness k;
  int length = 0;
  EXPECT_FALSE(GetText(k, 65537, nullptr, &length));  // the table is filled by Vanto_Init
  EXPECT_EQ(length, 0);
  k.Init();

  ASSERT_TRUE(GetText(k, 65537, nullptr, &length));
  EXPECT_EQ(length, 7);
  VantoChar buffer[64];
  std::fill(std::begin(buffer), std::end(buffer), u'x');
  length = 4;
  ASSERT_TRUE(GetText(k, 65537, buffer, &length));
  EXPECT_EQ(std::u16string(buffer), u"启动任");
  EXPECT_EQ(length, 4);

  length = 64;
  ASSERT_TRUE(GetText(k, 65591, buffer, &length));
  EXPECT_EQ(std::u16string(buffer), u"本地网络波动，连接已断开，请重新加速 ");
  ASSERT_TRUE(GetText(k, 65606, buffer, &length));
  EXPECT_EQ(std::u16string(buffer), u"独享IP|您还未开通独享IP服务|立即开通");
  ASSERT_TRUE(GetText(k, 0x2001D, buffer, &length));
  EXPECT_EQ(std::u16string(buffer), u"驱动初始化失败");
  for (int code : {0, 0x20004, 0x20024, 65639}) EXPECT_FALSE(GetText(k, code, buffer, &length));
  EXPECT_FALSE(GetText(k, 65537, buffer, nullptr));
}

struct Recorded {
  int calls = 0;
};
void CountCall(void* user_data, int, int) { ++static_cast<Recorded*>(user_data)->calls; }

TEST(Events, ReceiversRegisterAndUnregisterBeforeAndAfterInit) {
  KernelHarness k;
  auto reg = k.Bind<decltype(Vanto_RegisterMsg)>("Vanto_RegisterMsg");
  auto unreg = k.Bind<decltype(Vanto_UnRegisterMsg)>("Vanto_UnRegisterMsg");
  Recorded a, b;
  reg(1, &a, CountCall);  // allowed before Vanto_Init
  reg(1, &b, CountCall);
  reg(0, &b, CountCall);
  reg(2, &b, nullptr);
  unreg(99);
  unreg(2);
  k.Init();
  reg(3, &b, CountCall);
  unreg(1);
  unreg(3);
  // Registration alone raises nothing.
  EXPECT_EQ(a.calls, 0);
  EXPECT_EQ(b.calls, 0);
}

// The message window lives from Vanto_Init to Vanto_UnInit, and a later Vanto_Init opens
// a fresh one.
TEST(Events, MessageWindowFollowsInitAndUnInit) {
  KernelHarness k;
  EXPECT_TRUE(WindowHandles().empty());
  k.UnInit();  // without a window: nothing to close
  k.Init();
  ASSERT_TRUE(Eventually([] { return WindowHandles().size() == 1; }));
  const std::uint32_t first = *WindowHandles().begin();
  k.Init();  // one exists: no second window
  k.UnInit();
  ASSERT_TRUE(Eventually([] { return WindowHandles().empty(); }));
  ASSERT_TRUE(Eventually([&] { return Count(k.ReadLog(), "退出消息窗口") == 1; })) << k.ReadLog();

  k.Init();
  ASSERT_TRUE(Eventually([] { return WindowHandles().size() == 1; }));
  EXPECT_NE(*WindowHandles().begin(), first);
  EXPECT_EQ(Count(k.ReadLog(), "注册消息窗口类失败"), 0u) << k.ReadLog();

  // Vanto_UnInit at once followed by Vanto_Init still leaves one window open.
  k.UnInit();
  k.Init();
  ASSERT_TRUE(Eventually([&] { return Count(k.ReadLog(), "退出消息窗口") == 2; }));
  ASSERT_TRUE(Eventually([] { return WindowHandles().size() == 1; }));
  k.UnInit();
  ASSERT_TRUE(Eventually([] { return WindowHandles().empty(); }));
}

TEST(Events, OtherCodeInTheProcessPostsToTheWindow) {
  KernelHarness k;
  k.Init();
  ASSERT_TRUE(Eventually([] { return WindowHandles().size() == 1; }));
  const std::uint32_t window = *WindowHandles().begin();
  EXPECT_TRUE(PostAsTheEngine(window, 2025, 1, 2));  // no handler: the default answer
  EXPECT_TRUE(PostAsTheEngine(window, 2, 0, 0));     // closes it, as Vanto_UnInit does
  ASSERT_TRUE(Eventually([] { return WindowHandles().empty(); }));
  ASSERT_TRUE(Eventually([&] { return Count(k.ReadLog(), "退出消息窗口") == 1; }));
  EXPECT_FALSE(PostAsTheEngine(window, 2025, 0, 0));  // gone
  k.UnInit();                                         // nothing left to close
}

}  // namespace
}  // namespace vanto::testing
