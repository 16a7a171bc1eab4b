/*
 * Tests the atomic wrappers one behaviour at a time: compare-and-set tables, counter return
 * values, wrap-around and modulus cycling, text forms, exact comparison of strings and date-times,
 * Lock around compound sequences across threads, and the ownership rules of TAtomicReference,
 * which the fixture observes through a list of freed names.
 */
#include "foundation/concurrent/Atomic.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "foundation/concurrent/ConcurrentTestSupport.h"

namespace {

TEST(AtomicBooleanTest, CompareAndSetStoresOnlyOnMatch) {
  // Each row gives the start value, the expected and new values passed in, the result, and the
  // value afterwards; a false result must leave the start value.
  struct TCase {
    bool m_Initial, m_Expect, m_Update, m_Result, m_Final;
  };
  const TCase cases[] = {
      {false, true, true, false, false},  // mismatch leaves the value alone
      {false, false, true, true, true},
      {true, true, false, true, false},
      {true, false, false, false, true},
  };
  for (const TCase& c : cases) {
    TAtomicBoolean value(c.m_Initial);
    EXPECT_EQ(value.CompareAndSet(c.m_Expect, c.m_Update), c.m_Result)
        << c.m_Initial << " expect " << c.m_Expect;
    EXPECT_EQ(value.GetValue(), c.m_Final) << c.m_Initial << " expect " << c.m_Expect;
  }
}

TEST(AtomicBooleanTest, GetAndSetReturnsThePreviousValue) {
  TAtomicBoolean value(false);
  EXPECT_FALSE(value.GetAndSet(true));
  EXPECT_TRUE(value.GetAndSet(true));
  EXPECT_TRUE(value.GetValue());
}

TEST(AtomicIntegerTest, IncrementAndGetModCycles) {
  struct TCase {
    int32_t m_Value, m_Modulus, m_Expected;
  };
  // Rows are start, modulus and result: 2 gives 3 % 3 = 0, and 5 with modulus 1 gives 0; -3 gives
  // -2 % 5, which C++ truncates toward zero to -2, not 3.
  const TCase cases[] = {{2, 3, 0}, {0, 3, 1}, {1, 3, 2}, {5, 1, 0}, {-3, 5, -2}};
  for (const TCase& c : cases) {
    TAtomicInteger value(c.m_Value);
    EXPECT_EQ(value.IncrementAndGetMod(c.m_Modulus), c.m_Expected) << c.m_Value;
    EXPECT_EQ(value.GetValue(), c.m_Expected) << c.m_Value;
  }
}

TEST(AtomicIntegerTest, IncrementAndGetModRefusesModulusBelowOne) {
  TAtomicInteger value(4);
  // The modulus check comes before the lock and any change, so the value stays 4.
  EXPECT_THROW(value.IncrementAndGetMod(0), EInvalidOperation);
  EXPECT_EQ(value.GetValue(), 4);
}

TEST(AtomicIntegerTest, CounterOperationsReturnBeforeOrAfterAsNamed) {
  // 10 + 5 = 15; GetAndAdd(-3) returns the old 15 and leaves 12; the next four calls move it to
  // 13, 14, 13 and 12, and the Get-first ones return 13 before changing it.
  TAtomicInteger value(10);
  EXPECT_EQ(value.AddAndGet(5), 15);
  EXPECT_EQ(value.GetAndAdd(-3), 15);
  EXPECT_EQ(value.IncrementAndGet(), 13);
  EXPECT_EQ(value.GetAndIncrement(), 13);
  EXPECT_EQ(value.DecrementAndGet(), 13);
  EXPECT_EQ(value.GetAndDecrement(), 13);
  EXPECT_EQ(value.GetValue(), 12);
  EXPECT_FALSE(value.CompareAndSet(11, 0));
  EXPECT_TRUE(value.CompareAndSet(12, 0));
  EXPECT_EQ(value.GetAndSet(7), 0);
}

TEST(AtomicIntegerTest, ArithmeticWrapsAround) {
  // Addition runs on the unsigned type, so max + 1 becomes min and min - 1 becomes max instead of
  // overflowing a signed value.
  TAtomicInteger value(std::numeric_limits<int32_t>::max());
  EXPECT_EQ(value.IncrementAndGet(), std::numeric_limits<int32_t>::min());
  TAtomicInt64 wide(std::numeric_limits<int64_t>::min());
  EXPECT_EQ(wide.DecrementAndGet(), std::numeric_limits<int64_t>::max());
}

TEST(AtomicInt64Test, HoldsValuesBeyondThirtyTwoBits) {
  TAtomicInt64 value(int64_t{1} << 40);
  EXPECT_EQ(value.AddAndGet(int64_t{1} << 40), int64_t{1} << 41);
  EXPECT_EQ(value.ToString(), "2199023255552");
}

TEST(AtomicValueTest, ToStringForms) {
  EXPECT_EQ(TAtomicBoolean(true).ToString(), "True");
  EXPECT_EQ(TAtomicBoolean(false).ToString(), "False");
  EXPECT_EQ(TAtomicInteger(-42).ToString(), "-42");
  // The 600 ms are dropped, not rounded into the seconds.
  EXPECT_EQ(TAtomicDateTime(EncodeDateTime(2024, 3, 5, 7, 8, 9, 600)).ToString(),
            "05/03/2024 07:08:09");
  EXPECT_EQ(TAtomicString("Hello").ToString(), "Hello");
}

TEST(AtomicValueTest, StringAndDateTimeCompareExactly) {
  TAtomicString text("abc");
  EXPECT_FALSE(text.CompareAndSet("ABC", "x"));
  EXPECT_TRUE(text.CompareAndSet("abc", "x"));
  EXPECT_EQ(text.GetValue(), "x");

  const TDateTime noon = EncodeDateTime(2024, 1, 1, 12, 0, 0);
  TAtomicDateTime time(noon);
  // One millisecond later is a different value, so the exchange fails; the store that follows sets
  // a plain number as the TDateTime.
  EXPECT_FALSE(time.CompareAndSet(IncMilliseconds(noon, 1), 0));
  EXPECT_TRUE(time.CompareAndSet(noon, 1.5));
  EXPECT_EQ(time.GetValue(), 1.5);
}

// Lock makes a read-modify-write sequence of several calls one step, and the
// holder may call the value's own operations meanwhile.
TEST(AtomicValueTest, LockMakesCompoundSequencesAtomic) {
  TAtomicInt64 counter(0);
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each round reads, yields to widen the gap, then writes. Without Lock, two threads could read
    // the same value and lose an increment. The recursive lock lets GetValue and SetValue take it
    // again inside.
    threads.emplace_back([&counter] {
      for (int i = 0; i < kRounds; ++i) {
        counter.Lock();
        const int64_t seen = counter.GetValue();
        std::this_thread::yield();
        counter.SetValue(seen + 1);
        counter.Unlock();
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  // 4 threads times 2000 rounds make 8000 only if no increment was lost.
  EXPECT_EQ(counter.GetValue(), kThreads * kRounds);
}

class AtomicReferenceTest : public ::testing::Test {
 protected:
  // Objects made here record their name in m_Freed when destroyed, as the expectations below rely
  // on.
  std::unique_ptr<TNamedObject> Make(const std::string& name) {
    return std::make_unique<TNamedObject>(name, &m_Freed);
  }
  std::vector<std::string> m_Freed;
};

TEST_F(AtomicReferenceTest, SettingTheHeldObjectAgainKeepsItAlive) {
  TAtomicReference<TNamedObject> reference(Make("a"));
  TNamedObject* held = reference.GetValue();
  // A second unique_ptr to the held object: ForgetIfHeldLocked releases it instead of storing it,
  // so nothing is deleted twice.
  reference.SetValue(std::unique_ptr<TNamedObject>(held));
  EXPECT_TRUE(m_Freed.empty());
  EXPECT_EQ(reference.GetValue(), held);
  EXPECT_EQ(reference.ToString(), "a");  // still readable
  EXPECT_TRUE(reference.CompareAndSet(held, std::unique_ptr<TNamedObject>(held)));
  // Handing back the held object returns no previous one, since ownership never moved.
  EXPECT_EQ(reference.GetAndSet(std::unique_ptr<TNamedObject>(held)), nullptr);
  EXPECT_TRUE(m_Freed.empty());
}

TEST_F(AtomicReferenceTest, SettingAnotherObjectFreesThePrevious) {
  TAtomicReference<TNamedObject> reference(Make("a"));
  reference.SetValue(Make("b"));
  EXPECT_EQ(m_Freed, std::vector<std::string>{"a"});
  EXPECT_EQ(reference.ToString(), "b");
}

TEST_F(AtomicReferenceTest, GetAndSetHandsThePreviousObjectToTheCaller) {
  TAtomicReference<TNamedObject> reference(Make("a"));
  std::unique_ptr<TNamedObject> previous = reference.GetAndSet(Make("b"));
  ASSERT_NE(previous, nullptr);
  EXPECT_EQ(previous->Name(), "a");
  EXPECT_TRUE(m_Freed.empty());
}

TEST_F(AtomicReferenceTest, CompareAndSetComparesIdentity) {
  TAtomicReference<TNamedObject> reference(Make("a"));
  // It has the same name but is a different object, made without the list, so only identity tells
  // them apart.
  auto lookalike = std::make_unique<TNamedObject>("a");
  EXPECT_FALSE(reference.CompareAndSet(lookalike.get(), Make("refused")));
  EXPECT_EQ(m_Freed, std::vector<std::string>{"refused"});  // not stored, so dropped
  EXPECT_EQ(reference.ToString(), "a");

  // Matching the held pointer frees "a" and stores "b".
  EXPECT_TRUE(reference.CompareAndSet(reference.GetValue(), Make("b")));
  EXPECT_EQ(m_Freed, (std::vector<std::string>{"refused", "a"}));
  EXPECT_EQ(reference.ToString(), "b");
}

TEST_F(AtomicReferenceTest, HasValueAndDestructionFreesTheHeldObject) {
  {
    TAtomicReference<TNamedObject> reference;
    EXPECT_FALSE(reference.HasValue());
    EXPECT_EQ(reference.ToString(), "null");
    reference.SetValue(Make("a"));
    EXPECT_TRUE(reference.HasValue());
  }
  // Leaving the scope destroys the held unique_ptr, which frees "a".
  EXPECT_EQ(m_Freed, std::vector<std::string>{"a"});
}

}  // namespace
