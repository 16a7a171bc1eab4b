/*
 * Loads a parsed resource table into one case-insensitive text map per language, plus a map from
 * lower-cased language code to language. Instance wraps the compiled-in table. The constructor
 * does all writing, so later lookups only read. Lookups by code resolve to an id first and fall
 * back to the default language. Lookups by id log a warning and raise EResNotFound for an unknown
 * language or text id.
 */
#include "foundation/i18n/ResourceManager.h"

#include "foundation/logging/Logger.h"
#include "foundation/runtime/NoDestructor.h"

namespace {

std::string NotFoundMessage(std::string_view resourceId, int languageId) {
  return "Resource not found: " + std::string(resourceId) + " , language-id " +
         std::to_string(languageId);
}

}  // namespace

const std::string* TLanguageResources::Find(std::string_view resourceId) const {
  const auto found = m_Resources.find(resourceId);
  return found == m_Resources.end() ? nullptr : &found->second;
}

TResourceManager& TResourceManager::Instance() {
  static TNoDestructor<TResourceManager> instance(BuiltInResourceTable());
  return *instance;
}

TResourceManager::TResourceManager(const TResourceTable& table)
    : m_Logger(TLogger::GetLogger("i18n", true)) {
  m_Logger->SetDefaultThreadName("i18n");
  m_Logger->debug("Init i18n");
  // Read once so the per-row debug messages are only built when debug logging is on.
  const bool debug = m_Logger->IsDebugEnabled();
  for (size_t column = 0; column < table.LanguageNames.size(); ++column) {
    auto& language = m_LangRes.emplace_back(std::make_unique<TLanguageResources>(
        table.LanguageNames[column], static_cast<int>(column) + 1));
    if (debug) {
      m_Logger->debug("Resource strings: Language=" + language->GetName());
    }
    for (const TResourceRow& row : table.Rows) {
      // A row shorter than the header gives an empty text, and any empty text then takes the first
      // column's; e.g. greeting with Hello and an empty Spanish cell loads "Hello" for Spanish.
      std::string text = column < row.Texts.size() ? row.Texts[column] : std::string();
      if (text.empty() && !row.Texts.empty()) {
        text = row.Texts.front();
      }
      if (debug) {
        m_Logger->debug("Resource: " + row.Id + " => " + text);
      }
      // The code row is also stored unchanged as an ordinary text while SetCode keeps a
      // lower-cased copy, so a table with "EN" answers GetString("code", 1) with "EN" but is found
      // under "en".
      if (SameText(row.Id, kLanguageCodeId)) {
        language->SetCode(text);
      }
      language->Add(row.Id, std::move(text));
    }
    if (!language->GetCode().empty()) {
      // emplace keeps the first language registered under a code; a later language with the same
      // code stays reachable only by id.
      m_LangResByCode.emplace(language->GetCode(), language.get());
    }
  }
}

int TResourceManager::GetLanguageId(std::string_view code) const {
  const auto found = m_LangResByCode.find(code);
  return found == m_LangResByCode.end() ? -1 : found->second->GetId();
}

std::string TResourceManager::GetString(std::string_view resourceId,
                                        std::string_view languageCode) const {
  const int languageId = GetLanguageId(languageCode);
  // GetLanguageId gives -1 for an unknown or empty code, e.g. "fr", which sends the lookup to
  // language 1.
  return GetString(resourceId, languageId > 0 ? languageId : m_DefaultLanguage);
}

std::string TResourceManager::GetString(std::string_view resourceId, int languageId) const {
  const TLanguageResources& language = Language(resourceId, languageId);
  const std::string* text = language.Find(resourceId);
  if (text == nullptr) {
    m_Logger->warn("Resource not found: " + std::string(resourceId) +
                   " (language=" + language.GetName() + ")");
    throw EResNotFound(NotFoundMessage(resourceId, languageId));
  }
  return *text;
}

TTimeNames TResourceManager::GetTimeNames(int languageId) const {
  return TTimeNames::FromLists(
      GetString("weekdays.short", languageId), GetString("weekdays.long", languageId),
      GetString("monthnames.short", languageId), GetString("monthnames.long", languageId));
}

const TLanguageResources& TResourceManager::Language(std::string_view resourceId,
                                                     int languageId) const {
  // Ids are 1-based positions in m_LangRes, so 0, negatives and LanguageCount() + 1 all fail here
  // before indexing.
  if (languageId < 1 || static_cast<size_t>(languageId) > m_LangRes.size()) {
    m_Logger->warn("Resource language not found: " + std::to_string(languageId) +
                   " (resourceId=" + std::string(resourceId) + ")");
    throw EResNotFound(NotFoundMessage(resourceId, languageId));
  }
  return *m_LangRes[languageId - 1];
}
