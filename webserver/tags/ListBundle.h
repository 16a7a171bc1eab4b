#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/runtime/Runtime.h"
#include "webserver/tags/TagText.h"

class TListBundle;

// One row of a list bundle: name=value texts and named sub-lists (names
// compare without case). Actions fill rows; nsp:forEach reads them.
class TListBundleItem : public TEntityObject {
 public:
  // Empty when the row has no value of that name.
  std::string GetValue(std::string_view id) const;
  void SetValue(const std::string& id, const std::string& value);

  // A new, empty sub-list owned by the row. Raises EInvalidOperation
  // "An element with id '<id>' already exists." when the id already names a
  // sub-list or a value.
  TListBundle& AddSubList(const std::string& id);
  // The sub-list or nullptr.
  TListBundle* GetSubList(const std::string& id) const;

 private:
  std::map<std::string, std::string, TNameLess> m_Items;
  std::map<std::string, std::unique_ptr<TListBundle>, TNameLess> m_SubLists;
};

// The rows that nsp:forEach walks through, in the order they were added.
// Actions attach bundles to the request; the bundle owns its rows.
class TListBundle : public TEntityObject {
 public:
  TListBundleItem& Add();
  int GetCount() const { return static_cast<int>(m_Rows.size()); }
  // Raises EListError for an index outside the list.
  TListBundleItem& GetItem(int index) const;

 private:
  std::vector<std::unique_ptr<TListBundleItem>> m_Rows;
};
