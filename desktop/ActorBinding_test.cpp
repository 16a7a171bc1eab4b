#include "desktop/ActorBinding.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/Eventually.h"

#include "foundation/runtime/Exceptions.h"

namespace {

using namespace std::chrono_literals;

TEST(ActorBindingTest, ForwardsWhileBoundAndDropsAfterwards) {
  TActorSystem actors("Actors-binding-test");
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  {
    TActorBinding binding(actors, "svc.test", [&](const std::string&, TActorContext&) { ++first; });
    actors.Send("svc.test", std::string("one"));
    ASSERT_TRUE(Eventually([&] { return first == 1; }));
  }
  actors.Send("svc.test", std::string("dropped"));
  std::this_thread::sleep_for(50ms);
  TActorBinding again(actors, "svc.test", [&](const std::string&, TActorContext&) { ++second; });
  actors.Send("svc.test", std::string("two"));
  ASSERT_TRUE(Eventually([&] { return second == 1; }));
  EXPECT_EQ(first, 1) << "an unbound actor drops its messages";
}

TEST(ActorBindingTest, OneHandlerAtATime) {
  TActorSystem actors("Actors-binding-test");
  TActorBinding binding(actors, "svc.test", [](const std::string&, TActorContext&) {});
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
        std::this_thread::sleep_for(100ms);
        finished = true;
      });
  actors.Send("svc.test", std::string("slow"));
  ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
  binding.reset();
  EXPECT_TRUE(finished) << "the handler ran to its end before the binding went";
}

}  // namespace
