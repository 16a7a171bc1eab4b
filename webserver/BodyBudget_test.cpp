#include "webserver/BodyBudget.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace {

TEST(BodyBudgetTest, ReservesUpToTheLimitAndTakesBackWhatEnds) {
  TBodyBudget budget(100);
  TBodyBudget::TReservation first = budget.Reserve(60);
  ASSERT_TRUE(first);
  EXPECT_FALSE(budget.Reserve(41)) << "60 + 41 lies beyond 100";
  EXPECT_EQ(budget.InUse(), 60u) << "a refused reservation holds nothing";
  TBodyBudget::TReservation second = budget.Reserve(40);
  EXPECT_TRUE(second) << "up to the limit itself";
  EXPECT_FALSE(budget.Reserve(1));
  first.Release();
  first.Release();
  EXPECT_EQ(budget.InUse(), 40u) << "released once";
  {
    TBodyBudget::TReservation third = budget.Reserve(60);
    EXPECT_TRUE(third);
    EXPECT_EQ(budget.InUse(), 100u);
  }
  EXPECT_EQ(budget.InUse(), 40u) << "given back at its end";
  EXPECT_EQ(budget.TakeReleased(), 120u);
  EXPECT_EQ(budget.TakeReleased(), 0u);
  EXPECT_FALSE(budget.Reserve(101)) << "never more than the whole budget";
}

TEST(BodyBudgetTest, AMovedReservationIsGivenBackOnce) {
  TBodyBudget budget(100);
  TBodyBudget::TReservation kept;
  EXPECT_FALSE(kept);
  {
    TBodyBudget::TReservation made = budget.Reserve(30);
    kept = std::move(made);
  }
  EXPECT_TRUE(kept);
  EXPECT_EQ(budget.InUse(), 30u) << "the moved-from reservation gave nothing back";
  kept = budget.Reserve(50);
  EXPECT_EQ(budget.InUse(), 50u) << "the replaced reservation was given back";
  TBodyBudget::TReservation other(std::move(kept));
  other.Release();
  EXPECT_EQ(budget.InUse(), 0u);
}

TEST(BodyBudgetTest, ConcurrentReservationsAddUp) {
  constexpr size_t kLimit = 1000;
  TBodyBudget budget(kLimit);
  std::vector<std::thread> threads;
  std::vector<int> overLimit(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&budget, &overLimit, t] {
      for (int i = 0; i < 20000; ++i) {
        TBodyBudget::TReservation reservation = budget.Reserve(300);
        if (reservation && budget.InUse() > kLimit) {
          ++overLimit[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(budget.InUse(), 0u);
  EXPECT_EQ(overLimit, std::vector<int>(4, 0)) << "the limit held at every moment";
}

}  // namespace
