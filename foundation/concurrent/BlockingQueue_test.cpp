/*
 * Tests the queue's waiting behaviour with real threads and sleeps: none on empty, timeouts
 * measured on the steady clock, wake-up by Put, Clear during a wait, and many producers and
 * consumers sharing one queue.
 */
#include "foundation/concurrent/BlockingQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "foundation/concurrent/ConcurrentTestSupport.h"

namespace {

TEST(BlockingQueueTest, FirstInFirstOutAndNoneWhenEmpty) {
  TBlockingQueue<std::string> queue;
  // For strings, the none value is the empty string.
  EXPECT_EQ(queue.Poll(), "");
  queue.Put("a");
  queue.Put("b");
  EXPECT_EQ(queue.Count(), 2);
  EXPECT_EQ(queue.Take(), "a");
  EXPECT_EQ(queue.Poll(), "b");
  EXPECT_TRUE(queue.IsEmpty());
}

TEST(BlockingQueueTest, PollWithTimeoutOnAnEmptyQueueWaitsAboutTheTimeout) {
  TBlockingQueue<std::unique_ptr<int>> queue;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(queue.Poll(300), nullptr);
  // The deadline is set on the steady clock before waiting, so the empty poll returns only after
  // the full 300 ms.
  EXPECT_GE(MillisecondsSince(start), 300);
}

TEST(BlockingQueueTest, PutDuringAPollWithTimeoutEndsTheWaitAtOnce) {
  TBlockingQueue<std::unique_ptr<int>> queue;
  TTestSignal polling;
  std::thread producer([&queue, &polling] {
    polling.WaitFor();
    // The signal lets the 50 ms delay start only once the poll is about to begin, so the Put
    // usually lands during the wait; if it lands first, the predicate sees the element at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    queue.Put(std::make_unique<int>(7));
  });
  const auto start = std::chrono::steady_clock::now();
  polling.Notify();
  std::unique_ptr<int> element = queue.Poll(60'000);
  const int64_t waited = MillisecondsSince(start);
  producer.join();
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(*element, 7);
  EXPECT_LT(waited, 30'000);  // woken by the Put, not by the timeout
}

TEST(BlockingQueueTest, TakeWaitsForAProducer) {
  TBlockingQueue<int> queue;
  std::thread producer([&queue] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    queue.Put(42);
  });
  EXPECT_EQ(queue.Take(), 42);
  producer.join();
}

TEST(BlockingQueueTest, ClearDropsElementsAndWaitersKeepWaiting) {
  TBlockingQueue<std::unique_ptr<int>> queue;
  queue.Put(std::make_unique<int>(1));
  queue.Clear();
  EXPECT_TRUE(queue.IsEmpty());
  std::thread clearer([&queue] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // This Clear wakes the waiting Take, which finds an empty queue and waits again until element
    // 2 arrives; element 1 was already dropped.
    queue.Clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.Put(std::make_unique<int>(2));
  });
  std::unique_ptr<int> element = queue.Take();
  clearer.join();
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(*element, 2);
}

// Every element put by any producer is taken exactly once.
TEST(BlockingQueueTest, ManyProducersAndConsumers) {
  TBlockingQueue<int> queue;
  constexpr int kPerProducer = 1000;
  constexpr int kProducers = 3;
  std::atomic<long> sum{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < 2; ++c) {
    threads.emplace_back([&queue, &sum] {
      for (;;) {
        const int element = queue.Take();
        // A negative element is the stop signal, and each consumer leaves at the first one it
        // takes.
        if (element < 0) {
          return;
        }
        sum += element;
      }
    });
  }
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&queue] {
      for (int i = 1; i <= kPerProducer; ++i) {
        queue.Put(i);
      }
    });
  }
  for (auto& producer : producers) {
    producer.join();
  }
  // These are put after every producer has joined, so the two stop signals queue behind all the
  // numbers, one for each consumer.
  queue.Put(-1);
  queue.Put(-1);
  for (auto& thread : threads) {
    thread.join();
  }
  // 3 producers times (1 + ... + 1000) = 3 × 500500 = 1501500.
  EXPECT_EQ(sum, long{kProducers} * kPerProducer * (kPerProducer + 1) / 2);
}

}  // namespace
