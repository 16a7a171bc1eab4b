#pragma once

#include <string>

#include "desktop/Actors.h"

// An actor of a system for the binding's lifetime: the object that handles
// its messages (the service's web application, say) may come and go while
// the system runs. Registered on construction (EInvalidOperation while the
// name is taken); destroying the binding unregisters the actor and waits for
// a running handler, so the handler never runs against a destroyed object.
// Meanwhile the name is unknown to the system like any other.
class TActorBinding {
 public:
  TActorBinding(TActorSystem& actors, TActorId name, TActorMessageReceived handler);
  ~TActorBinding();
  TActorBinding(const TActorBinding&) = delete;
  TActorBinding& operator=(const TActorBinding&) = delete;

 private:
  TActorSystem& m_Actors;
  const TActorId m_Name;
};
