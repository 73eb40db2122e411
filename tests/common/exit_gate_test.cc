#include "common/exit_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/crypto.h"
#include "common/json_file.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

using testing::ReadFile;
using testing::TempDir;

// What the process's exit does to the work still running: reopened after each case.
struct ClosedGate {
  ClosedGate() { ExitGate::CloseAndWait(std::chrono::milliseconds(0)); }
  ~ClosedGate() { ExitGate::ReopenForTest(); }
};

TEST(ExitGate, OnceClosedTheCiphersFailAndAnEncipheredFileIsLeftAsItWas) {
  TempDir dir;
  const std::string path = dir.path() + "cache.json";
  Json::Value before(Json::objectValue);
  before["token"] = "kept";
  ASSERT_TRUE(WriteJsonFile(path, before, "key"));
  const std::string stored = ReadFile(path);
  ASSERT_FALSE(Md5Hex("x").empty());
  {
    ClosedGate closed;
    EXPECT_TRUE(ExitGate::Closing());
    EXPECT_EQ(Md5Hex("x"), "");
    EXPECT_EQ(Encipher("plain", "key"), "");
    EXPECT_EQ(Decipher(Encipher("plain", "key"), "key"), "");
    EXPECT_EQ(Aes128EcbEncrypt("0123456789abcdef", "plain"), "");
    Json::Value after(Json::objectValue);
    after["token"] = "";
    EXPECT_FALSE(WriteJsonFile(path, after, "key"));
    EXPECT_EQ(ReadFile(path), stored);
    // A plain file does not need the cipher.
    EXPECT_TRUE(WriteJsonFile(dir.path() + "plain.json", after));
    ExitGate::Pass refused;
    EXPECT_FALSE(refused);
  }
  EXPECT_FALSE(ExitGate::Closing());
  EXPECT_EQ(Decipher(Encipher("plain", "key"), "key"), "plain");
  Json::Value read;
  ASSERT_TRUE(ReadJsonFile(path, read, "key"));
  EXPECT_EQ(read["token"].asString(), "kept");
}

TEST(ExitGate, ClosingWaitsForThePassesOutButNoLongerThanItsLimit) {
  // A pass given back: the close returns after it.
  std::atomic<bool> held{false};
  std::atomic<bool> released{false};
  std::thread worker([&] {
    ExitGate::Pass pass;
    ASSERT_TRUE(pass);
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    released = true;
  });
  while (!held) std::this_thread::yield();
  ExitGate::CloseAndWait(std::chrono::seconds(30));
  EXPECT_TRUE(released);
  worker.join();
  ExitGate::ReopenForTest();

  // A pass kept past the limit: the close gives up waiting.
  std::atomic<bool> stop{false};
  held = false;
  std::thread stuck([&] {
    ExitGate::Pass pass;
    held = true;
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!held) std::this_thread::yield();
  ExitGate::CloseAndWait(std::chrono::milliseconds(10));
  EXPECT_FALSE(stop);  // returned while the pass was still out
  stop = true;
  stuck.join();
  ExitGate::ReopenForTest();
}

}  // namespace
}  // namespace vanto
