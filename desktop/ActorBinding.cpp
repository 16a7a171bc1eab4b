/*
 * Ties an actor's registration to the binding's lifetime: the constructor registers, the
 * destructor unregisters.
 */
#include "desktop/ActorBinding.h"

TActorBinding::TActorBinding(TActorSystem& actors, TActorId name, TActorMessageReceived handler)
    : m_Actors(actors), m_Name(std::move(name)) {
  m_Actors.RegisterActor(m_Name, std::move(handler));
}

TActorBinding::~TActorBinding() {
  m_Actors.UnregisterActor(m_Name);
}
