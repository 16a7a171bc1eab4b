/*
 * Keeps the tag context's data in case-insensitive maps. Setters replace earlier entries of the
 * same name. Loops push rows with AttachListBundleItem and pop them with RemoveListBundleItem in
 * nested order. GetListBundle reaches sub-lists of those rows through the "sublist@itemId" form.
 */
#include "webserver/tags/MemoryTagContext.h"

#include <algorithm>

#include "webserver/tags/TagText.h"

std::string TMemoryTagContext::Lookup(const TTextMap& map, const std::string& name) {
  const auto found = map.find(name);
  return found == map.end() ? std::string() : found->second;
}

void TMemoryTagContext::SetParameter(const std::string& name, const std::string& value) {
  m_Parameters[name] = value;
}

TListBundle& TMemoryTagContext::AddListBundle(const std::string& name) {
  auto& slot = m_Bundles[name];
  // Adding under a name already in use destroys the old bundle, so references to it no longer
  // hold.
  slot = std::make_unique<TListBundle>();
  return *slot;
}

void TMemoryTagContext::SetFormParameter(const std::string& name, const std::string& value) {
  m_FormParameters[name] = value;
}

void TMemoryTagContext::SetString(const std::string& resourceId, const std::string& text) {
  m_Strings[resourceId] = text;
}

std::string TMemoryTagContext::GetParameter(const std::string& name) const {
  return Lookup(m_Parameters, name);
}

bool TMemoryTagContext::GetContextParameterBoolean(const std::string& name) const {
  // Only "true", in any case and with surrounding blanks trimmed, counts; a missing or any other
  // value gives false.
  return SameText(Trim(GetParameter(name)), "true");
}

TListBundle* TMemoryTagContext::GetListBundle(const std::string& name) const {
  const size_t at = name.find('@');
  if (at == std::string::npos) {
    const auto found = m_Bundles.find(name);
    return found == m_Bundles.end() ? nullptr : found->second.get();
  }
  // For "days@row", the sub-list "days" comes from the latest row attached as "row". The search
  // runs from the back, so the innermost of nested loops using the same id wins.
  const std::string itemId = name.substr(at + 1);
  const auto item = std::find_if(m_AttachedItems.rbegin(), m_AttachedItems.rend(),
                                 [&](const auto& entry) { return SameText(entry.first, itemId); });
  return item == m_AttachedItems.rend() ? nullptr : item->second->GetSubList(name.substr(0, at));
}

void TMemoryTagContext::AttachListBundleItem(const std::string& id, TListBundleItem& item) {
  m_AttachedItems.emplace_back(id, &item);
}

void TMemoryTagContext::RemoveListBundleItem(const std::string& id) {
  const auto item = std::find_if(m_AttachedItems.rbegin(), m_AttachedItems.rend(),
                                 [&](const auto& entry) { return SameText(entry.first, id); });
  if (item != m_AttachedItems.rend()) {
    // std::next(item).base() turns the reverse iterator into a forward iterator to the same
    // element, so the latest attachment is the one erased.
    m_AttachedItems.erase(std::next(item).base());
  }
}

std::string TMemoryTagContext::GetFormParameter(const std::string& name) const {
  return Lookup(m_FormParameters, name);
}

std::string TMemoryTagContext::GetString(const std::string& resourceId) const {
  return Lookup(m_Strings, resourceId);
}

bool TMemoryTagContext::UserIsAtLeast(int roleLevel) const {
  return m_UserLevel.has_value() && *m_UserLevel >= roleLevel;
}
