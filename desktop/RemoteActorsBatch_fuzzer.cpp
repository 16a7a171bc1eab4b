// Reads arbitrary bytes as a batch. A malformed one must raise
// EBatchFormatError and nothing else; a batch that reads must write back to
// one that reads to the same messages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/RemoteActorsBatch.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  TActorMessageList messages;
  try {
    messages = TRemoteActorsBatch::Read(input);
  } catch (const EBatchFormatError&) {
    return 0;
  }
  const TActorMessageList again = TRemoteActorsBatch::Read(TRemoteActorsBatch::Write(messages));
  Check(again.size() == messages.size());
  for (size_t i = 0; i < messages.size(); ++i) {
    Check(again[i]->GetRecipient() == messages[i]->GetRecipient());
    Check(again[i]->GetMessage() == messages[i]->GetMessage());
    Check(again[i]->GetHops() == messages[i]->GetHops());
    Check(again[i]->GetTimeToLive() == messages[i]->GetTimeToLive());
  }
  return 0;
}
