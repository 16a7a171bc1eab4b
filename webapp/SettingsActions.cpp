/*
 * Serves the settings page: the page action, its script data, the save action and settings pushed
 * by another computer. SaveSettings first runs every check without touching any state and answers
 * with the first refusal. Only when nothing is refused does it take m_SaveLock, build the new
 * values and store and apply them. ApplyReceivedSettings takes the same lock and ends in the same
 * Apply step, so both paths store the settings, save the configuration, rebuild the account and
 * set the server's log-in rule in one order. Secrets reach the page only as kPasswordPlaceholder,
 * and the placeholder posted back keeps the stored value.
 */
#include "webapp/SettingsActions.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/crypt/PassPhraseStrength.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/misc/HostNames.h"
#include "foundation/runtime/TextCase.h"
#include "mail/MimeText.h"
#include "mail/SmtpSettings.h"
#include "switch/SwitchSettings.h"
#include "users/PasswordHash.h"
#include "webapp/AdminAccount.h"
#include "webapp/FormValues.h"
#include "webapp/HttpsSetup.h"
#include "webapp/LanguageChoice.h"
#include "webapp/ManualPowerActions.h"
#include "webapp/MqttConfig.h"
#include "webapp/MqttLink.h"
#include "webapp/OwnHostNames.h"
#include "webapp/PagePreparation.h"
#include "webapp/SyncActions.h"
#include "webapp/TwitterActions.h"
#include "webapp/TwitterLink.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/HttpSession.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

namespace {

// Builds one application event at normal severity, adds each parameter in the order given and
// passes ownership of the entry to the log. SaveSettings logs without parameters;
// ApplyReceivedSettings passes the peer's host, then its address.
void LogEvent(TEventLog& eventLog, const char* id, std::initializer_list<std::string> params = {}) {
  TEventLogEntryPtr entry = eventLog.New(id, TLogCategory::lcApp, TLogSeverityLevel::slNormal);
  for (const std::string& param : params) {
    entry->AddParam(param);
  }
  eventLog.Log(std::move(entry));
}

// The message of saveSettings when synchronisation was just turned on.
const char* SyncEnabledMessage(bool settingsOn, bool switchesOn) {
  // Each flag means that kind was off before the save and is on after it. Settings newly on with
  // switches newly on gives the combined message; switches newly on with settings already on gives
  // only the switch message; neither gives nullptr, so no message is added.
  if (settingsOn && switchesOn) {
    return "sync.first.enabled.msg";
  }
  if (settingsOn) {
    return "sync.first.enabled.msg.sett";
  }
  return switchesOn ? "sync.first.enabled.msg.sw" : nullptr;
}

// The aliases of the form: names separated by commas or blanks.
std::vector<std::string> AliasesOfForm(const std::string& text) {
  std::vector<std::string> aliases;
  std::string alias;
  // The one appended blank flushes the last name inside the loop. Runs of separators produce no
  // empty names, so " a,, b " gives exactly two aliases.
  for (char c : text + ' ') {
    if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
      if (!alias.empty()) {
        aliases.push_back(std::move(alias));
      }
      alias.clear();
    } else {
      alias += c;
    }
  }
  return aliases;
}

// Joins with a comma and a blank, a form AliasesOfForm reads back to the same list; an empty list
// gives an empty string.
std::string AliasesOfPage(const std::vector<std::string>& aliases) {
  std::string text;
  for (const std::string& alias : aliases) {
    text += (text.empty() ? "" : ", ") + alias;
  }
  return text;
}

// The longest a switch may wait for a program's block lock: a day.
constexpr int64_t kMaxInhibitWaitMinutes = 1440;

