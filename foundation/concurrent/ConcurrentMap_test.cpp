/*
 * Tests TConcurrentMapStringObject and TConcurrentMap in three ways: single-threaded checks of key
 * case, insertion order, identity and the return values of operations; owning variants that pass a
 * shared freed vector to TNamedObject, whose expected contents trace which operations destroy a
 * value; and multi-threaded runs that count winners or increments to check atomicity. TPointingMap
 * leaves lifetimes to stack objects in the test, while TOwningMap and the unique_ptr
 * TConcurrentMap take ownership.
 */
#include "foundation/concurrent/ConcurrentMap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "foundation/concurrent/ConcurrentMapStringObject.h"
#include "foundation/concurrent/ConcurrentTestSupport.h"

using ::testing::UnorderedElementsAre;

namespace {

using TPointingMap = TConcurrentMapStringObject<TNamedObject*>;
using TOwningMap = TConcurrentMapStringObject<std::unique_ptr<TNamedObject>>;

TEST(ConcurrentMapStringObjectTest, NotCaseSensitiveStoresLowerCaseKeys) {
  TNamedObject value("v");
  TPointingMap map(false);
  map.Put("MixedCase", &value);
  EXPECT_EQ(map.Get("MIXEDCASE"), &value);
  EXPECT_EQ(map.GetKey(0), "mixedcase");
  EXPECT_EQ(map.ToString(), "{mixedcase=v}");
}

TEST(ConcurrentMapStringObjectTest, CaseSensitiveKeepsTheKeyButLooksUpWithoutCase) {
  TNamedObject first("first");
  TNamedObject second("second");
  TPointingMap map(true);
  map.Put("MixedCase", &first);
  EXPECT_EQ(map.GetKey(0), "MixedCase");
  EXPECT_EQ(map.Get("mixedcase"), &first);
  EXPECT_TRUE(map.ContainsKey("MIXEDCASE"));

  // The same key in other letters is the same entry, now written the new way.
  EXPECT_EQ(map.Put("MIXEDCASE", &second), &first);
  EXPECT_EQ(map.Count(), 1);
  // Put found the old entry by SameText, erased it and appended NormalKey of the new spelling. A
  // case-sensitive map keeps that spelling unchanged, so the only key now reads MIXEDCASE.
  EXPECT_EQ(map.ToString(), "{MIXEDCASE=second}");
}

TEST(ConcurrentMapStringObjectTest, PutMovesTheEntryToTheEnd) {
  TNamedObject a("a"), b("b"), c("c");
  TPointingMap map(false);
  map.Put("a", &a);
  map.Put("b", &b);
  // Put erases the existing "a" entry and appends a new one, so the order becomes b, then a. The
  // returned pointer is the replaced &a.
  EXPECT_EQ(map.Put("a", &c), &a);
  EXPECT_EQ(map.ToString(), "{b=b, a=c}");
  EXPECT_EQ(map.Get(1), &c);
}

TEST(ConcurrentMapStringObjectTest, PutIfAbsentLeavesThePresentValue) {
  TNamedObject present("present"), other("other");
  TPointingMap map(false);
  EXPECT_EQ(map.PutIfAbsent("k", &present), nullptr);
  // The map is not case-sensitive, so "K" finds the "k" entry. The present value comes back and
  // &other is never stored.
  EXPECT_EQ(map.PutIfAbsent("K", &other), &present);
  EXPECT_EQ(map.Get("k"), &present);
  EXPECT_EQ(map.Count(), 1);
}

TEST(ConcurrentMapStringObjectTest, ReplaceAndRemoveOnlyActOnPresentEntries) {
  TNamedObject a("a"), b("b"), lookalike("a");
  TPointingMap map(false);
  // The key is absent, so SwapLocked fails: nullptr is returned and &a is not stored, which leaves
  // the map empty.
  EXPECT_EQ(map.Replace("k", &a), nullptr);
  EXPECT_TRUE(map.IsEmpty());

  map.Put("k", &a);
  EXPECT_EQ(map.Replace("k", &b), &a);
  EXPECT_TRUE(map.ContainsValue(&b));
  // lookalike has the name "a" but is another object, and ContainsValue compares pointers.
  EXPECT_FALSE(map.ContainsValue(&lookalike));

  EXPECT_EQ(map.Remove("k", &a), nullptr);  // identity, not equality
  EXPECT_EQ(map.Remove("k", &b), &b);
  EXPECT_EQ(map.Remove("k"), nullptr);
  map.Put("x", &a);
  map.Clear();
  EXPECT_TRUE(map.IsEmpty());
}

TEST(ConcurrentMapStringObjectTest, IndexOutsideRaisesListIndexError) {
  TNamedObject a("a");
  TPointingMap map(false);
  map.Put("a", &a);
  // With one entry, -1 and 1 are the nearest indexes below and above the valid range. Get(int) and
  // GetKey both check through EntryLocked.
  for (int index : {-1, 1}) {
    try {
      map.Get(index);
      FAIL() << index;
    } catch (const EListError& e) {
      EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(index) + ")");
    }
    EXPECT_THROW(map.GetKey(index), EListError);
  }
}

