#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/concurrent/ConcurrentMapStringObject.h"
#include "foundation/concurrent/ConcurrentObjectList.h"
#include "foundation/json/JSON.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/Runtime.h"
#include "switch/ProgrammedSwitch.h"

// The programmed switches, owned, in insertion order, found by id and by
// name. Names are unique without regard to letter case (FoldCase); empty
// names are allowed and never looked up. Ids are unique too, except -1 (new).
//
// Threading: the list has one modification lock (re-entrant). Every change
// and every whole-list read takes it; a caller holds it (Guard, or
// Lock/Unlock) to make a lookup and the use of the switch found one step, and
// to walk the list by index. Pointers handed out are the stored switches, not
// copies: they stay valid only while the lock is held. A stored switch's id
// and name are its keys: to change them, replace the switch.
class TProgrammedSwitchList : public TEntityObject {
 public:
  // Holds the modification lock for its scope.
  class NODRIX_SCOPED_CAPABILITY TGuard {
   public:
    explicit TGuard(const TProgrammedSwitchList& list) NODRIX_ACQUIRE(list.m_Lock)
        : m_Lock(list.m_Lock) {
      m_Lock.Lock();
    }
    ~TGuard() NODRIX_RELEASE() { m_Lock.Unlock(); }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;

   private:
    TRecursiveMutex& m_Lock;
  };

  TProgrammedSwitchList();
  ~TProgrammedSwitchList() override;

  void Lock() const NODRIX_ACQUIRE(m_Lock) { m_Lock.Lock(); }
  void Unlock() const NODRIX_RELEASE(m_Lock) { m_Lock.Unlock(); }
  // The modification lock, for an owner's members that it guards too
  // (NODRIX_GUARDED_BY(list.Mutex())).
  const TRecursiveMutex& Mutex() const NODRIX_RETURN_CAPABILITY(m_Lock) { return m_Lock; }

  // Takes ownership and appends. A name already present in any letter case
  // raises Exception "Duplicated switch name", an id already present raises
  // Exception "Duplicated switch id: " + id; the switch is then freed and
  // the list unchanged.
  void Add(TProgrammedSwitchPtr programmedSwitch);
  // Puts the replacement in the stored switch's place and frees the stored
  // one: the list keeps its order. The replacement's name and id may differ
  // from the stored switch's, but not clash with another's (the same
  // exceptions as Add, the list unchanged); a stored switch that is not
  // listed raises EInvalidOperation.
  void Replace(const TProgrammedSwitch* stored, TProgrammedSwitchPtr replacement);
  // Removes and frees the switch; an unknown id or object does nothing.
  void Remove(int64_t id);
  void Remove(const TProgrammedSwitch* programmedSwitch);
  // Removes and frees all.
  void Clear();

  // The stored switch, or none.
  TProgrammedSwitch* GetById(int64_t id) const;
  TProgrammedSwitch* GetByName(const std::string& name) const;
  bool HasSwitchWithName(const std::string& name) const;
  int GetCount() const;
  // Raises EListError outside 0 .. GetCount() - 1.
  TProgrammedSwitch* GetItem(int index) const;

  // A new array with one object per switch, in list order.
  TJSONObjectPtr SaveToJSON() const;
  // Replaces the whole content with the switches of a JSON array. All or
  // nothing: when an element cannot be read (see TProgrammedSwitch), or two
  // share a name or an id, the exception passes and the list keeps what it
  // had.
  void LoadFromJSON(const TJSONObject& array, const TClock& clock = TClock::System());

  bool IsClonable() const override { return true; }
  // A new list with clones of all switches, in order.
  std::unique_ptr<TEntityObject> Clone() const override;
  // "[" + the switches' texts joined by ", " + "]".
  std::string ToString() const override;

 private:
  // All switches, taken out of the list and the maps.
  std::vector<TProgrammedSwitchPtr> ExtractAll();
  // Raises when the switch's name or id belongs to another listed switch
  // than the one it replaces (none for a new switch).
  void CheckKeysLocked(const TProgrammedSwitch& programmedSwitch,
                       const TProgrammedSwitch* replaced) const NODRIX_REQUIRES(m_Lock);
  void PutKeysLocked(TProgrammedSwitch* programmedSwitch) NODRIX_REQUIRES(m_Lock);
  void RemoveKeysLocked(const TProgrammedSwitch* programmedSwitch) NODRIX_REQUIRES(m_Lock);
  void RemoveLocked(const TProgrammedSwitch* programmedSwitch) NODRIX_REQUIRES(m_Lock);

  mutable TRecursiveMutex m_Lock;
  // The three collections change together, under m_Lock.
  TConcurrentMapStringObject<TProgrammedSwitch*> m_MapById{true};     // decimal id
  TConcurrentMapStringObject<TProgrammedSwitch*> m_MapByName{false};  // FoldCase(name)
  TConcurrentObjectList<TProgrammedSwitchPtr> m_List;                 // owns the switches
};
