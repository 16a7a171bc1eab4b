#include "desktop/ActorBinding.h"

#include <map>

#include "foundation/logging/Logger.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Mutex.h"

struct TActorBinding::TSlot {
  TMutex m_Lock;                                              // held while the handler runs
  TActorMessageReceived m_Handler NODRIX_GUARDED_BY(m_Lock);  // empty when unbound
};

namespace {

TMutex g_SlotsLock;
// The slot of each registered actor, by system and name.
std::map<std::pair<const TActorSystem*, TActorId>, std::shared_ptr<TActorBinding::TSlot>> g_Slots
    NODRIX_GUARDED_BY(g_SlotsLock);

}  // namespace

TActorBinding::TActorBinding(TActorSystem& actors, const TActorId& name,
                             TActorMessageReceived handler) {
  TMutexLock lock(g_SlotsLock);
  std::shared_ptr<TSlot>& slot = g_Slots[{&actors, name}];
  // A system at the address of a destroyed one has none of its actors.
  if (slot == nullptr || !actors.ActorRegistered(name)) {
    slot = std::make_shared<TSlot>();
    actors.RegisterActor(
        name, [slot = slot, name](const std::string& payload, TActorContext& context) {
          TMutexLock handling(slot->m_Lock);
          if (slot->m_Handler) {
            slot->m_Handler(payload, context);
          } else {
            TLogger::GetLogger("actors", true)->debug("No handler bound for actor '" + name + "'");
          }
        });
  }
  TMutexLock binding(slot->m_Lock);
  if (slot->m_Handler) {
    throw EInvalidOperation("Actor already bound: [" + name + "]");
  }
  slot->m_Handler = std::move(handler);
  m_Slot = slot;
}

TActorBinding::~TActorBinding() {
  TMutexLock lock(m_Slot->m_Lock);
  m_Slot->m_Handler = nullptr;
}
