/*
 * Implements the link's shared helpers: a poison message that only stops a waiting loop, and
 * delivery of a received batch to the local actors.
 */
#include "desktop/RemoteActors.h"

#include "desktop/Actors.h"
#include "foundation/logging/Logger.h"

namespace {

constexpr char kPoisonRecipient[] = "$__poison__$";

}  // namespace

TActorMessagePtr TRemoteActors::CreatePoison() {
  return TActorMessage::Create(kPoisonRecipient, "", TActorMessage::DefaultTimeToLive, 0);
}

bool TRemoteActors::IsPoison(const TActorMessage& message) {
  return message.GetRecipient() == kPoisonRecipient;
}

void TRemoteActors::Deliver(TActorMessageList messages, TActorSystem& actors, TLogger& logger,
                            const std::function<void(const std::string&)>& warn) {
  for (TActorMessagePtr& message : messages) {
    if (logger.IsDebugEnabled()) {
      logger.debug(message->ToString());
    }
    // A message written with hops 0 arrives here as 1 and is delivered; one that already had 1
    // becomes 2 and is dropped, so nothing bounces back across the link.
    message->IncreaseHops();
    if (message->GetHops() > 1) {
      warn("Hop count=" + std::to_string(message->GetHops()) + ". Message discarded");
    } else if (actors.ActorRegistered(message->GetRecipient())) {
      actors.Send(std::move(message));
    } else {
      warn("Discarded remote message for unknown actor '" + message->GetRecipient() + "'");
    }
  }
}

TLogger& TRemoteActors::Logger() {
  TLogger& logger = *TLogger::GetLogger("actors", true);
  logger.SetDefaultThreadName("Actors");
  return logger;
}
