#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/ActorMessage.h"
#include "foundation/runtime/Exceptions.h"

// The binary batch of actor messages that travels between the service and
// its helpers, in both directions, as an HTTP body. All integers are
// little-endian:
//   total length (4, the whole batch; readers ignore it), count (2), then
//   per message: hops (1), time-to-live (2), recipient, payload;
//   a text is its UTF-16LE bytes after their count as a varint (7-bit
//   groups, least significant first, 0x80 on every byte but the last).

using TActorMessageList = std::vector<TActorMessagePtr>;

// A body that is not a well-formed batch: the messages in it are not delivered.
class EBatchFormatError : public Exception {
 public:
  using Exception::Exception;
};

struct TRemoteActorsBatch {
  // A batch of zero messages.
  static constexpr size_t kHeaderSize = 6;
  // The largest batch a reader takes, and so the most a writer puts in one.
  static constexpr size_t kMaxSize = size_t{1} << 20;
  // The count field holds 16 bits.
  static constexpr size_t kMaxCount = 0xFFFF;

  // The bytes one message adds to a batch.
  static size_t RecordSize(const TActorMessage& message);
  // True when a batch of this message alone stays within kMaxSize.
  static bool Fits(const TActorMessage& message) {
    return kHeaderSize + RecordSize(message) <= kMaxSize;
  }

  // Raises EInvalidOperation for more than kMaxCount messages.
  static std::string Write(const TActorMessageList& messages);
  // New messages, in batch order. Raises EBatchFormatError for a body over
  // kMaxSize, one that ends inside a field, a length beyond what remains,
  // an odd UTF-16 byte count, or bytes after the last message.
  static TActorMessageList Read(std::string_view bytes);
};
