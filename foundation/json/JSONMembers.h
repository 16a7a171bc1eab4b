#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TJSONObject;

// The members of a JSON object: owned values in insertion order, keys compared
// without ASCII case. Small objects are searched linearly; from
// IndexThreshold members on a hash index keeps lookups constant, and removed
// members leave a hole until holes outnumber members, so that neither
// building nor rewriting a large object is quadratic.
class TJSONMemberList {
 public:
  static constexpr std::size_t IndexThreshold = 16;
  static constexpr std::size_t SmallGrowth = 4;

  TJSONMemberList();
  ~TJSONMemberList();
  TJSONMemberList(const TJSONMemberList&) = delete;
  TJSONMemberList& operator=(const TJSONMemberList&) = delete;

  int Count() const { return static_cast<int>(m_Count); }
  TJSONObject* Find(std::string_view key) const;
  // Frees a member of that key (any case) and appends the new one.
  void Set(std::string key, std::unique_ptr<TJSONObject> value);
  void Remove(std::string_view key);
  void Clear();
  // The key at a position, or none outside 0 .. Count - 1.
  const std::string* KeyAt(int index) const;

  // visit(key, value) for every member in order.
  template <class Visitor>
  void ForEach(Visitor&& visit) const {
    for (const TMember& member : m_Slots) {
      if (member.Value) {
        visit(member.Key, *member.Value);
      }
    }
  }

 private:
  struct TMember {
    std::string Key;
    std::unique_ptr<TJSONObject> Value;  // none: a removed member's hole
  };
  static constexpr int32_t EmptyBucket = -1;

  std::size_t FindSlot(std::string_view key) const;
  void RemoveSlot(std::size_t slot);
  void AddToIndex(std::size_t slot);
  void RebuildIndex();
  void Compact();

  std::vector<TMember> m_Slots;
  // Open addressing, linear probing: slot numbers, EmptyBucket where free. Empty
  // while the object is small; then at least twice as large as m_Slots.
  std::vector<int32_t> m_Buckets;
  std::size_t m_Count = 0;  // members, holes excluded
};
