/*
 * Pins the batch wire form with hand-built byte strings and checks that reading them gives back
 * the same messages. Malformed bodies must raise EBatchFormatError. The outbound queue must drop
 * its oldest message when full and cap each batch at what a reader accepts.
 */
#include "desktop/RemoteActorsBatch.h"

#include <gtest/gtest.h>

#include "desktop/ActorMessageQueue.h"

namespace {

// Each int becomes one byte, so values above 127, such as 0xE9, still land as that byte.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) {
    bytes += static_cast<char>(value);
  }
  return bytes;
}

TActorMessageList List(TActorMessagePtr message) {
  TActorMessageList list;
  list.push_back(std::move(message));
  return list;
}

TEST(RemoteActorsBatchTest, WritesTheWireForm) {
  // Expected sizes add up as the 6-byte header, then per message 3 bytes of hops and time-to-live,
  // then each text's count and UTF-16 bytes. The empty-text case is 6 + 3 + 1 + 1 = 11, with 10000
  // written as 0x10 0x27.
  const struct {
    const char* description;
    TActorMessageList messages;
    std::string expected;
  } cases[] = {
      {"zero messages", {}, Bytes({6, 0, 0, 0, 0, 0})},
      {"empty texts", List(TActorMessage::Create("", "", 10000, 0)),
       Bytes({11, 0, 0, 0, 1, 0, 0, 0x10, 0x27, 0, 0})},
      {"hops, time-to-live and UTF-16 texts",
       List(TActorMessage::Create("a", "\xC3\xA9", 0x0102, 1)),  // "é"
       Bytes({15, 0, 0, 0, 1, 0, 1, 2, 1, 2, 'a', 0, 2, 0xE9, 0})},
      {"a character outside the BMP as a surrogate pair",
       List(TActorMessage::Create("x", "\xF0\x9F\x98\x80", 0, 0)),  // U+1F600
       Bytes({17, 0, 0, 0, 1, 0, 0, 0, 0, 2, 'x', 0, 4, 0x3D, 0xD8, 0x00, 0xDE})},
  };
  // Each case is checked in both directions, so writer and reader must agree on the same bytes.
  for (const auto& c : cases) {
    EXPECT_EQ(TRemoteActorsBatch::Write(c.messages), c.expected) << c.description;
    TActorMessageList read = TRemoteActorsBatch::Read(c.expected);
    ASSERT_EQ(read.size(), c.messages.size()) << c.description;
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i]->GetRecipient(), c.messages[i]->GetRecipient()) << c.description;
      EXPECT_EQ(read[i]->GetMessage(), c.messages[i]->GetMessage()) << c.description;
      EXPECT_EQ(read[i]->GetHops(), c.messages[i]->GetHops()) << c.description;
      EXPECT_EQ(read[i]->GetTimeToLive(), c.messages[i]->GetTimeToLive()) << c.description;
    }
  }
}

TEST(RemoteActorsBatchTest, LongTextsTakeATwoByteLength) {
  const std::string recipient(70, 'r');
  const std::string batch =
      TRemoteActorsBatch::Write(List(TActorMessage::Create(recipient, "", 10000, 0)));
  // 70 characters are 140 bytes: the length 0x8C 0x01 after hops and time-to-live.
  ASSERT_GE(batch.size(), 11u);
  // Offset 9 skips the 6-byte header and the 3 bytes of hops and time-to-live.
  EXPECT_EQ(batch.substr(9, 2), Bytes({0x8C, 0x01}));
  EXPECT_EQ(batch.size(), 6u + 3 + 2 + 140 + 1);
  // A time-to-live of 0 here against 10000 in the batch shows that RecordSize depends only on
  // field widths, not on values.
  EXPECT_EQ(TRemoteActorsBatch::RecordSize(*TActorMessage::Create(recipient, "", 0, 0)),
            batch.size() - TRemoteActorsBatch::kHeaderSize);
  EXPECT_EQ(TRemoteActorsBatch::Read(batch).at(0)->GetRecipient(), recipient);
}

TEST(RemoteActorsBatchTest, KeepsTheOrderOfSeveralMessages) {
  TActorMessageList messages;
  for (const char* name : {"one", "two", "three"}) {
    messages.push_back(TActorMessage::Create(name, std::string("{\"n\":\"") + name + "\"}", 7, 0));
  }
  TActorMessageList read = TRemoteActorsBatch::Read(TRemoteActorsBatch::Write(messages));
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0]->GetRecipient(), "one");
  EXPECT_EQ(read[2]->GetMessage(), "{\"n\":\"three\"}");
}

