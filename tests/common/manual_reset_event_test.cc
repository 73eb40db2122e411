// The manual-reset event: it stays set for every waiter, and a loop can clear only the
// signals given before it was asked for.
#include "common/manual_reset_event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace vanto {
namespace {

using namespace std::chrono_literals;

TEST(ManualResetEvent, ASetReleasesEveryWaiterUntilReset) {
  ManualResetEvent event;
  EXPECT_FALSE(event.WaitFor(1ms));
  std::vector<std::thread> waiters;
  std::vector<int> released(3, 0);
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&, i] { released[i] = event.WaitFor(10s) ? 1 : 0; });
  }
  event.Set();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(released, (std::vector<int>{1, 1, 1}));
  EXPECT_TRUE(event.WaitFor(0ms));  // still set
  event.Reset();
  EXPECT_FALSE(event.IsSet());
}

TEST(ManualResetEvent, OnlySignalsOlderThanTheRequestAreCleared) {
  ManualResetEvent event;
  event.Set();
  const std::uint64_t asked = event.SetCount();
  EXPECT_TRUE(event.ResetUnlessSetSince(asked));  // the old signal goes
  EXPECT_FALSE(event.IsSet());

  const std::uint64_t later = event.SetCount();
  event.Set();  // given after the request: it stays
  EXPECT_FALSE(event.ResetUnlessSetSince(later));
  EXPECT_TRUE(event.IsSet());
}

}  // namespace
}  // namespace vanto
