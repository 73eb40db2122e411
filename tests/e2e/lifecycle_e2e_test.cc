// Scenarios against the real libVantoKernel.so in a fresh base directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "e2e/kernel_harness.h"

namespace vanto::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void PoolState(const KernelHarness& k, unsigned* configured, unsigned* live) {
  // Callers may pass null for |live|, as the repeat test does.
  k.Bind<decltype(Vanto_InternalPoolState)>("Vanto_InternalPoolState")(configured, live);
}

bool Echo(const KernelHarness& k, CallbackRecorder* r, int code, unsigned delay_ms = 0) {
  // The recorder goes in as the callback context. The callback itself is passed only when a
  // recorder exists, so a null recorder also means a null callback.
  return k.Bind<decltype(Vanto_InternalEcho)>("Vanto_InternalEcho")(r, code, delay_ms,
                                                                     r ? &CallbackRecorder::Callback
                                                                       : nullptr);
}

TEST(Lifecycle, RequestsBeforeInitAreRefusedSynchronously) {
  KernelHarness k;
  CallbackRecorder r;
  EXPECT_FALSE(Echo(k, &r, 0));
  const auto calls = r.Calls();  // no waiting: the call came before the export returned
  ASSERT_EQ(calls.size(), 1u);
  // 65537 is 0x10001, the same code the node downloads give before Init.
  EXPECT_EQ(calls[0].code, 65537);
  EXPECT_TRUE(calls[0].null_data);
  EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
  EXPECT_FALSE(Echo(k, nullptr, 0));  // a null callback is simply not called
  // Nothing was started or written yet.
  unsigned configured = 9, live = 9;
  PoolState(k, &configured, &live);
  EXPECT_EQ(configured, 0u);
  EXPECT_EQ(live, 0u);
  // A refused request starts no workers and creates no log folder.
  EXPECT_FALSE(fs::exists(k.base() + "log"));
}

TEST(Lifecycle, InitStartsFortyWorkersAndOpensTheDaysLog) {
  KernelHarness k;
  k.Init(nullptr);  // null counts as empty
  unsigned configured = 0, live = 0;
  // Waits at most 200 × 5 ms = 1 s for all 40 workers to start.
  for (int i = 0; i < 200 && live < 40; ++i) {
    std::this_thread::sleep_for(5ms);
    PoolState(k, &configured, &live);
  }
  EXPECT_EQ(configured, 40u);
  EXPECT_EQ(live, 40u);
  ASSERT_TRUE(fs::exists(k.LogPath()));
  const std::string log = k.ReadLog();
  EXPECT_NE(log.find("内核初始化完成"), std::string::npos) << log;
  // The start-up log records the base directory.
  EXPECT_NE(log.find(k.base()), std::string::npos);

  char path[1024] = {};
  k.Bind<decltype(Vanto_InternalLogFilePath)>("Vanto_InternalLogFilePath")(path, sizeof path);
  EXPECT_EQ(std::string(path), k.LogPath());
}

TEST(Lifecycle, AcceptedRequestsCallBackOnceOnAWorker) {
  KernelHarness k;
  k.Init();
  CallbackRecorder r;
  ASSERT_TRUE(Echo(k, &r, 0));
  ASSERT_TRUE(Echo(k, &r, 0x1000B, 20));
  const auto calls = r.Await(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].code, 0);
  EXPECT_EQ(calls[1].code, 0x1000B);
  for (const auto& c : calls) {
    EXPECT_NE(c.thread, std::this_thread::get_id());
    EXPECT_TRUE(c.null_data);
  }
  // The short pause after both calls arrive would catch a second callback for the same request.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(r.Calls().size(), 2u);
}

TEST(Lifecycle, AnExceptionInATaskIsLoggedAndReportedOnce) {
  KernelHarness k;
  k.Init();
  CallbackRecorder r;
  ASSERT_TRUE(Echo(k, &r, -1));
  const auto calls = r.Await(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].code, 65537);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(r.Calls().size(), 1u);
  const std::string log = k.ReadLog();
  EXPECT_NE(log.find("任务执行异常：echo asked to fail"), std::string::npos) << log;
  // Besides the message, the log line must contain "[3]".
  EXPECT_NE(log.find("[3]"), std::string::npos) << log;
  // The process and the pool are still there.
  CallbackRecorder after;
  ASSERT_TRUE(Echo(k, &after, 0));
  EXPECT_EQ(after.Await(1).size(), 1u);
}

TEST(Lifecycle, InitAndUnInitMayRepeatInAnyOrder) {
  KernelHarness k;
  // UnInit before any Init must do nothing harmful.
  k.UnInit();  // without Init
  k.UnInit();
  k.Init(u"/nonexistent/client");
  k.Init(u"");
  CallbackRecorder r;
  ASSERT_TRUE(Echo(k, &r, 0, 100));
  // The 100 ms echo is still running here. It must still report once, and the configured size
  // stays 40 after UnInit.
  k.UnInit();  // while a task runs; it still completes
  k.UnInit();
  EXPECT_EQ(r.Await(1).size(), 1u);
  unsigned configured = 0;
  PoolState(k, &configured, nullptr);
  EXPECT_EQ(configured, 40u);
  // Both starts log into the one file the first Init opened.
  const std::string log = k.ReadLog();
  std::size_t headers = 0;
  for (std::size_t at = log.find("内核初始化完成"); at != std::string::npos;
       at = log.find("内核初始化完成", at + 1)) {
    ++headers;
  }
  EXPECT_EQ(headers, 2u);  // one line per Init, into the same file
}

TEST(Lifecycle, WithoutTheLogLibraryTheKernelRunsSilently) {
  KernelHarness k(HarnessOptions{false});
  k.Init();
  CallbackRecorder r;
  ASSERT_TRUE(Echo(k, &r, 0));
  EXPECT_EQ(r.Await(1).size(), 1u);
  EXPECT_FALSE(fs::exists(k.base() + "log"));
  // The buffer is preset to "x" to show the export writes an empty text rather than leaving it
  // untouched.
  char path[64] = {'x', 0};
  k.Bind<decltype(Vanto_InternalLogFilePath)>("Vanto_InternalLogFilePath")(path, sizeof path);
  EXPECT_EQ(std::string(path), "");  // no log open: empty text
}

}  // namespace
}  // namespace vanto::testing
