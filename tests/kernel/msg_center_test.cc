#include "kernel/msg_center.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vanto::MsgCenter {
namespace {

using namespace std::chrono_literals;

// A receiver's user data: its name, and what it does when called.
struct Probe {
  std::string name;
  std::vector<std::string>* calls;
  std::function<void(int event_id, int parameter)> action;
};

void Receive(void* user_data, int event_id, int parameter) {
  auto* probe = static_cast<Probe*>(user_data);
  probe->calls->push_back(probe->name + ":" + std::to_string(event_id) + "/" +
                          std::to_string(parameter));
  if (probe->action) probe->action(event_id, parameter);
}

using Calls = std::vector<std::string>;

TEST(MsgCenter, DeliversInRegistrationOrderToKeyedReceiversWithAFunction) {
  CMsgCenter center;
  Calls calls;
  Probe a{"a", &calls, {}}, b{"b", &calls, {}}, zero{"zero", &calls, {}},
      again{"again", &calls, {}};
  center.Register(7, &a, Receive);
  center.Register(0, &zero, Receive);  // stored, never called
  center.Register(9, &b, nullptr);     // stored, never called
  center.Register(8, &b, Receive);
  center.Register(7, &again, Receive);  // the first registration of 7 stays
  center.Notify(101, 42);
  EXPECT_EQ(calls, (Calls{"a:101/42", "b:101/42"}));
  // Key 9 holds its place: registering it again changes nothing.
  center.Register(9, &again, Receive);
  calls.clear();
  center.Notify(1, 0);
  EXPECT_EQ(calls, (Calls{"a:1/0", "b:1/0"}));
}

TEST(MsgCenter, UnRegisterRemovesOnlyTheFirstEntryOfTheKey) {
  CMsgCenter center;
  Calls calls;
  Probe a{"a", &calls, {}}, b{"b", &calls, {}}, c{"c", &calls, {}};
  center.Register(1, &a, Receive);
  center.Register(2, &b, Receive);
  center.Register(3, &c, Receive);
  center.UnRegister(2);
  center.UnRegister(99);  // unknown: nothing changes
  center.Notify(3, 0);
  EXPECT_EQ(calls, (Calls{"a:3/0", "c:3/0"}));
  // The key is free again and the newcomer goes last.
  center.Register(2, &b, Receive);
  calls.clear();
  center.Notify(3, 0);
  EXPECT_EQ(calls, (Calls{"a:3/0", "c:3/0", "b:3/0"}));
}

// Calls made from inside a receiver neither deadlock nor disturb the pass: removals
// take effect at once, additions from the next event on.
TEST(MsgCenter, ReceiversMayRegisterAndUnregisterDuringDelivery) {
  CMsgCenter center;
  Calls calls;
  Probe late{"late", &calls, {}}, c{"c", &calls, {}}, d{"d", &calls, {}};
  Probe b{"b", &calls, [&](int, int) {
            center.UnRegister(2);  // itself
            center.UnRegister(3);  // c, which comes later in this pass
            center.Register(4, &late, Receive);
            center.Register(1, &d, Receive);  // 1 is still registered: no change
          }};
  Probe a{"a", &calls, {}};
  center.Register(1, &a, Receive);
  center.Register(2, &b, Receive);
  center.Register(3, &c, Receive);
  center.Notify(102, 5);
  EXPECT_EQ(calls, (Calls{"a:102/5", "b:102/5"}));
  calls.clear();
  center.Notify(102, 6);
  EXPECT_EQ(calls, (Calls{"a:102/6", "late:102/6"}));
  // What was removed during the pass is gone for good: its keys are free again.
  center.Register(3, &c, Receive);
  calls.clear();
  center.Notify(1, 0);
  EXPECT_EQ(calls, (Calls{"a:1/0", "late:1/0", "c:1/0"}));
}

TEST(MsgCenter, AReceiverMayRaiseAnEventItself) {
  CMsgCenter center;
  Calls calls;
  Probe a{"a", &calls, {}};
  Probe b{"b", &calls, [&](int event_id, int) {
            if (event_id == 1) {
              center.UnRegister(1);
              center.Notify(2, 0);  // nested pass on the same thread
            }
          }};
  center.Register(1, &a, Receive);
  center.Register(2, &b, Receive);
  center.Notify(1, 0);
  EXPECT_EQ(calls, (Calls{"a:1/0", "b:1/0", "b:2/0"}));
}

// After UnRegister returns on another thread, the receiver is not called again: the
// call waits for the delivery in progress.
TEST(MsgCenter, UnRegisterFromAnotherThreadWaitsForTheDeliveryInProgress) {
  CMsgCenter center;
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false, release = false;
  std::atomic<int> calls_after{0};
  std::atomic<bool> unregistered{false};
  struct Blocking {
    std::function<void()> body;
  } blocking{[&] {
    if (unregistered.load()) ++calls_after;
    std::unique_lock<std::mutex> lock(mutex);
    inside = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    inside = false;
  }};
  center.Register(1, &blocking, [](void* data, int, int) { static_cast<Blocking*>(data)->body(); });
  std::thread notifier([&] { center.Notify(1, 0); });
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return inside; }));
  }
  bool inside_when_returned = true;
  std::thread remover([&] {
    center.UnRegister(1);
    std::lock_guard<std::mutex> lock(mutex);
    inside_when_returned = inside;
    unregistered = true;
  });
  std::this_thread::sleep_for(20ms);  // gives the remover time to block; not measured
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    changed.notify_all();
  }
  notifier.join();
  remover.join();
  EXPECT_FALSE(inside_when_returned);
  center.Notify(1, 0);
  EXPECT_EQ(calls_after.load(), 0);
}

TEST(MsgCenter, NotifyFromManyThreadsWhileReceiversComeAndGo) {
  CMsgCenter center;
  std::atomic<int> stable_calls{0};
  std::atomic<int> churn_calls{0};
  auto count = [](void* data, int, int) { ++*static_cast<std::atomic<int>*>(data); };
  center.Register(1, &stable_calls, count);
  constexpr int kNotifiers = 4;
  constexpr int kEvents = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kNotifiers; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEvents; ++i) center.Notify(100, i);
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < kEvents; ++i) {
      center.Register(2, &churn_calls, count);
      center.UnRegister(2);
    }
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(stable_calls.load(), kNotifiers * kEvents);
  EXPECT_LE(churn_calls.load(), kNotifiers * kEvents);
}

}  // namespace
}  // namespace vanto::MsgCenter
