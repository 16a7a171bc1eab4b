// Every reader of text that other computers send, fed arbitrary bytes: none
// may crash, hang or raise anything but the exceptions it documents.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/logging/Logger.h"
#include "foundation/runtime/Exceptions.h"
#include "peers/MulticastMessage.h"
#include "peers/PeerEnvelope.h"
#include "peers/SyncPeer.h"
#include "peers/Version.h"

namespace {

// What opens every message from another computer, under some key.
struct TKeyedEnvelope {
  TKeyedEnvelope() { m_Envelope.SetKey(std::string(32, 'k')); }
  TFakeClock m_Clock{46000.0};
  TPeerEnvelope m_Envelope{*TLogger::GetLogger("fuzz", true), m_Clock};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static TKeyedEnvelope keyed;
  try {
    keyed.m_Envelope.Open(TPeerMessageKind::pmSyncRequest, text);
  } catch (const Exception&) {
  }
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
