#include "foundation/concurrent/Lifetime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "foundation/concurrent/ConcurrentTestSupport.h"

namespace {

TEST(LifetimeTest, UsesEndWithTheRevoke) {
  bool waited = false;
  TLifetime lifetime([&waited] { waited = true; });
  const TLifetime::THandle handle = lifetime.Handle();
  const TLifetime::THandle copy = handle;
  {
    const TLifetime::TUse use = handle.Enter();
    EXPECT_TRUE(use);
  }
  lifetime.Revoke();
  EXPECT_FALSE(waited) << "no use was in progress";
  EXPECT_FALSE(handle.Enter());
  EXPECT_FALSE(copy.Enter());
  lifetime.Revoke();  // twice is harmless
}

// The owner of a callback goes away while the callback is stuck inside the
// owner's code: the owner's end waits for it, and a later call finds the
// owner gone instead of freed memory (ASan would see the difference).
TEST(LifetimeTest, TheOwnersEndWaitsForTheUseInProgress) {
  struct TOwner {
    explicit TOwner(std::function<void()> beforeWaiting) : m_Lifetime(std::move(beforeWaiting)) {}
    std::string m_Text = "alive";
    TLifetime m_Lifetime;  // last: revoked first
  };
  TTestSignal entered, gate, waiting;
  auto owner = std::make_unique<TOwner>([&waiting] { waiting.Notify(); });
  const TLifetime::THandle handle = owner->m_Lifetime.Handle();
  std::string seen;
  std::thread callback([&, raw = owner.get()] {
    if (const TLifetime::TUse use = handle.Enter()) {
      entered.Notify();
      gate.WaitFor();  // stuck, say in a probe
      seen = raw->m_Text;
    }
  });
  ASSERT_TRUE(entered.WaitFor());

  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    owner.reset();
    destroyed = true;
  });
  ASSERT_TRUE(waiting.WaitFor());
  EXPECT_FALSE(destroyed) << "the owner went while its callback ran";
  gate.Notify();
  callback.join();
  destroyer.join();
  EXPECT_EQ(seen, "alive");
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(handle.Enter());
}

}  // namespace