// The first form value saveSettings refuses: field and resource id of the
// reason.
std::optional<std::pair<const char*, const char*>> RefusedField(const THttpRequest& request) {
  // Any of the dashboard's buttons can come first, the delayed ones too.
  if (FindManualAction(request.GetFormParameter("defaultSwitch")) == nullptr) {
    // FindManualAction gives nullptr for any name that is not a known action, so an empty field or
    // markup is refused here.
    return std::pair{"defaultSwitch", "err.settings.button"};
  }
  // Without a port the mail port; a port given must be one.
  const std::string portText = request.GetFormParameter("smtpPort");
  // An empty field means port 25. Text for which WholeNumber gives no value becomes -1 and falls
  // below the range, so 0, 65536 and unreadable text are all refused.
  const int64_t port = portText.empty() ? 25 : WholeNumber(portText).value_or(-1);
  if (port < 1 || port > 65535) {
    return std::pair{"smtpPort", "err.settings.port"};
  }
  // A form of an older page without the field keeps the stored wait.
  if (request.FormParameterSent("inhibitMaxWait")) {
    // Checked only when the field was sent. A sent value that is empty or not a number becomes -1
    // and is refused, leaving 1 to 1440 minutes accepted.
    const int64_t wait = WholeNumber(Trim(request.GetFormParameter("inhibitMaxWait"))).value_or(-1);
    if (wait < 1 || wait > kMaxInhibitWaitMinutes) {
      return std::pair{"inhibitMaxWait", "err.settings.inhibitwait"};
    }
  }
  // IsSafeHeaderValue is checked on each of these, and the first value it rejects is reported
  // under its own field name, such as a value containing a line break.
  for (const char* field :
       {"smtpServer", "smtpUser", "smtpPwd", "smtpFrom", "smtpTo", "avatarEmail"}) {
    if (!IsSafeHeaderValue(request.GetFormParameter(field))) {
      return std::pair{field, "err.settings.linebreak"};
    }
  }
  // One bad alias refuses the whole list; an empty field yields no aliases and passes.
  for (const std::string& alias : AliasesOfForm(request.GetFormParameter("hostnames"))) {
    if (!IsHostNameOrAddress(alias)) {
      return std::pair{"hostnames", "err.settings.hostnames"};
    }
  }
  return std::nullopt;
}

// The HTTPS fields of the form; none from a page without them.
std::optional<THttpsConfig> HttpsOfForm(const THttpRequest& request) {
  // The presence of httpsPort decides whether the page had the HTTPS fields at all; without it the
  // stored HTTPS setup is left alone.
  if (!request.FormParameterSent("httpsPort")) {
    return std::nullopt;
  }
  THttpsConfig values;
  values.m_On = LenientBoolean(request.GetFormParameter("https"));
  // An unreadable port becomes -1 and is left for THttpsSetup::Refusal to reject; the two file
  // paths are stored trimmed.
  values.m_Port = WholeNumber(Trim(request.GetFormParameter("httpsPort"))).value_or(-1);
  values.m_CertificateFile = std::string(Trim(request.GetFormParameter("tlsCert")));
  values.m_KeyFile = std::string(Trim(request.GetFormParameter("tlsKey")));
  return values;
}

// The MQTT fields of the form over the stored values (the password's
// placeholder keeps the stored one); none from a page without them.
std::optional<TMqttConfig> MqttOfForm(const THttpRequest& request, TMqttConfig values) {
  if (!request.FormParameterSent("mqttUrl")) {
    return std::nullopt;
  }
  // Text fields are trimmed of surrounding blanks; the password below is taken untrimmed.
  const auto text = [&request](const char* field) {
    return std::string(Trim(request.GetFormParameter(field)));
  };
  values.m_On = LenientBoolean(request.GetFormParameter("mqtt"));
  values.m_Url = text("mqttUrl");
  values.m_User = text("mqttUser");
  // Only a value other than the placeholder replaces the stored password, so an empty one clears
  // it.
  if (request.GetFormParameter("mqttPassword") != TSettingsActions::kPasswordPlaceholder) {
    values.m_Password = request.GetFormParameter("mqttPassword");
  }
  values.m_CaFile = text("mqttCafile");
  values.m_Topic = text("mqttTopic");
  values.m_Commands = LenientBoolean(request.GetFormParameter("mqttCommands"));
  values.m_Discovery = LenientBoolean(request.GetFormParameter("mqttDiscovery"));
  values.m_DiscoveryPrefix = text("mqttDiscoveryPrefix");
  return values;
}

