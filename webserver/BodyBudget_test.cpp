/*
 * Checks TBodyBudget in four ways. Each test runs a sequence of reservations and states whether
 * each one fits under the total, per-client and small-body limits. Other checks confirm that moves
 * and repeated releases give bytes back exactly once, and that threads reserving at the same time
 * never push the bytes in use past the total.
 */
#include "webserver/BodyBudget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// One budget shared by all, without per-client limit or reserve.
TBodyBudget::TLimits SharedOnly(size_t total) {
  // With m_PerClient equal to the total, only the total limits a client; the small-body fields
  // stay 0, so there is no reserve.
  return {.m_Total = total, .m_PerClient = total};
}

TEST(BodyBudgetTest, ReservesUpToTheLimitAndTakesBackWhatEnds) {
  TBodyBudget budget(SharedOnly(100));
  TBodyBudget::TReservation first = budget.Reserve("a", 60);
  ASSERT_TRUE(first);
  EXPECT_FALSE(budget.Reserve("b", 41)) << "60 + 41 lies beyond 100";
  EXPECT_EQ(budget.InUse(), 60u) << "a refused reservation holds nothing";
  TBodyBudget::TReservation second = budget.Reserve("b", 40);
  EXPECT_TRUE(second) << "up to the limit itself";
  EXPECT_FALSE(budget.Reserve("c", 1));
  first.Release();
  // A second Release finds a null budget and gives nothing back.
  first.Release();
  EXPECT_EQ(budget.InUse(), 40u) << "released once";
  {
    TBodyBudget::TReservation third = budget.Reserve("a", 60);
    EXPECT_TRUE(third);
    EXPECT_EQ(budget.InUse(), 100u);
  }
  EXPECT_EQ(budget.InUse(), 40u) << "given back at its end";
  // 60 from first plus 60 from third make 120; the read resets the count, so the next read gives
  // 0.
  EXPECT_EQ(budget.TakeReleased(), 120u);
  EXPECT_EQ(budget.TakeReleased(), 0u);
  EXPECT_FALSE(budget.Reserve("a", 101)) << "never more than the whole budget";
  // SIZE_MAX would wrap if it were added to the bytes already held; Fits only subtracts from
  // limits.
  EXPECT_FALSE(budget.Reserve("a", SIZE_MAX)) << "no length wraps around";
}

TEST(BodyBudgetTest, AMovedReservationIsGivenBackOnce) {
  TBodyBudget budget(SharedOnly(100));
  TBodyBudget::TReservation kept;
  EXPECT_FALSE(kept);
  {
    TBodyBudget::TReservation made = budget.Reserve("a", 30);
    kept = std::move(made);
  }
  EXPECT_TRUE(kept);
  EXPECT_EQ(budget.InUse(), 30u) << "the moved-from reservation gave nothing back";
  // The assignment gives back the 30 it held before taking the new 50.
  kept = budget.Reserve("a", 50);
  EXPECT_EQ(budget.InUse(), 50u) << "the replaced reservation was given back";
  TBodyBudget::TReservation other(std::move(kept));
  other.Release();
  EXPECT_EQ(budget.InUse(), 0u);
  EXPECT_TRUE(budget.Reserve("a", 100)) << "the client's share was given back with it";
}

// Reservations made one after the other, each kept: whether each fits.
struct TReserveStep {
  const char* m_Description;
  const char* m_Client;
  size_t m_Bytes;
  bool m_Fits;
};

// Every reservation stays in held until the function returns, so each step sees all earlier ones,
// and all are given back at return. That is why InUse reads 0 after each call.
void ExpectSteps(TBodyBudget& budget, const std::vector<TReserveStep>& steps) {
  std::vector<TBodyBudget::TReservation> held;
  for (const TReserveStep& step : steps) {
    TBodyBudget::TReservation reservation = budget.Reserve(step.m_Client, step.m_Bytes);
    EXPECT_EQ(static_cast<bool>(reservation), step.m_Fits) << step.m_Description;
    held.push_back(std::move(reservation));
  }
}

TEST(BodyBudgetTest, OneClientTakesNoMoreThanItsShare) {
  TBodyBudget budget({.m_Total = 100, .m_PerClient = 40});
  // Trace: a holds 30, so 11 more make 41, which is over 40. b takes 40 and c takes 20, so the
  // total stands at 100 and c's extra byte fails.
  ExpectSteps(budget, {
                          {"a within its share", "a", 30, true},
                          {"a beyond its share", "a", 11, false},
                          {"a up to its share", "a", 10, true},
                          {"a once its share is held", "a", 1, false},
                          {"b has a share of its own", "b", 40, true},
                          {"c takes what is left", "c", 20, true},
                          {"c beyond the whole budget", "c", 1, false},
                      });
  EXPECT_EQ(budget.InUse(), 0u);
  ExpectSteps(budget, {{"a again, once its bodies ended", "a", 40, true}});
}

// A client whose bodies together are small gets through while the clients
// with large bodies hold all they may.
TEST(BodyBudgetTest, TheReserveIsKeptForClientsWithSmallBodies) {
  TBodyBudget budget({.m_Total = 100, .m_PerClient = 50, .m_SmallBody = 10, .m_SmallReserve = 20});
  // Open part is 100 - 20 = 80. a 50 plus b 31 would make 81, and b is not small, so it is
  // refused. At 80 in use, c's 6 and then 4 come from the reserve because c's total stays within
  // 10. d's 10 brings the total to 100, so e gets nothing.
  ExpectSteps(budget, {
                          {"a, large", "a", 50, true},
                          {"b, large, beyond what the reserve leaves", "b", 31, false},
                          {"b, large, up to the reserve", "b", 30, true},
                          {"b, small, but it holds a large body", "b", 5, false},
                          {"c, small, from the reserve", "c", 6, true},
                          {"c, small, while its bodies stay small", "c", 4, true},
                          {"c, whose bodies would no longer be small", "c", 1, false},
                          {"d, above the small size", "d", 11, false},
                          {"d, small", "d", 10, true},
                          {"e, small, but the whole budget is held", "e", 1, false},
                      });
}

// Four threads, two under each client name, each reserve 300 and give it back at the end of every
// iteration. The per-client share of 700 allows two at once per name, and the total of 1000 allows
// at most three at once.
TEST(BodyBudgetTest, ConcurrentReservationsAddUp) {
  constexpr size_t kLimit = 1000;
  TBodyBudget budget({.m_Total = kLimit, .m_PerClient = 700});
  std::vector<std::thread> threads;
  std::vector<int> overLimit(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&budget, &overLimit, t] {
      const std::string client = t % 2 == 0 ? "even" : "odd";
      for (int i = 0; i < 20000; ++i) {
        TBodyBudget::TReservation reservation = budget.Reserve(client, 300);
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
  // After the joins, 600 for one name and 400 for the other fit together only if every share went
  // back to zero.
  ExpectSteps(budget, {{"every share was given back", "even", 600, true},
                       {"the other's too", "odd", 400, true}});
}

}  // namespace
