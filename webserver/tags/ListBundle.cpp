/*
 * Row and list containers for list bundles. Each list owns its rows, and each row owns its
 * sub-lists, through unique_ptr, so references returned by Add and AddSubList stay valid as more
 * entries are added.
 */
#include "webserver/tags/ListBundle.h"

std::string TListBundleItem::GetValue(std::string_view id) const {
  const auto found = m_Items.find(id);
  return found == m_Items.end() ? std::string() : found->second;
}

void TListBundleItem::SetValue(const std::string& id, const std::string& value) {
  m_Items[id] = value;
}

TListBundle& TListBundleItem::AddSubList(const std::string& id) {
  // Values and sub-lists share one id space, and both maps compare names without case, so "Days"
  // clashes with "days".
  if (m_SubLists.contains(id) || m_Items.contains(id)) {
    throw EInvalidOperation("An element with id '" + id + "' already exists.");
  }
  auto& slot = m_SubLists[id];
  slot = std::make_unique<TListBundle>();
  return *slot;
}

TListBundle* TListBundleItem::GetSubList(const std::string& id) const {
  const auto found = m_SubLists.find(id);
  return found == m_SubLists.end() ? nullptr : found->second.get();
}

TListBundleItem& TListBundle::Add() {
  m_Rows.push_back(std::make_unique<TListBundleItem>());
  return *m_Rows.back();
}

TListBundleItem& TListBundle::GetItem(int index) const {
  if (index < 0 || index >= GetCount()) {
    ThrowListIndexError(index);
  }
  return *m_Rows[static_cast<size_t>(index)];
}