// Field and resource id of the reason a new network pass phrase is refused.
std::optional<std::pair<const char*, const char*>> WeakPassPhrase(const std::string& passPhrase) {
  // Only psStrong passes; the other two verdicts name the syncPassphrase field with a reason that
  // differs between too short and too common.
  switch (JudgePassPhrase(passPhrase)) {
    case TPassPhraseStrength::psStrong:
      return std::nullopt;
    case TPassPhraseStrength::psTooShort:
      return std::pair{"syncPassphrase", "err.settings.syncpassphrase.short"};
    case TPassPhraseStrength::psCommon:
      return std::pair{"syncPassphrase", "err.settings.syncpassphrase.common"};
  }
  return std::nullopt;
}

}  // namespace

// m_Links is held by value, but its reference members still point at the caller's objects.
TSettingsActions::TSettingsActions(TWebServer& server, TSettingsLinks links)
    : m_Server(server), m_Links(std::move(links)) {}

// Each lambda captures this, so the actions reach this object for as long as the server keeps
// them. saveSettings and mqttStatus accept only POST; settings is registered without a method
// list.
void TSettingsActions::Register(TWebApplicationContext& application) {
  m_Server.RegisterActionEvent(application, "settings",
                               [this](TWebServer&, TPageContext& context) { Settings(context); });
  m_Server.RegisterActionEvent(
      application, "saveSettings", {THttpMethod::hmPOST},
      [this](TWebServer&, TPageContext& context) { SaveSettings(context); });
  m_Server.RegisterActionEvent(
      application, "mqttStatus", {THttpMethod::hmPOST}, [this](TWebServer&, TPageContext& context) {
        TJSONObjectPtr status =
            m_Links.m_Mqtt.StatusJson(m_Links.m_Resources, context.GetRequest().GetLanguageId());
        context.SetJSONResponse(status);
      });
}

void TSettingsActions::Settings(TPageContext& context) const {
  // When Prepare fails, the response is left as Prepare set it and the page document is not
  // forwarded.
  if (!m_Links.m_Pages.Prepare(context)) {
    return;
  }
  context.GetResponse().m_ForwardDocumentUrl = "settings.html";
}

void TSettingsActions::AddScriptData(int language, TJSONObject& /*labels*/,
                                     TJSONObject& data) const {
  // A copy of the values, so the page data comes from a single snapshot even if a save runs at the
  // same time.
  const TSettingsValues settings = m_Links.m_Settings.GetValues();
  data.SetValueString("defaultSwitch", settings.m_DefaultSwitchButton);
  data.SetValueBoolean("loginReq", settings.m_LoginRequired);
  data.SetValueString("user", settings.m_UserName);
  data.SetValueBoolean("notifications", settings.m_EmailNotificationsOn);
  data.SetValueString("smtpServer", settings.m_SmtpServer);
  data.SetValueString("smtpPort", std::to_string(settings.m_SmtpServerPort));
  data.SetValueString("smtpUser", settings.m_SmtpUsername);
  // A stored SMTP password shows as the placeholder and an unset one as empty. SaveSettings reads
  // these back as keep and clear.
  data.SetValueString("smtpPwd", settings.m_SmtpPassword.empty() ? "" : kPasswordPlaceholder);
  data.SetValueBoolean("smtpSsl", settings.m_SmtpSSL);
  data.SetValueString("smtpFrom", settings.m_SmtpFrom);
  data.SetValueString("smtpTo", settings.m_EmailNotifRecipient);
  data.SetValueBoolean("avatarEnabled", settings.m_AvatarEnabled);
  data.SetValueString("avatarEmail", settings.m_AvatarEmail);
  data.SetValueBoolean("avatarRandom", settings.m_AvatarRandom);
  data.SetValueBoolean("syncSettings", settings.m_SettingsSync);
  data.SetValueBoolean("syncSwitches", settings.m_SwitchesSync);
  data.SetValueBoolean("syncCredentials", settings.m_SyncCredentials);
  data.SetValueBoolean("allowUserCancel", settings.m_AllowUserCancelShutdown);
  data.SetValueBoolean("allowRemoteActions", settings.m_AllowRemoteActions);
  data.SetValueBoolean("hibernate", settings.m_Hibernate);
  data.SetValueBoolean("respectInhibitors", settings.m_RespectInhibitors);
  data.SetValueString("inhibitMaxWait", std::to_string(settings.m_InhibitMaxWaitMinutes));
  data.SetValue("smtpProviders", SmtpProvidersJSON());
  // Unlike smtpPwd, the pwd key is left out entirely when no password hash is stored.
  if (!settings.m_UserPassw.empty()) {
    data.SetValueString("pwd", kPasswordPlaceholder);
  }
  if (m_Links.m_Twitter) {
    TTwitterActions::AddScriptData(*m_Links.m_Twitter, data);
    TTwitterActions::AddSetupNote(*m_Links.m_Twitter, m_Links.m_Resources, language, data);
  }
  // The network pass phrase follows the same rule, but asks the sync link whether one is held
  // rather than the settings.
  data.SetValueString("syncPassphrase", m_Links.m_Sync.HasPassPhrase() ? kPasswordPlaceholder : "");
  data.SetValueString("hostnames", AliasesOfPage(m_Links.m_HostNames.Aliases()));
  data.SetValueNumber("language", m_Links.m_Language.Get());
  m_Links.m_Https.AddScriptData(m_Links.m_Resources, language, data);
  m_Links.m_Mqtt.AddScriptData(m_Links.m_Resources, language, data);
}

