/*
 * Keeps the owned switches in one ordered list and indexes them in two maps, keyed by decimal id
 * and by case-folded name. Each change runs under the re-entrant lock in the same order: check the
 * keys, then update the maps, then the list, so a refused change throws before anything is
 * touched. Id -1 and empty names are never put in the maps. LoadFromJSON reads into a separate
 * list first and only then swaps the content in.
 */
#include "switch/ProgrammedSwitchList.h"

#include <utility>

#include "foundation/runtime/Exceptions.h"
#include "switch/FoldCase.h"

namespace {

// The id of an unsaved switch. It is never a map key, so several such switches can be listed at
// once.
constexpr int64_t kNewSwitchId = -1;

std::string IdKey(int64_t id) {
  return std::to_string(id);
}

// Folding makes "Backup" and "BACKUP" the same key, so the name map finds and refuses names in any
// letter case.
std::string NameKey(const std::string& name) {
  return FoldCase(name);
}

}  // namespace

TProgrammedSwitchList::TProgrammedSwitchList() = default;

TProgrammedSwitchList::~TProgrammedSwitchList() = default;

void TProgrammedSwitchList::Add(TProgrammedSwitchPtr programmedSwitch) {
  TGuard guard(*this);
  // Keys are checked before anything is stored. When CheckKeysLocked throws, the unique_ptr
  // argument frees the switch on unwinding and the list stays as it was.
  CheckKeysLocked(*programmedSwitch, nullptr);
  PutKeysLocked(programmedSwitch.get());
  m_List.Add(std::move(programmedSwitch));
}

void TProgrammedSwitchList::Replace(const TProgrammedSwitch* stored,
                                    TProgrammedSwitchPtr replacement) {
  TGuard guard(*this);
  if (!m_List.Contains(stored)) {
    throw EInvalidOperation("Switch not in the list");
  }
  // Passing stored as the replaced switch lets the replacement keep stored's own name or id. The
  // old keys are removed before the new ones are put, so a key both switches share ends up mapped
  // to the replacement.
  CheckKeysLocked(*replacement, stored);
  RemoveKeysLocked(stored);
  PutKeysLocked(replacement.get());
  m_List.ReplaceAndFree(stored, std::move(replacement));
}

void TProgrammedSwitchList::CheckKeysLocked(const TProgrammedSwitch& programmedSwitch,
                                            const TProgrammedSwitch* replaced) const {
  const int64_t id = programmedSwitch.GetId();
  const std::string& name = programmedSwitch.GetName();
  // Example: replacing id 2 "two" by id 20 "TWO" finds the stored switch itself under the name key
  // and nothing under "20", so nothing is raised.
  const TProgrammedSwitch* sameName = name.empty() ? nullptr : m_MapByName.Get(NameKey(name));
  if (sameName != nullptr && sameName != replaced) {
    throw Exception("Duplicated switch name");
  }
  const TProgrammedSwitch* sameId = id == kNewSwitchId ? nullptr : m_MapById.Get(IdKey(id));
  if (sameId != nullptr && sameId != replaced) {
    throw Exception("Duplicated switch id: " + IdKey(id));
  }
}

void TProgrammedSwitchList::PutKeysLocked(TProgrammedSwitch* programmedSwitch) {
  if (programmedSwitch->GetId() != kNewSwitchId) {
    m_MapById.Put(IdKey(programmedSwitch->GetId()), programmedSwitch);
  }
  if (!programmedSwitch->GetName().empty()) {
    m_MapByName.Put(NameKey(programmedSwitch->GetName()), programmedSwitch);
  }
}

void TProgrammedSwitchList::RemoveKeysLocked(const TProgrammedSwitch* programmedSwitch) {
  m_MapById.Remove(IdKey(programmedSwitch->GetId()), programmedSwitch);
  m_MapByName.Remove(NameKey(programmedSwitch->GetName()), programmedSwitch);
}

void TProgrammedSwitchList::Remove(int64_t id) {
  TGuard guard(*this);
  // Id -1 is never in the map, so removing by id cannot remove a new switch.
  if (const TProgrammedSwitch* found = m_MapById.Get(IdKey(id))) {
    RemoveLocked(found);
  }
}

