/*
 * Tests that a binding forwards messages while alive and that its name is free again after it is
 * destroyed. It also checks that two bindings cannot share a name and that destruction waits for a
 * running handler.
 */
#include "desktop/ActorBinding.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/logging/Logger.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/Eventually.h"

#include "foundation/runtime/Exceptions.h"

namespace {

using namespace std::chrono_literals;

TEST(ActorBindingTest, ForwardsWhileBoundAndDropsAfterwards) {
  TActorSystem actors("Actors-binding-test");
  std::mutex lock;
  std::vector<std::string> first;
  std::vector<std::string> second;
  // Handlers run on actor threads, so each recorder appends under the shared mutex, and received
  // copies under the same mutex.
  auto recorder = [&lock](std::vector<std::string>& into) {
    return [&lock, &into](const std::string& payload, TActorContext&) {
      std::lock_guard guard(lock);
      into.push_back(payload);
    };
  };
  auto received = [&lock](const std::vector<std::string>& from) {
    std::lock_guard guard(lock);
    return from;
  };
  {
    TActorBinding binding(actors, "svc.test", recorder(first));
    actors.Send("svc.test", std::string("one"));
    ASSERT_TRUE(Eventually([&] { return received(first).size() == 1; }));
  }
  // Log capture starts only after the first binding is gone, so the warning checked next comes
  // from the unbound name.
  TScopedCapture log(*TLogger::GetLogger("actors", true));
  actors.Send("svc.test", std::string("dropped"));
  ASSERT_TRUE(
      Eventually([&] { return log.Contains("Discarded message for unknown actor 'svc.test'"); }));
  EXPECT_FALSE(actors.ActorRegistered("svc.test"));
  // The same name can be bound again, and only the new handler receives later messages.
  TActorBinding again(actors, "svc.test", recorder(second));
  actors.Send("svc.test", std::string("two"));
  ASSERT_TRUE(Eventually([&] {
    const auto now = received(second);
    return !now.empty() && now.back() == "two";
  }));
  // The first handler got only "one": nothing sent after its binding ended reached it.
  EXPECT_EQ(received(first), std::vector<std::string>{"one"});
  EXPECT_EQ(received(second), std::vector<std::string>{"two"}) << "an unbound actor drops";
}

TEST(ActorBindingTest, OneHandlerAtATime) {
  TActorSystem actors("Actors-binding-test");
  TActorBinding binding(actors, "svc.test", [](const std::string&, TActorContext&) {});
  // The temporary binding throws during construction because the first binding still holds the
  // name.
  EXPECT_THROW(TActorBinding(actors, "svc.test", [](const std::string&, TActorContext&) {}),
               EInvalidOperation);
}

TEST(ActorBindingTest, UnbindingWaitsForARunningHandler) {
  TActorSystem actors("Actors-binding-test");
  std::promise<void> entered;
  std::atomic<bool> finished{false};
  auto binding =
      std::make_unique<TActorBinding>(actors, "svc.test", [&](const std::string&, TActorContext&) {
        entered.set_value();
        // The sleep keeps the handler running while the binding is reset, so the test can see
        // whether reset waits.
        std::this_thread::sleep_for(100ms);
        finished = true;
      });
  actors.Send("svc.test", std::string("slow"));
  // Resets only after the handler has started, so the reset always meets a running handler.
  ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
  binding.reset();
  EXPECT_TRUE(finished) << "the handler ran to its end before the binding went";
}

}  // namespace