TEST(RemoteActorsBatchTest, RefusesMalformedBodies) {
  const std::string good =
      TRemoteActorsBatch::Write(List(TActorMessage::Create("helper.idle", "{}", 10000, 0)));
  // The bodies fail at different points in the reader: the header reads, a record's fields, the
  // varint limit, the odd-count test, the trailing-bytes test or the overall size test. For
  // example, good cut to 8 bytes keeps the header, the hop count and one byte of the time-to-live.
  const struct {
    const char* description;
    std::string bytes;
  } cases[] = {
      {"empty body", ""},
      {"cut inside the header", Bytes({6, 0, 0, 0, 0})},
      {"a count with no messages behind it", Bytes({6, 0, 0, 0, 1, 0})},
      {"cut inside the last text", good.substr(0, good.size() - 1)},
      {"cut inside the hop and time-to-live fields", good.substr(0, 8)},
      {"a length beyond what remains", Bytes({11, 0, 0, 0, 1, 0, 0, 0, 0, 0x7F, 0})},
      {"a length of more than 32 bits",
       Bytes({0, 0, 0, 0, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      {"an odd UTF-16 byte count", Bytes({12, 0, 0, 0, 1, 0, 0, 0, 0, 1, 'a', 0})},
      {"bytes after the last message", good + "x"},
      {"text instead of a batch", "hello, service"},
      {"larger than 1 MiB", std::string(TRemoteActorsBatch::kMaxSize + 1, '\0')},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(TRemoteActorsBatch::Read(c.bytes), EBatchFormatError) << c.description;
  }
  // Confirms that the failures come from the edits, not from the message the bad bodies were built
  // from.
  EXPECT_EQ(TRemoteActorsBatch::Read(good).size(), 1u) << "the untouched batch reads";
}

TEST(RemoteActorsBatchTest, TheTotalLengthIsWrittenAndIgnoredWhenRead) {
  std::string batch = TRemoteActorsBatch::Write(List(TActorMessage::Create("a", "b", 10000, 0)));
  // The whole batch is 6 + 3 + 3 + 3 = 15 bytes, so its length fits in the first byte alone.
  EXPECT_EQ(static_cast<uint8_t>(batch[0]), batch.size());
  batch[0] = 0x7F;
  EXPECT_EQ(TRemoteActorsBatch::Read(batch).size(), 1u);
}

TEST(ActorMessageQueueTest, DropsTheOldestWhenFull) {
  // With capacity 3, the fourth Put returns the evicted m1, and the batch then holds m2 to m4 in
  // order.
  TActorMessageQueue queue(3);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(queue.Put(TActorMessage::Create("m" + std::to_string(i), "", 0, 0)), nullptr);
  }
  TActorMessagePtr dropped = queue.Put(TActorMessage::Create("m4", "", 0, 0));
  ASSERT_NE(dropped, nullptr);
  EXPECT_EQ(dropped->GetRecipient(), "m1");
  EXPECT_EQ(queue.Count(), 3u);
  TActorMessageList batch = queue.TakeBatch(std::chrono::milliseconds(0));
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_EQ(batch[0]->GetRecipient(), "m2");
  EXPECT_EQ(batch[2]->GetRecipient(), "m4");
  // The first take drained the queue, so the second finds nothing.
  EXPECT_TRUE(queue.TakeBatch(std::chrono::milliseconds(0)).empty());
}

TEST(ActorMessageQueueTest, ABatchStaysWithinTheReadersLimit) {
  TActorMessageQueue queue;
  // Each payload is 300,000 UTF-16 bytes: three fit one batch, the fourth waits.
  for (int i = 0; i < 4; ++i) {
    // Each record is 3 + 7 + 3 + 300,000 = 300,013 bytes. Three records with the header come to
    // 900,045, within 1,048,576, while four would come to 1,200,058.
    queue.Put(TActorMessage::Create("big", std::string(150'000, 'x'), 0, 0));
  }
  TActorMessageList first = queue.TakeBatch(std::chrono::milliseconds(0));
  EXPECT_EQ(first.size(), 3u);
  EXPECT_LE(TRemoteActorsBatch::Write(first).size(), TRemoteActorsBatch::kMaxSize);
  EXPECT_EQ(queue.TakeBatch(std::chrono::milliseconds(0)).size(), 1u);
}

}  // namespace