void TProgrammedSwitchList::Remove(const TProgrammedSwitch* programmedSwitch) {
  TGuard guard(*this);
  if (m_List.Contains(programmedSwitch)) {
    RemoveLocked(programmedSwitch);
  }
}

void TProgrammedSwitchList::RemoveLocked(const TProgrammedSwitch* programmedSwitch) {
  // The keys are removed first, while the switch their keys are computed from still exists.
  RemoveKeysLocked(programmedSwitch);
  m_List.RemoveAndFree(programmedSwitch);
}

void TProgrammedSwitchList::Clear() {
  TGuard guard(*this);
  m_MapById.Clear();
  m_MapByName.Clear();
  m_List.Clear();
}

std::vector<TProgrammedSwitchPtr> TProgrammedSwitchList::ExtractAll() {
  TGuard guard(*this);
  m_MapById.Clear();
  m_MapByName.Clear();
  std::vector<TProgrammedSwitchPtr> switches;
  while (TProgrammedSwitch* first = m_List.First()) {
    switches.push_back(m_List.Extract(first));
  }
  return switches;
}

TProgrammedSwitch* TProgrammedSwitchList::GetById(int64_t id) const {
  TGuard guard(*this);
  return m_MapById.Get(IdKey(id));
}

TProgrammedSwitch* TProgrammedSwitchList::GetByName(const std::string& name) const {
  TGuard guard(*this);
  return name.empty() ? nullptr : m_MapByName.Get(NameKey(name));
}

bool TProgrammedSwitchList::HasSwitchWithName(const std::string& name) const {
  return GetByName(name) != nullptr;
}

// No guard here: an index walk is consistent only while the caller holds the lock across it.
int TProgrammedSwitchList::GetCount() const {
  return m_List.Count();
}

TProgrammedSwitch* TProgrammedSwitchList::GetItem(int index) const {
  return m_List.GetItem(index);
}

TJSONObjectPtr TProgrammedSwitchList::SaveToJSON() const {
  TGuard guard(*this);
  TJSONObjectPtr array = TJSONObject::CreateArray();
  for (int i = 0; i < m_List.Count(); ++i) {
    TJSONObjectPtr object = TJSONObject::CreateObject();
    m_List.GetItem(i)->SaveToJSON(*object);
    array->AddArrayItem(std::move(object));
  }
  return array;
}

void TProgrammedSwitchList::LoadFromJSON(const TJSONObject& array, const TClock& clock) {
  // Read into a list of its own first, so that a bad element or a duplicate
  // leaves this list as it was.
  if (!array.IsArray()) {
    throw JSONException(std::string("Invalid array access on type '") +
                        JSONTypeName(array.JSONType()) + "'");
  }
  // Add on the temporary list raises on duplicates within the array, before this list is touched.
  TProgrammedSwitchList loaded;
  for (int i = 0; i < array.Count(); ++i) {
    auto programmedSwitch = std::make_unique<TProgrammedSwitch>();
    programmedSwitch->LoadFromJSON(array.GetArrayItem(i), clock);
    loaded.Add(std::move(programmedSwitch));
  }
  // The re-entrant lock lets Clear and Add take it again. These Adds cannot raise, since the keys
  // were unique in loaded and this list is now empty.
  TGuard guard(*this);
  Clear();
  for (TProgrammedSwitchPtr& programmedSwitch : loaded.ExtractAll()) {
    Add(std::move(programmedSwitch));
  }
}

std::unique_ptr<TEntityObject> TProgrammedSwitchList::Clone() const {
  TGuard guard(*this);
  auto copy = std::make_unique<TProgrammedSwitchList>();
  for (int i = 0; i < m_List.Count(); ++i) {
    copy->Add(CloneAs(*m_List.GetItem(i)));
  }
  return copy;
}

std::string TProgrammedSwitchList::ToString() const {
  TGuard guard(*this);
  std::string text = "[";
  for (int i = 0; i < m_List.Count(); ++i) {
    text += (i > 0 ? ", " : "") + m_List.GetItem(i)->ToString();
  }
  return text + "]";
}
