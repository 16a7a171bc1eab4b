/*
 * Builds, copies and prints actor messages, and parses a handler context's payload as JSON once,
 * on demand.
 */
#include "desktop/ActorMessage.h"

#include <limits>

TActorMessagePtr TActorMessage::Create(TActorId recipient, std::string message, uint16_t timeToLive,
                                       uint8_t hops) {
  return std::make_unique<TActorMessage>(std::move(recipient), std::move(message), timeToLive,
                                         hops);
}

TActorMessage::TActorMessage(TActorId recipient, std::string message, uint16_t timeToLive,
                             uint8_t hops)
    : m_Recipient(std::move(recipient)),
      m_Message(std::move(message)),
      m_TimeToLive(timeToLive),
      m_Hops(hops) {}

void TActorMessage::IncreaseHops() {
  // Saturates at 255: e.g. 254 becomes 255, and 255 stays 255, so a message never wraps to 0, the
  // value of a local message.
  if (m_Hops < std::numeric_limits<uint8_t>::max()) {
    ++m_Hops;
  }
}

std::unique_ptr<TEntityObject> TActorMessage::Clone() const {
  // The copy is a new message with the same four values, so later changes to either one leave the
  // other alone.
  return Create(m_Recipient, m_Message, m_TimeToLive, m_Hops);
}

std::string TActorMessage::ToString() const {
  return ClassName() + "@" + ObjectAddress(this) + "[Recipient=" + m_Recipient +
         ", Msg=" + m_Message + ", TimeToLive=" + std::to_string(m_TimeToLive) +
         ", Hops=" + std::to_string(m_Hops) + "]";
}

const TJSONObject& TActorContext::AsJson() {
  // Parsed only on the first call; later calls return the same object, so a returned reference
  // stays valid as long as the context does.
  if (!m_MsgJson) {
    try {
      m_MsgJson = TJSONObject::Parse(m_MsgPackage.GetMessage());
    } catch (const std::exception&) {
      m_MsgJson = TJSONObject::CreateNull();
    }
  }
  return *m_MsgJson;
}
