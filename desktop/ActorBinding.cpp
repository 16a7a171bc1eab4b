#include "desktop/ActorBinding.h"

#include <map>
#include <mutex>

#include "foundation/logging/Logger.h"
#include "foundation/runtime/Exceptions.h"

struct TActorBinding::TSlot {
  std::mutex m_Lock;                // held while the handler runs
  TActorMessageReceived m_Handler;  // guarded by m_Lock; empty when unbound
};

namespace {

std::mutex g_SlotsLock;
// The slot of each registered actor, by system and name; guarded by g_SlotsLock.
std::map<std::pair<const TActorSystem*, TActorId>, std::shared_ptr<TActorBinding::TSlot>> g_Slots;

}  // namespace

TActorBinding::TActorBinding(TActorSystem& actors, const TActorId& name,
                             TActorMessageReceived handler) {
  std::lock_guard lock(g_SlotsLock);
  std::shared_ptr<TSlot>& slot = g_Slots[{&actors, name}];
  // A system at the address of a destroyed one has none of its actors.
  if (slot == nullptr || !actors.ActorRegistered(name)) {
    slot = std::make_shared<TSlot>();
    actors.RegisterActor(
        name, [slot = slot, name](const std::string& payload, TActorContext& context) {
          std::lock_guard handling(slot->m_Lock);
          if (slot->m_Handler) {
            slot->m_Handler(payload, context);
          } else {
            TLogger::GetLogger("actors", true)->debug("No handler bound for actor '" + name + "'");
          }
        });
  }
  std::lock_guard binding(slot->m_Lock);
  if (slot->m_Handler) {
    throw EInvalidOperation("Actor already bound: [" + name + "]");
  }
  slot->m_Handler = std::move(handler);
  m_Slot = slot;
}

TActorBinding::~TActorBinding() {
  std::lock_guard lock(m_Slot->m_Lock);
  m_Slot->m_Handler = nullptr;
}