void TSettingsActions::SaveSettings(TPageContext& context) {
  THttpRequest& request = context.GetRequest();
  const int language = request.GetLanguageId();
  // Anyone on the network could push settings and switches to a computer
  // that synchronises without its own pass phrase.
  const std::string passPhrase = request.GetFormParameter("syncPassphrase");
  // Empty and the placeholder both keep the stored phrase; anything else counts as new.
  const bool newPassPhrase = !passPhrase.empty() && passPhrase != kPasswordPlaceholder;
  const bool syncing = LenientBoolean(request.GetFormParameter("syncSettings")) ||
                       LenientBoolean(request.GetFormParameter("syncSwitches"));
  // Later checks run only while nothing is refused, so the answer names the first failing field in
  // this order: form fields, language, HTTPS, MQTT, strength of a new phrase, then whether syncing
  // has any phrase.
  std::optional<std::pair<const char*, const char*>> refused = RefusedField(request);
  // A form of an older page without the field keeps the language.
  const bool languageSent = request.FormParameterSent("language");
  const std::optional<int> chosenLanguage =
      m_Links.m_Language.Read(request.GetFormParameter("language"));
  // A sent language that Read cannot map is refused; an absent field keeps the current language.
  if (!refused && languageSent && !chosenLanguage) {
    refused = std::pair{"language", "err.settings.language"};
  }
  // A form of an older page without the fields keeps the stored HTTPS.
  const std::optional<THttpsConfig> https = HttpsOfForm(request);
  if (!refused && https) {
    refused = THttpsSetup::Refusal(*https, m_Server.GetListeningPort());
  }
  // The form is laid over the stored MQTT configuration so that the password placeholder can keep
  // the stored password.
  const std::optional<TMqttConfig> mqtt = MqttOfForm(request, ReadMqttConfig(m_Links.m_Config));
  if (!refused && mqtt) {
    refused = MqttConfigRefusal(*mqtt);
  }
  if (!refused && newPassPhrase) {
    refused = WeakPassPhrase(passPhrase);
  }
  // Turning on either kind of synchronisation needs a phrase, either new in this form or already
  // held by the sync link.
  if (!refused && syncing && !newPassPhrase && !m_Links.m_Sync.HasPassPhrase()) {
    refused = std::pair{"syncPassphrase", "err.settings.syncpassphrase"};
  }
  // The refusal carries the field name for the page and the reason in the request's language;
  // nothing has been stored at this point.
  if (refused) {
    TJSONObjectPtr answer = TJSONObject::CreateObject();
    answer->SetValueBoolean("ok", false);
    answer->SetValueString("fail", refused->first);
    answer->SetValueString("msg", m_Links.m_Resources.GetString(refused->second, language));
    context.SetJSONResponse(answer);
    return;
  }
  const auto form = [&request](const char* field) { return request.GetFormParameter(field); };
  const auto flag = [&request](const char* field) {
    return LenientBoolean(request.GetFormParameter(field));
  };
  // From here the stored values are read, changed and written under m_SaveLock, so a
  // received-settings update cannot interleave with this save.
  std::lock_guard lock(m_SaveLock);
  TSettingsValues values = m_Links.m_Settings.GetValues();
  // The flags from before the save let the answer tell which kinds of synchronisation were just
  // turned on.
  const bool wasSyncingSettings = values.m_SettingsSync;
  const bool wasSyncingSwitches = values.m_SwitchesSync;

  // The log-in stays on only with a name and a password to check it.
  const std::string user(Trim(form("user")));
  const std::string password = form("pwd");
  bool loginRequired = false;
  // The log-in goes on only with the box ticked, a name, and a password that is not blank.
  // Otherwise it is stored off and the stored name and hash are left as they were. A real password
  // gets a fresh salt and hash; the placeholder keeps both.
  if (flag("loginReq") && !user.empty() && !Trim(password).empty()) {
    if (password != kPasswordPlaceholder) {
      values.m_UserSalt = NewPasswordSalt(TRandom());
      values.m_UserPassw = PasswordHash(password, values.m_UserSalt);
    }
    values.m_UserName = user;
    // The placeholder posted with no stored hash leaves the log-in off.
    loginRequired = !values.m_UserPassw.empty();
  }
  values.m_LoginRequired = loginRequired;

  std::string recipients = form("smtpTo");
  // Semicolons become commas only when the text has no comma, so a list using only semicolons is
  // normalised and a mixed list is stored as posted.
  if (recipients.find(';') != std::string::npos && recipients.find(',') == std::string::npos) {
    std::replace(recipients.begin(), recipients.end(), ';', ',');
  }
  values.m_DefaultSwitchButton = form("defaultSwitch");
  values.m_EmailNotificationsOn = flag("notifications");
  values.m_SmtpServer = form("smtpServer");
  // The 25 matches the port RefusedField assumed for an empty field.
  values.m_SmtpServerPort = FormInt64(request, "smtpPort", 25);
  values.m_SmtpUsername = form("smtpUser");
  if (form("smtpPwd") != kPasswordPlaceholder) {
    values.m_SmtpPassword = form("smtpPwd");
  }
  values.m_SmtpSSL = flag("smtpSsl");
  values.m_SmtpFrom = form("smtpFrom");
  values.m_EmailNotifRecipient = recipients;
  values.m_AvatarEnabled = flag("avatarEnabled");
  values.m_AvatarEmail = form("avatarEmail");
  values.m_AvatarRandom = flag("avatarRandom");
  values.m_SettingsSync = flag("syncSettings");
  values.m_SwitchesSync = flag("syncSwitches");
  values.m_SyncCredentials = flag("syncCredentials");
  values.m_AllowUserCancelShutdown = flag("allowUserCancel");
  values.m_AllowRemoteActions = flag("allowRemoteActions");
  values.m_Hibernate = flag("hibernate");
  // Both inhibitor values are taken only from a form carrying inhibitMaxWait, so an older page
  // leaves both stored values untouched.
  if (request.FormParameterSent("inhibitMaxWait")) {
    values.m_RespectInhibitors = flag("respectInhibitors");
    values.m_InhibitMaxWaitMinutes = FormInt64(request, "inhibitMaxWait", 120);
  }
  // The e-mails speak the language the pages will speak to this user.
  values.m_LanguageAuto = language;
  if (chosenLanguage) {
    values.m_LanguageAuto = *chosenLanguage != TLanguageChoice::kBrowserLanguage
                                ? *chosenLanguage
                                : request.GetOriginalLanguageId();
  }

  // The avatar is handed the new values before Apply stores them.
  m_Links.m_Avatar.SettingsChanged(values);
  // A form of an older page without the field keeps the aliases.
  if (request.FormParameterSent("hostnames")) {
    m_Links.m_HostNames.SetAliases(AliasesOfForm(form("hostnames")));
    m_Links.m_HostNames.StoreAliases(m_Links.m_Config);
  }
  if (https) {
    m_Links.m_Https.Store(*https);
  }
  if (mqtt) {
    StoreMqttConfig(m_Links.m_Config, *mqtt);
  }
  // The saver's session id is passed, so a new password ends every session but the one that saved
  // it.
  Apply(values, loginRequired, request.GetServerSessionId());
  if (mqtt) {
    // The MQTT link is re-applied only after both its configuration and the settings are stored.
    m_Links.m_Mqtt.Apply();
  }
  if (chosenLanguage) {
    m_Links.m_Language.Set(*chosenLanguage);
  }
  if (newPassPhrase) {
    m_Links.m_Sync.SetPassPhrase(passPhrase);
  }
  // The sync link is handed the stored settings after every successful save, whether or not the
  // sync flags changed.
  m_Links.m_Sync.SettingsSaved(m_Links.m_Settings);
  LogEvent(m_Links.m_EventLog, "log-event.settings.saved");

  // Whoever turns the log-in on stays logged in.
  const THttpSessionPtr& session = request.GetSession();
  // Someone who turns the log-in on without being logged in gets a session for the account Apply
  // has just rebuilt, so their next request is not sent to the log-in page.
  if (loginRequired && (session == nullptr || !session->GetAuthenticated())) {
    std::unique_ptr<TUser> admin = m_Links.m_Admin.Get();
    context.StartSession(admin->GetUsername(), false);
    context.SetSessionUser(*admin);
  }

  TJSONObjectPtr answer = TJSONObject::CreateObject();
  // An empty object means success; syncEnabledMsg is added only when a kind of synchronisation
  // went from off to on.
  if (const char* message = SyncEnabledMessage(values.m_SettingsSync && !wasSyncingSettings,
                                               values.m_SwitchesSync && !wasSyncingSwitches)) {
    answer->SetValueString("syncEnabledMsg", m_Links.m_Resources.GetString(message, language));
  }
  context.SetJSONResponse(answer);
}

