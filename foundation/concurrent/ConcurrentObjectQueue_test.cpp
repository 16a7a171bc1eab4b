/*
 * Tests the object queue and the case-insensitive string set through their public calls. The
 * fixture pushes TNamedObject items that append their name to m_Freed when destroyed, so each test
 * can tell whether the queue freed an item or handed its ownership out. The queue tests fix the
 * position order: index 0 and ToString start at the newest item, while Pop and Peek without an
 * argument take the oldest. The set tests check case folding, insertion order, index errors and
 * that a clone shares no storage.
 */
#include "foundation/concurrent/ConcurrentObjectQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/concurrent/ConcurrentStringSet.h"
#include "foundation/concurrent/ConcurrentTestSupport.h"

using ::testing::MatchesRegex;

namespace {

class ConcurrentObjectQueueTest : public ::testing::Test {
 protected:
  void PushAll(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      m_Queue.Push(std::make_unique<TNamedObject>(name, &m_Freed));
    }
  }
  std::string PopName() {
    std::unique_ptr<TNamedObject> item = m_Queue.Pop();
    return item ? item->Name() : "none";
  }

  // Declared before m_Queue so it is destroyed after it: the queue's remaining items still write
  // their names here while the fixture is torn down.
  std::vector<std::string> m_Freed;
  TConcurrentObjectQueue<TNamedObject> m_Queue;
};

TEST_F(ConcurrentObjectQueueTest, PopsInPushOrderAndPeekZeroIsTheNewest) {
  PushAll({"a", "b", "c"});
  EXPECT_EQ(m_Queue.Peek(0)->Name(), "c");
  EXPECT_EQ(m_Queue.Peek()->Name(), "a");
  EXPECT_EQ(m_Queue.ToString(), "{c, b, a}");
  EXPECT_EQ(PopName(), "a");
  EXPECT_EQ(PopName(), "b");
  EXPECT_EQ(PopName(), "c");
  EXPECT_EQ(PopName(), "none");
  EXPECT_EQ(m_Queue.Peek(), nullptr);
  EXPECT_TRUE(m_Queue.IsEmpty());
}

TEST_F(ConcurrentObjectQueueTest, PopAndPushRotatesTheOldestToTheFront) {
  EXPECT_EQ(m_Queue.PopAndPush(), nullptr);
  PushAll({"a", "b", "c"});
  EXPECT_EQ(m_Queue.PopAndPush()->Name(), "a");
  EXPECT_EQ(m_Queue.ToString(), "{a, c, b}");
  EXPECT_EQ(m_Queue.Count(), 3);
  EXPECT_TRUE(m_Freed.empty());
}

TEST_F(ConcurrentObjectQueueTest, PositionsOutsideTheQueue) {
  PushAll({"a", "b"});
  EXPECT_EQ(m_Queue.Peek(2), nullptr);
  EXPECT_EQ(m_Queue.Peek(-1), nullptr);
  EXPECT_THROW(m_Queue.Remove(2), EListError);
  // Of two items, position 1 is the oldest, "a"; Remove hands its ownership out, so nothing is
  // freed.
  std::unique_ptr<TNamedObject> removed = m_Queue.Remove(1);
  EXPECT_EQ(removed->Name(), "a");
  EXPECT_TRUE(m_Freed.empty());
}

TEST_F(ConcurrentObjectQueueTest, ClearFreesTheItems) {
  PushAll({"a", "b"});
  m_Queue.Clear();
  // Clear frees the newest item first, so "b" is recorded before "a".
  EXPECT_EQ(m_Freed, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(m_Queue.Count(), 0);
}

TEST(ConcurrentStringSetTest, MembersCompareWithoutCaseAndKeepTheirOrder) {
  TConcurrentStringSet set;
  set.Add("192.168.1.");
  set.Add("10.0.0.");
  set.Add("Alpha");
  // Differs from "Alpha" only in case, so it is not added and the first spelling stays.
  set.Add("ALPHA");
  EXPECT_EQ(set.Count(), 3);
  EXPECT_TRUE(set.Contains("alpha"));
  EXPECT_EQ(set.GetItem(2), "Alpha");
  EXPECT_THROW(set.GetItem(3), EListError);
  EXPECT_EQ(set.Join(";"), "192.168.1.;10.0.0.;Alpha");
  set.Remove("aLPHA");
  EXPECT_FALSE(set.Contains("Alpha"));
  EXPECT_THAT(set.ToString(),
              MatchesRegex("StringSet@[0-9A-F]+\\[192\\.168\\.1\\., 10\\.0\\.0\\.\\]"));
}

TEST(ConcurrentStringSetTest, CloneIsIndependent) {
  TConcurrentStringSet set;
  set.Add("a");
  std::unique_ptr<TConcurrentStringSet> copy = set.Clone();
  copy->Add("b");
  set.Clear();
  EXPECT_TRUE(set.IsEmpty());
  EXPECT_EQ(copy->Join(","), "a,b");
}

}  // namespace
