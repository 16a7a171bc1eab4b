/*
 * Prepares every page request and builds the user's picture address. Prepare either redirects
 * Internet Explorer 6 or 7 to "ie6.do" and stops, or fills the request parameters the templates
 * show, including help links chosen by the request's language and address, plus the "login.req"
 * and "panel.dryrun" flags. TAvatar picks the local image, a Gravatar of the settings' e-mail, or
 * a Gravatar of a 32-digit random value. That value is created on first need and saved in the
 * configuration file. SettingsChanged keeps it in step with the settings, and both work on it
 * under m_Lock.
 */
#include "webapp/PagePreparation.h"

#include "config/Configuration.h"
#include "foundation/crypt/Md5.h"
#include "foundation/crypt/Random.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/runtime/TextCase.h"
#include "switch/SwitchSettings.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"
#include "webserver/parsing/BrowserInfo.h"

namespace {

// The constructor keeps only this many characters of the computer name; a shorter name stays
// whole.
constexpr size_t kComputerNameLength = 15;
constexpr const char* kDashboardHelp = "User Interface/Dashboard.htm";

// The help page of the page being prepared, by its address, within the
// help of one language.
std::string HelpPage(const std::string& uri) {
  // Lower-cased so "Dashboard.do" matches too. The whole address is searched, query included, and
  // the first word found wins, so "login" has to come before "log": "/nodrix/login.do" contains
  // both.
  const std::string path = LowerCase(uri);
  const struct {
    const char* word;
    const char* page;
  } pages[] = {
      {"dashboard", kDashboardHelp},          {"settings", "User Interface/Settings.htm"},
      {"login", "Introduction/Welcome.htm"},  {"log", "User Interface/Log.htm"},
      {"new", "User Interface/Switches.htm"}, {"edit", "User Interface/Switches.htm"},
  };
  for (const auto& page : pages) {
    if (path.find(page.word) != std::string::npos) {
      return page.page;
    }
  }
  // No word found, as for "/nodrix/offline.do": the dashboard's help.
  return kDashboardHelp;
}

// The help of the first language is in /help/, that of each other language
// in /help/ + its code, with the same pages: /help/es/Introduction/Welcome.htm.
std::string HelpFolder(const TResourceManager& resources, int language) {
  // Language ids at or below 1, or beyond the number of languages, fall back to the default
  // folder; any other id, such as 3, gives "/help/" + that language's "code" string + "/".
  if (language <= 1 || language > resources.LanguageCount()) {
    return "/help/";
  }
  return "/help/" + resources.GetString("code", language) + "/";
}

// Only the first character of the version is checked, so "7.0" is too old and "10.0" is not; an
// empty version is never too old.
bool IsTooOld(const TBrowserInfo& browser) {
  const std::string& version = browser.GetVersion();
  return browser.GetIsInternetExplorer() && !version.empty() &&
         (version[0] == '6' || version[0] == '7');
}

}  // namespace

TPagePreparation::TPagePreparation(std::string version, std::string computerName,
                                   TPowerMode powerMode, const TResourceManager& resources)
    : m_Version(std::move(version)),
      m_ComputerName(computerName.substr(0, kComputerNameLength)),
      m_PowerMode(powerMode),
      m_Resources(resources) {}

// On a redirect no parameter is set, and the caller must stop on false.
bool TPagePreparation::Prepare(TPageContext& context) const {
  THttpRequest& request = context.GetRequest();
  if (IsTooOld(request.GetBrowser())) {
    context.GetResponse().m_RedirectDocumentUrl = "ie6.do";
    return false;
  }
  // Page templates may still name the script library's version.
  request.SetParameter("jquery.ver", "1.9.1");
  request.SetParameter("nodrix.version", m_Version);
  request.SetParameter("computer.name", m_ComputerName);
  // The folder is worked out once and shared by the four help links.
  const std::string help = HelpFolder(m_Resources, request.GetLanguageId());
  request.SetParameter("w.help.link", help + HelpPage(request.GetRequestURI()));
  request.SetParameter("w.privacy.link", help + "Using Nodrix/Privacy.htm");
  request.SetParameter("w.pwd.forgot.link", help + "Using Nodrix/Troubleshooting.htm");
  request.SetParameter("w.tt.link", help + "Using Nodrix/Overview.htm");
  request.SetContextParameter("login.req", context.GetServer().GetAuthenticationRequired());
  // True only in a dry run; every other power mode gives false.
  request.SetContextParameter("panel.dryrun", m_PowerMode == TPowerMode::pmDryRun);
  return true;
}

TAvatar::TAvatar(TConfiguration& config, std::string configPath, const TSettings& settings)
    : m_Config(config), m_ConfigPath(std::move(configPath)), m_Settings(settings) {}

std::string TAvatar::ImageAddress() {
  // A copy of the settings, so all three checks below see the same values.
  const TSettingsValues settings = m_Settings.GetValues();
  if (!settings.m_AvatarEnabled) {
    return kLocalImage;
  }
  if (settings.m_AvatarRandom) {
    // Both Gravatar addresses ask for 72 pixels; only the fallback image differs when the hash has
    // no picture.
    return GravatarAddress(RandomValue(), 72, "identicon");
  }
  return GravatarAddress(settings.m_AvatarEmail, 72, "mm");
}

void TAvatar::SettingsChanged(const TSettingsValues& settings) {
  // With avatars on and a random picture, this creates and saves the value if it is not there yet.
  // With avatars on and the e-mail chosen, the value is kept.
  if (settings.m_AvatarEnabled && settings.m_AvatarRandom) {
    RandomValue();
  } else if (!settings.m_AvatarEnabled) {
    std::lock_guard lock(m_Lock);
    // The file is rewritten only when there was a value to remove.
    if (!m_Config.GetValueString(kRandomValueKey, "").empty()) {
      m_Config.RemoveValue(kRandomValueKey);
      m_Config.SaveToFile(m_ConfigPath);
    }
  }
}

// 32 hexadecimal digits, made once and kept in nodrix.cfg.
std::string TAvatar::RandomValue() {
  // Held across the read, the creation and the save, so two threads cannot make and store two
  // different values.
  std::lock_guard lock(m_Lock);
  std::string value = m_Config.GetValueString(kRandomValueKey, "");
  if (value.empty()) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // 16 bytes give 32 digits, high half first: byte 0x3A becomes "3A".
    for (uint8_t byte : TRandom().NextBytes(16)) {
      value += kDigits[byte >> 4];
      value += kDigits[byte & 0x0F];
    }
    m_Config.SetValueString(kRandomValueKey, value);
    m_Config.SaveToFile(m_ConfigPath);
  }
  return value;
}

std::string GravatarAddress(const std::string& text, int size, const std::string& defaultImage) {
  return "https://www.gravatar.com/avatar/" + Md5Hex(LowerCase(Trim(text))) +
         ".jpg?s=" + std::to_string(size) + "&d=" + defaultImage;
}
