// Every reader of text that other computers send, fed arbitrary bytes: none
// may crash, hang or raise anything but the exceptions it documents.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/runtime/Exceptions.h"
#include "peers/MulticastMessage.h"
#include "peers/SyncPeer.h"
#include "peers/Version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    if (const auto message = ReadMulticastMessage(text)) {
      PeerFromAdvertisement(*message, 0);
    }
  } catch (const Exception&) {
  }
  try {
    ReadCheckRequest(text);
  } catch (const Exception&) {
  }
  try {
    ReadCheckAnswer(text);
  } catch (const Exception&) {
  }
  try {
    ReadSyncMessage(text);
  } catch (const Exception&) {
  }
  try {
    TVersion::Parse(text);
  } catch (const Exception&) {
  }
  return 0;
}