TEST(ConcurrentMapStringObjectTest, OwningMapFreesOnlyThroughTheFreeingOperations) {
  std::vector<std::string> freed;
  auto make = [&freed](const char* name) { return std::make_unique<TNamedObject>(name, &freed); };
  {
    TOwningMap map(false);
    map.Put("a", make("a"));
    // Put hands the replaced value back as a unique_ptr, so "a" lives on in previous until the
    // block ends.
    std::unique_ptr<TNamedObject> previous = map.Put("a", make("a2"));
    EXPECT_TRUE(freed.empty());  // handed back, not freed
    EXPECT_EQ(previous->Name(), "a");

    // The key is present, so the stored a2 comes back. The unused argument is destroyed when
    // PutIfAbsent returns.
    EXPECT_NE(map.PutIfAbsent("a", make("refused")), nullptr);
    EXPECT_EQ(freed, std::vector<std::string>{"refused"});

    map.Put("b", make("b"));
    // SwapLocked leaves the old b in the by-value parameter, which is freed on return. For the
    // absent key "none", the new value stays in the parameter and is freed instead.
    EXPECT_TRUE(map.ReplaceAndFree("b", make("b2")));
    EXPECT_FALSE(map.ReplaceAndFree("none", make("dropped")));
    EXPECT_TRUE(map.RemoveAndFree("a"));
    EXPECT_FALSE(map.RemoveAndFree("a"));
    EXPECT_EQ(freed, (std::vector<std::string>{"refused", "b", "dropped", "a2"}));

    map.Put("c", make("c"));
    std::unique_ptr<TNamedObject> removed = map.Remove("c");
    EXPECT_EQ(removed->Name(), "c");
    map.Put("d", make("d"));
    map.ClearAndFree();
    EXPECT_EQ(freed.back(), "d");
    map.Put("e", make("e"));
  }
  // Locals are destroyed in reverse order: removed ("c") and previous ("a") go first, then the map
  // declared before them, whose last value is "e".
  EXPECT_EQ(freed.back(), "e");  // destruction frees what is left
}

// Many threads registering the same keys end with one entry per key.
TEST(ConcurrentMapStringObjectTest, PutIfAbsentHasOneWinnerPerKey) {
  // Four threads race on the same 200 keys. PutIfAbsent returns nullptr only to the call that
  // stored, so each key has exactly one winner; the losers' objects are freed inside PutIfAbsent.
  TOwningMap map(false);
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&map, &winners] {
      for (int k = 0; k < 200; ++k) {
        if (map.PutIfAbsent("Key" + std::to_string(k), std::make_unique<TNamedObject>("v")) ==
            nullptr) {
          ++winners;
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(winners, 200);
  EXPECT_EQ(map.Count(), 200);
}

TEST(ConcurrentMapTest, ValuesAreCopiedOutAndDefaultsFillGaps) {
  TConcurrentMap<std::string, int> map;
  EXPECT_TRUE(map.IsEmpty());
  map.Put("one", 1);
  map.Put("two", 2);
  map.Put("one", 11);
  int value = 0;
  EXPECT_TRUE(map.TryGetValue("one", value));
  EXPECT_EQ(value, 11);
  EXPECT_FALSE(map.TryGetValue("three", value));
  EXPECT_EQ(map.GetValue("three", -1), -1);
  // The default argument is TView(), which is 0 for int.
  EXPECT_EQ(map.GetValue("three"), 0);
  // try_emplace keeps the stored 2; PutIfAbsent returns a copy of it and ignores 22.
  EXPECT_EQ(map.PutIfAbsent("two", 22), 2);
  EXPECT_EQ(map.GetValue("two"), 2);
  EXPECT_TRUE(map.ContainsValue(11));
  EXPECT_FALSE(map.ContainsValue(1));
  // Keys come out of an unordered_map, so only the set of keys is checked.
  EXPECT_THAT(map.ToKeysArray(), UnorderedElementsAre("one", "two"));
  EXPECT_TRUE(map.Remove("one"));
  EXPECT_FALSE(map.Remove("one"));
  EXPECT_FALSE(map.ContainsKey("one"));
  map.Clear();
  EXPECT_EQ(map.Count(), 0);
}

TEST(ConcurrentMapTest, OwningMapFreesOnReplaceRemoveAndClear) {
  std::vector<std::string> freed;
  auto make = [&freed](const char* name) { return std::make_unique<TNamedObject>(name, &freed); };
  TConcurrentMap<int, std::unique_ptr<TNamedObject>> map;
  map.Put(1, make("a"));
  // insert_or_assign destroys the previous unique_ptr, freeing "a" at once.
  map.Put(1, make("b"));
  EXPECT_EQ(freed, std::vector<std::string>{"a"});
  EXPECT_EQ(map.GetValue(1)->Name(), "b");
  EXPECT_EQ(map.GetValue(2), nullptr);

  TNamedObject* present = map.GetValue(1);
  // try_emplace does not move from the argument when the key exists, so refused stays in the
  // parameter and is freed on return, which puts it in freed before b.
  EXPECT_EQ(map.PutIfAbsent(1, make("refused")), present);
  EXPECT_EQ(map.PutIfAbsent(2, make("c")), nullptr);
  EXPECT_TRUE(map.ContainsValue(present));
  EXPECT_TRUE(map.Remove(1));
  map.Clear();
  EXPECT_EQ(freed, (std::vector<std::string>{"a", "refused", "b", "c"}));
}

// The lock holder may call the map's own operations: look up, then insert.
TEST(ConcurrentMapTest, LockMakesLookupAndInsertOneStep) {
  TConcurrentMap<std::string, int> map;
  std::vector<std::thread> threads;
  std::atomic<int> inserted{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&map, &inserted] {
      for (int i = 0; i < 500; ++i) {
        // The recursive mutex lets the holder call ContainsKey, Put and GetValue, which lock it
        // again. Without Lock/Unlock, two threads could both insert, or both read the same count
        // and lose an increment.
        map.Lock();
        if (!map.ContainsKey("counter")) {
          map.Put("counter", 0);
          ++inserted;
        }
        map.Put("counter", map.GetValue("counter") + 1);
        map.Unlock();
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(inserted, 1);
  // 4 threads times 500 increments.
  EXPECT_EQ(map.GetValue("counter"), 2000);
}

}  // namespace
