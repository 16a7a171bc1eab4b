/*
 * Tests TConcurrentObjectList with TNamedObject items: sorted insertion under a comparator, Sort's
 * need for a comparator, membership by identity, index bounds, and which operations of an owning
 * list free items. It also checks that LockModifications keeps a walker's view steady against a
 * concurrent writer. Ranks set at construction and read through Rank() drive the comparators.
 */
#include "foundation/concurrent/ConcurrentObjectList.h"

#include <gtest/gtest.h>

#include <thread>

#include "foundation/concurrent/ConcurrentTestSupport.h"

namespace {

using TPointingList = TConcurrentObjectList<TNamedObject*>;
using TOwningList = TConcurrentObjectList<std::unique_ptr<TNamedObject>>;

// Orders by rank (a time), with higher ranks (newer) comparing as smaller.
int NewerFirst(const TNamedObject& a, const TNamedObject& b) {
  // For a ranked 10 and b ranked 30 this yields 20, a positive result. Combined with Add's rule, a
  // sorted list ends up in ascending rank.
  return b.Rank() - a.Rank();
}

std::string Names(const TPointingList& list) {
  return list.ToString();
}

TEST(ConcurrentObjectListTest, SortedAddKeepsAscendingTimeAndPutsEqualItemsFirst) {
  TNamedObject t10("t10", nullptr, 10), t30("t30", nullptr, 30), t20("t20", nullptr, 20),
      t20b("t20b", nullptr, 20), t5("t5", nullptr, 5), t40("t40", nullptr, 40);
  TPointingList list;
  list.SetComparator(NewerFirst);
  list.SetSorted(true);
  EXPECT_EQ(list.Add(&t10), 0);
  EXPECT_EQ(list.Add(&t30), 1);
  // Add puts t20 before the first item whose rank is at least 20, here t30: NewerFirst(t20, t30) =
  // 10 >= 0, while NewerFirst(t20, t10) = -10.
  EXPECT_EQ(list.Add(&t20), 1);
  EXPECT_EQ(list.Add(&t20b), 1);  // equal to t20: goes before it
  // t10 already meets the rule (10 - 5 = 5), so t5 goes to the front. t40 finds no rank of at
  // least 40 and goes to the end, at index 5.
  EXPECT_EQ(list.Add(&t5), 0);
  EXPECT_EQ(list.Add(&t40), 5);
  EXPECT_EQ(Names(list), "{t5, t10, t20b, t20, t30, t40}");
}

TEST(ConcurrentObjectListTest, UnsortedAddAppends) {
  TNamedObject a("a"), b("b");
  TPointingList list;
  EXPECT_EQ(list.Add(&a), 0);
  EXPECT_EQ(list.Add(&b), 1);
  EXPECT_EQ(list.First(), &a);
  EXPECT_EQ(list.Last(), &b);
  EXPECT_EQ(list.IndexOf(&b), 1);
}

TEST(ConcurrentObjectListTest, SortNeedsAComparator) {
  TNamedObject a("a", nullptr, 3), b("b", nullptr, 1), c("c", nullptr, 2);
  TPointingList list;
  list.Add(&a);
  list.Add(&b);
  try {
    // The items were added unsorted, and Sort throws before touching them.
    list.Sort();
    FAIL() << "Sort without comparator did not raise";
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Undefined comparator");
  }
  list.Add(&c);
  list.SetComparator(
      [](const TNamedObject& x, const TNamedObject& y) { return x.Rank() - y.Rank(); });
  // Ascending rank: b 1, c 2, a 3.
  list.Sort();
  EXPECT_EQ(Names(list), "{b, c, a}");
}

TEST(ConcurrentObjectListTest, IdentityDecidesMembership) {
  TNamedObject a("a"), lookalike("a"), b("b");
  TPointingList list;
  EXPECT_TRUE(list.AddIfAbsent(&a));
  EXPECT_FALSE(list.AddIfAbsent(&a));
  EXPECT_TRUE(list.AddIfAbsent(&lookalike));
  EXPECT_FALSE(list.Contains(&b));
  EXPECT_EQ(list.IndexOf(&b), -1);
  EXPECT_EQ(list.Replace(&lookalike, &b), &lookalike);
  // The first Replace swapped lookalike out, so the second finds nothing.
  EXPECT_EQ(list.Replace(&lookalike, &b), nullptr);
  EXPECT_TRUE(list.Remove(&a));
  EXPECT_FALSE(list.Remove(&a));
  EXPECT_EQ(list.Extract(&b), &b);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
}

TEST(ConcurrentObjectListTest, IndexesOutsideTheListRaise) {
  TNamedObject a("a"), b("b");
  TPointingList list;
  list.Add(&a);
  EXPECT_THROW(list.GetItem(1), EListError);
  EXPECT_THROW(list.GetItem(-1), EListError);
  // Insert accepts 0 up to Count, here 0 or 1. SwapItems checks both indexes and fails on j.
  EXPECT_THROW(list.Insert(2, &b), EListError);
  EXPECT_THROW(list.SwapItems(0, 1), EListError);
  list.Insert(1, &b);  // Count is a valid insertion point
  list.Insert(0, &b);
  list.SwapItems(0, 1);
  // Insert(1) gives {a, b}, Insert(0) gives {b, a, b}, and swapping 0 and 1 gives {a, b, b}.
  // Insert does not check for duplicates.
  EXPECT_EQ(Names(list), "{a, b, b}");
}

TEST(ConcurrentObjectListTest, OwningListFreesOnlyThroughTheFreeingOperations) {
  std::vector<std::string> freed;
  auto make = [&freed](const char* name) { return std::make_unique<TNamedObject>(name, &freed); };
  {
    TOwningList list;
    list.Add(make("a"));
    list.Add(make("b"));
    list.Add(make("c"));
    TNamedObject* a = list.GetItem(0);
    TNamedObject* b = list.GetItem(1);

    std::unique_ptr<TNamedObject> extracted = list.Extract(a);
    EXPECT_TRUE(freed.empty());
    EXPECT_EQ(extracted.get(), a);

    // Replace hands back the old b, which is freed when ReplaceAndFree compares it with nullptr
    // and discards it.
    EXPECT_TRUE(list.ReplaceAndFree(b, make("b2")));
    EXPECT_EQ(freed, std::vector<std::string>{"b"});
    EXPECT_FALSE(list.ReplaceAndFree(5, make("dropped")));
    EXPECT_TRUE(list.ReplaceAndFree(1, make("c2")));
    EXPECT_TRUE(list.RemoveAndFree(list.First()));
    // The out-of-range index frees the unused argument. Index 1 held c, and First was b2 because a
    // had been extracted.
    EXPECT_EQ(freed, (std::vector<std::string>{"b", "dropped", "c", "b2"}));
    EXPECT_EQ(list.ToString(), "{c2}");

    list.Add(make("d"));
    list.Clear();
    EXPECT_EQ(freed.back(), "d");
    list.Add(make("e"));
  }
  // extracted is destroyed before the list declared ahead of it, so the list's e is freed last.
  EXPECT_EQ(freed.back(), "e");
}

// A walk under LockModifications sees no changes from other threads.
TEST(ConcurrentObjectListTest, LockModificationsHoldsOffWriters) {
  TOwningList list;
  for (int i = 0; i < 10; ++i) {
    list.Add(std::make_unique<TNamedObject>("item"));
  }
  std::atomic<bool> stop{false};
  // Each writer round adds an item and then removes the last one, so the list holds 10 items, or
  // 11 mid-round.
  std::thread writer([&list, &stop] {
    while (!stop) {
      list.Add(std::make_unique<TNamedObject>("new"));
      list.RemoveAndFree(list.Last());
    }
  });
  for (int walk = 0; walk < 200; ++walk) {
    list.LockModifications();
    // With modifications held off, Count stays fixed for the whole walk. Index 10, when present,
    // is the writer's "new" item.
    const int count = list.Count();
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(list.GetItem(i)->Name(), i < 10 ? "item" : "new");
    }
    EXPECT_EQ(list.Count(), count);
    list.UnlockModifications();
  }
  stop = true;
  writer.join();
  // The writer finishes its current round before exiting, so the item it added has been removed.
  EXPECT_EQ(list.Count(), 10);
}

}  // namespace
