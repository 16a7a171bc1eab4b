#pragma once

#include <string>

#include "desktop/Actors.h"

// Lends a handler to an actor of a system for the binding's lifetime. An
// actor cannot be removed from its system, while the object that handles its
// messages (the service's application, say) may come and go: the actor is
// registered on the first binding and hands each message to the handler
// bound when the message's turn comes; without one, the message is dropped
// with a debug line. Destroying the
// binding waits for a running handler, so the handler never runs against a
// destroyed object.
class TActorBinding {
 public:
  TActorBinding(TActorSystem& actors, const TActorId& name, TActorMessageReceived handler);
  ~TActorBinding();
  TActorBinding(const TActorBinding&) = delete;
  TActorBinding& operator=(const TActorBinding&) = delete;

  struct TSlot;

 private:
  std::shared_ptr<TSlot> m_Slot;
};
