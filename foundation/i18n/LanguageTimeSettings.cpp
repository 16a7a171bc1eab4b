/*
 * Reads each language's "time.settings" row as JSON into one TDateTimeSettings per language,
 * stored in language-id order, and answers lookups by id from that vector, falling back to the
 * first language.
 */
#include "foundation/i18n/LanguageTimeSettings.h"

#include "foundation/i18n/ResourceManager.h"
#include "foundation/json/JSON.h"

namespace {

constexpr const char* kTimeSettingsId = "time.settings";

}  // namespace

TLanguageTimeSettings::TLanguageTimeSettings(const TResourceManager& resources) {
  for (int language = 1; language <= resources.LanguageCount(); ++language) {
    TJSONObjectPtr json = TJSONObject::Parse(resources.GetString(kTimeSettingsId, language));
    // A row that parses to something other than an object, such as [1], is refused here before any
    // settings are loaded from it.
    if (!json->IsObject()) {
      throw JSONException(std::string(kTimeSettingsId) + " is no JSON object");
    }
    auto settings = std::make_unique<TDateTimeSettings>();
    settings->LoadFromJSON(*json);
    m_Settings.push_back(std::move(settings));
  }
  if (m_Settings.empty()) {
    throw EResNotFound("Resource not found: " + std::string(kTimeSettingsId) + " , no language");
  }
}

const TDateTimeSettings& TLanguageTimeSettings::ForLanguage(int languageId) const {
  const bool known = languageId >= 1 && static_cast<size_t>(languageId) <= m_Settings.size();
  // With two languages, an id of 0 or 3 reads index 0; the constructor's empty check guarantees
  // that slot exists.
  return *m_Settings[known ? languageId - 1 : 0];
}