void TSettingsActions::ApplyReceivedSettings(const TSettings& received, const std::string& peerHost,
                                             const std::string& peerAddress) {
  std::lock_guard lock(m_SaveLock);
  TSettingsValues values = received.GetValues();
  // KeepOwnValues takes from this computer's current values what the received ones must not
  // replace.
  KeepOwnValues(values, m_Links.m_Settings.GetValues());
  // The log-in is required only if the result has a non-blank name and hash, so a blank received
  // hash stores it off.
  const bool loginRequired = values.m_LoginRequired && !Trim(values.m_UserName).empty() &&
                             !Trim(values.m_UserPassw).empty();
  values.m_LoginRequired = loginRequired;
  // The empty kept session id means a changed password ends every session on this computer.
  Apply(values, loginRequired, "");
  LogEvent(m_Links.m_EventLog, "log-event.sync.settings.from", {peerHost, peerAddress});
}

void TSettingsActions::Apply(const TSettingsValues& values, bool loginRequired,
                             const std::string& keptSessionId) {
  // Compared before SetValues overwrites the stored hash. A new password or a new salt both change
  // the hash and so end the other sessions.
  const bool newPassword =
      values.m_UserPassw != m_Links.m_Settings.Get(&TSettingsValues::m_UserPassw);
  // Order: store the values, save them, rebuild the account from them, then set the server's
  // log-in requirement, so the account is built before log-ins are demanded.
  m_Links.m_Settings.SetValues(values);
  m_Links.m_Settings.SaveToConfiguration(m_Links.m_Config, m_Links.m_ConfigPath);
  m_Links.m_Admin.Build(values);
  m_Server.SetAuthenticationRequired(loginRequired);
  if (newPassword) {
    m_Server.EndSessionsExcept(keptSessionId);
  }
}
