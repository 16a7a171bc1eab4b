#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/i18n/ResourceTable.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/TextCase.h"
#include "foundation/tempus/TimeFormatSettings.h"

class TLogger;

// A text id or language that the resources do not have:
// "Resource not found: " + id + " , language-id " + language.
class EResNotFound : public Exception {
 public:
  using Exception::Exception;
};

// The texts of one language, looked up by id without case.
class TLanguageResources {
 public:
  TLanguageResources(std::string name, int id) : m_Name(std::move(name)), m_Id(id) {}

  const std::string& GetName() const { return m_Name; }
  // Lower case; empty when the table gives the language no code.
  const std::string& GetCode() const { return m_Code; }
  int GetId() const { return m_Id; }

  void SetCode(std::string_view code) { m_Code = LowerCase(code); }
  void Add(std::string id, std::string text) {
    m_Resources.emplace(std::move(id), std::move(text));
  }
  // nullptr when the id is unknown.
  const std::string* Find(std::string_view resourceId) const;

 private:
  std::string m_Name;
  std::string m_Code;
  int m_Id;
  std::unordered_map<std::string, std::string, TCaseInsensitiveHash, TCaseInsensitiveEqual>
      m_Resources;
};

// The user-visible texts by id and language: 1 English ("en"), 2 Spanish
// ("es"). Filled once from a table when created and only read afterwards, so
// lookups take no lock and any thread may use it.
class TResourceManager {
 public:
  // The process's manager over the compiled-in table, created on first use
  // and never destroyed (threads still running at exit may look texts up).
  static TResourceManager& Instance();

  // Loads every language of the table, in column order with ids 1, 2, ...
  // An empty text takes the first language's text.
  explicit TResourceManager(const TResourceTable& table);
  TResourceManager(const TResourceManager&) = delete;
  TResourceManager& operator=(const TResourceManager&) = delete;

  // The id of the language with that code (any case), -1 when there is none.
  int GetLanguageId(std::string_view code) const;
  // The languages have the ids 1 to LanguageCount().
  int LanguageCount() const { return static_cast<int>(m_LangRes.size()); }

  // The text in the language of that code, or in language 1 when no
  // language has that code.
  std::string GetString(std::string_view resourceId, std::string_view languageCode) const;
  // Raises EResNotFound (and logs a warning) for an unknown language id or a
  // text id missing in that language; there is no fall-back language.
  std::string GetString(std::string_view resourceId, int languageId) const;

  // GetString with {1}, {2}, ... filled in by FormatPlaceholders:
  // FormatString("log-event.sync.peer.found", 2, host, address).
  template <class... TValues>
  std::string FormatString(std::string_view resourceId, int languageId,
                           const TValues&... values) const {
    return FormatPlaceholders(GetString(resourceId, languageId), values...);
  }

  // The day and month names of a language, for TTimeFormatterBuilder::SetNames,
  // from the rows "weekdays.short", "weekdays.long", "monthnames.short" and
  // "monthnames.long". Raises EResNotFound as GetString does.
  TTimeNames GetTimeNames(int languageId) const;

 private:
  const TLanguageResources& Language(std::string_view resourceId, int languageId) const;

  TLogger* m_Logger;
  int m_DefaultLanguage = 1;
  std::vector<std::unique_ptr<TLanguageResources>> m_LangRes;  // position = language id - 1
  std::unordered_map<std::string, const TLanguageResources*, TCaseInsensitiveHash,
                     TCaseInsensitiveEqual>
      m_LangResByCode;
};
