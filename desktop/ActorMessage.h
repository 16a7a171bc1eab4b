#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/json/JSON.h"
#include "foundation/runtime/Runtime.h"

// An actor's name ("helper.idle"); compared exactly, with case.
using TActorId = std::string;

class TActorMessage;
using TActorMessagePtr = std::unique_ptr<TActorMessage>;

// One message in flight: the recipient's name and a text payload, by
// convention the compact text of a JSON object. Owned by whichever queue or
// handler holds it at the moment.
class TActorMessage : public TEntityObject {
 public:
  // What every local send sets. Carried and transmitted, never checked.
  static constexpr uint16_t DefaultTimeToLive = 10000;

  static TActorMessagePtr Create(TActorId recipient, std::string message, uint16_t timeToLive,
                                 uint8_t hops);
  TActorMessage(TActorId recipient, std::string message, uint16_t timeToLive, uint8_t hops);

  const TActorId& GetRecipient() const { return m_Recipient; }
  const std::string& GetMessage() const { return m_Message; }
  uint16_t GetTimeToLive() const { return m_TimeToLive; }
  // Process boundaries crossed; 0 for a message created in this process.
  uint8_t GetHops() const { return m_Hops; }
  // Adds one boundary; stays at 255 rather than wrapping back to "local".
  void IncreaseHops();

  bool IsClonable() const override { return true; }
  std::unique_ptr<TEntityObject> Clone() const override;
  // "TActorMessage@ADDR[Recipient=..., Msg=..., TimeToLive=..., Hops=...]", for debug lines.
  std::string ToString() const override;

 private:
  TActorId m_Recipient;
  std::string m_Message;
  uint16_t m_TimeToLive;
  uint8_t m_Hops;
};

// What a handler gets beside the payload; lives for one handler call and
// must not be kept beyond it.
class TActorContext {
 public:
  explicit TActorContext(const TActorMessage& message) : m_MsgPackage(message) {}
  TActorContext(const TActorContext&) = delete;
  TActorContext& operator=(const TActorContext&) = delete;

  const TActorMessage& GetMessage() const { return m_MsgPackage; }
  // The payload parsed as JSON on the first call and kept; a JSON null when
  // the payload is not JSON (an empty one included), so that only reading
  // fields from it raises.
  const TJSONObject& AsJson();

 private:
  const TActorMessage& m_MsgPackage;  // not owned
  TJSONObjectPtr m_MsgJson;           // parsed on first use
};
