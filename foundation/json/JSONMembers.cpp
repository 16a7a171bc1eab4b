/*
 * Keeps a JSON object's members in insertion order with keys matched without case. m_Slots holds
 * the members. From IndexThreshold slots on, m_Buckets is a linear-probing hash index of slot
 * numbers. While indexed, a removal leaves a hole whose Value is null, and m_Count counts live
 * members only. Compact drops the holes once they outnumber members, then rebuilds the index or
 * drops it.
 */
#include "foundation/json/JSONMembers.h"

#include <bit>

#include "foundation/json/JSON.h"
#include "foundation/runtime/TextCase.h"

namespace {

constexpr std::size_t NotFound = static_cast<std::size_t>(-1);

}  // namespace

TJSONMemberList::TJSONMemberList() = default;
TJSONMemberList::~TJSONMemberList() = default;

std::size_t TJSONMemberList::FindSlot(std::string_view key) const {
  // Unindexed lists have no holes, because RemoveSlot erases directly, so a plain scan suffices.
  if (m_Buckets.empty()) {
    for (std::size_t slot = 0; slot < m_Slots.size(); ++slot) {
      if (SameText(m_Slots[slot].Key, key)) {
        return slot;
      }
    }
    return NotFound;
  }
  const std::size_t mask = m_Buckets.size() - 1;
  // Hole buckets stay occupied so that chains through them still reach later keys, and the Value
  // check skips them.
  for (std::size_t bucket = TCaseInsensitiveHash{}(key)&mask; m_Buckets[bucket] != EmptyBucket;
       bucket = (bucket + 1) & mask) {
    const TMember& member = m_Slots[m_Buckets[bucket]];
    if (member.Value && SameText(member.Key, key)) {
      return m_Buckets[bucket];
    }
  }
  return NotFound;
}

TJSONObject* TJSONMemberList::Find(std::string_view key) const {
  std::size_t slot = FindSlot(key);
  return slot == NotFound ? nullptr : m_Slots[slot].Value.get();
}

void TJSONMemberList::Set(std::string key, std::unique_ptr<TJSONObject> value) {
  std::size_t existing = FindSlot(key);
  if (existing != NotFound && existing + 1 == m_Slots.size()) {
    // Already last: replacing in place keeps the order rule without a hole.
    m_Slots.back() = TMember{std::move(key), std::move(value)};
    return;
  }
  if (existing != NotFound) {
    RemoveSlot(existing);
  }
  if (m_Slots.size() == m_Slots.capacity() && m_Slots.size() < IndexThreshold) {
    // Small objects, most of a tree, grow a few members at a time instead of
    // doubling: a switch's ten members take twelve slots, not sixteen.
    m_Slots.reserve(m_Slots.size() + SmallGrowth);
  }
  m_Slots.push_back(TMember{std::move(key), std::move(value)});
  ++m_Count;
  // The 16th member builds 64 buckets (bit_ceil of 64). The next rebuild comes at 33 slots, since
  // 66 > 64, and makes 256 buckets.
  if (m_Buckets.empty() ? m_Slots.size() >= IndexThreshold
                        : m_Slots.size() * 2 > m_Buckets.size()) {
    RebuildIndex();
  } else if (!m_Buckets.empty()) {
    AddToIndex(m_Slots.size() - 1);
  }
}

void TJSONMemberList::Remove(std::string_view key) {
  if (std::size_t slot = FindSlot(key); slot != NotFound) {
    RemoveSlot(slot);
  }
}

void TJSONMemberList::RemoveSlot(std::size_t slot) {
  --m_Count;
  if (m_Buckets.empty()) {
    m_Slots.erase(m_Slots.begin() + static_cast<std::ptrdiff_t>(slot));
    return;
  }
  // The slot stays in place so that bucket slot numbers remain valid. For example, 20 slots with 9
  // live members is 11 holes against 9 members, which triggers Compact.
  m_Slots[slot].Value.reset();
  if (m_Slots.size() - m_Count > m_Count) {
    Compact();
  }
}

void TJSONMemberList::Clear() {
  m_Slots.clear();
  m_Buckets.clear();
  m_Count = 0;
}

const std::string* TJSONMemberList::KeyAt(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_Count) {
    return nullptr;
  }
  // With no holes the index is a slot number; otherwise the loop counts live members, which is
  // linear.
  if (m_Slots.size() == m_Count) {
    return &m_Slots[index].Key;
  }
  for (const TMember& member : m_Slots) {
    if (member.Value && index-- == 0) {
      return &member.Key;
    }
  }
  return nullptr;
}

void TJSONMemberList::AddToIndex(std::size_t slot) {
  const std::size_t mask = m_Buckets.size() - 1;
  std::size_t bucket = TCaseInsensitiveHash{}(m_Slots[slot].Key) & mask;
  while (m_Buckets[bucket] != EmptyBucket) {
    bucket = (bucket + 1) & mask;
  }
  m_Buckets[bucket] = static_cast<int32_t>(slot);
}

void TJSONMemberList::RebuildIndex() {
  // Four buckets per slot: the next rebuild comes when the object has doubled.
  m_Buckets.assign(std::bit_ceil(m_Slots.size() * 4), EmptyBucket);
  for (std::size_t slot = 0; slot < m_Slots.size(); ++slot) {
    if (m_Slots[slot].Value) {
      AddToIndex(slot);
    }
  }
}

void TJSONMemberList::Compact() {
  std::erase_if(m_Slots, [](const TMember& member) { return !member.Value; });
  // Compact leaves no holes, so falling back to the unindexed scan is consistent.
  if (m_Slots.size() < IndexThreshold) {
    m_Buckets.clear();
  } else {
    RebuildIndex();
  }
}
