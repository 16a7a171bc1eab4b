#include "webapp/LanguageChoice.h"

#include "config/Configuration.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/json/JSON.h"
#include "webapp/FormValues.h"
#include "webserver/WebServer.h"

TLanguageChoice::TLanguageChoice(TWebServer& server, TConfiguration& config, std::string configPath,
                                 const TResourceManager& resources)
    : m_Server(server),
      m_Config(config),
      m_ConfigPath(std::move(configPath)),
      m_Resources(resources) {}

void TLanguageChoice::Load() {
  Apply(Get());
}

int TLanguageChoice::Get() const {
  try {
    const int64_t stored = m_Config.GetValueInt64(kConfigKey, -1);
    return IsLanguage(stored) ? static_cast<int>(stored) : kBrowserLanguage;
  } catch (const JSONException&) {
    // A value of another type, written by hand: the pages still show.
    return kBrowserLanguage;
  }
}

std::optional<int> TLanguageChoice::Read(std::string_view text) const {
  const std::optional<int64_t> choice = WholeNumber(text);
  if (!choice || (*choice != kBrowserLanguage && !IsLanguage(*choice))) {
    return std::nullopt;
  }
  return static_cast<int>(*choice);
}

void TLanguageChoice::Set(int choice) {
  m_Config.SetValueInt64(kConfigKey, choice);
  m_Config.SaveToFile(m_ConfigPath);
  Apply(choice);
}

bool TLanguageChoice::IsLanguage(int64_t id) const {
  return id >= 1 && id <= m_Resources.LanguageCount();
}

// Without a choice the server takes each browser's language, and English
// for a browser that names none it has.
void TLanguageChoice::Apply(int choice) {
  if (IsLanguage(choice)) {
    m_Server.SetLanguage(choice, false);
  } else {
    m_Server.SetLanguage(1, true);
  }
}
