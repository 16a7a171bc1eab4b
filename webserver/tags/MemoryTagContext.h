#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/logging/Logger.h"
#include "foundation/runtime/TextCase.h"
#include "webserver/tags/ListBundle.h"
#include "webserver/tags/TagContext.h"

// An ITagContext held in memory, for tests and the fuzzer: context
// parameters, bundles, form fields, texts and an optional user with one role
// level. Names compare without case, as the request's do.
class TMemoryTagContext : public ITagContext {
 public:
  TMemoryTagContext() : m_Logger("tags") {}

  void SetParameter(const std::string& name, const std::string& value);
  // The context owns the bundle; the reference stays valid as long as it.
  TListBundle& AddListBundle(const std::string& name);
  void SetFormParameter(const std::string& name, const std::string& value);
  void SetString(const std::string& resourceId, const std::string& text);
  // A logged-in user whose only role has that level; nullopt for no user.
  void SetUserLevel(std::optional<int> level) { m_UserLevel = level; }
  void SetCharset(const std::string& charset) { m_Charset = charset; }
  // Items attached by loops that have not removed them (none after rendering).
  size_t AttachedItemCount() const { return m_AttachedItems.size(); }

  std::string GetParameter(const std::string& name) const override;
  bool GetContextParameterBoolean(const std::string& name) const override;
  TListBundle* GetListBundle(const std::string& name) const override;
  void AttachListBundleItem(const std::string& id, TListBundleItem& item) override;
  void RemoveListBundleItem(const std::string& id) override;
  std::string GetFormParameter(const std::string& name) const override;
  std::string GetString(const std::string& resourceId) const override;
  bool HasUser() const override { return m_UserLevel.has_value(); }
  bool UserIsAtLeast(int roleLevel) const override;
  std::string GetCharset() const override { return m_Charset; }
  TLogger& GetLogger() const override { return m_Logger; }

 private:
  using TTextMap = std::map<std::string, std::string, TCaseInsensitiveLess>;

  static std::string Lookup(const TTextMap& map, const std::string& name);

  TTextMap m_Parameters;
  TTextMap m_FormParameters;
  TTextMap m_Strings;
  std::map<std::string, std::unique_ptr<TListBundle>, TCaseInsensitiveLess> m_Bundles;
  std::vector<std::pair<std::string, TListBundleItem*>> m_AttachedItems;  // latest last
  std::optional<int> m_UserLevel;
  std::string m_Charset = "utf-8";
  mutable TLogger m_Logger;
};
