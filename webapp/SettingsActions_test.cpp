// The settings page over HTTP: what it is shown, what saveSettings stores
// and refuses, the log-in it turns on, and settings from another computer.
#include "webapp/SettingsActions.h"

#include <gmock/gmock.h>

#include "webapp/ManualPowerActions.h"
#include "webapp/PagePreparation.h"
#include "webapp/WebAppTestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Every field of the page with a harmless value; a test changes what it
// looks at.
const std::map<std::string, std::string> kFullForm = {
    {"defaultSwitch", "reboot"},
    {"loginReq", "false"},
    {"user", ""},
    {"pwd", ""},
    {"notifications", "true"},
    {"smtpServer", "mail.example.org"},
    {"smtpPort", "587"},
    {"smtpUser", "me"},
    {"smtpPwd", "mail secret"},
    {"smtpSsl", "TRUE"},
    {"smtpFrom", "me@example.org"},
    {"smtpTo", "a@example.org"},
    {"avatarEnabled", "false"},
    {"avatarEmail", "me@example.org"},
    {"avatarRandom", "false"},
    {"syncSettings", "false"},
    {"syncSwitches", "false"},
    {"syncCredentials", "false"},
    {"allowUserCancel", "1"},
    {"hibernate", "yes"},
    {"respectInhibitors", "false"},
    {"inhibitMaxWait", "45"},
};

// Percent-encodes every byte except letters, digits, dot, dash and underscore as two upper-case
// hex digits. A blank becomes %20, and a multi-byte character is encoded byte by byte.
std::string Encode(const std::string& text) {
  std::string out;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

class SettingsTest : public WebAppTest {
 protected:
  // The full form with some fields changed, url-encoded.
  static std::string Form(const std::map<std::string, std::string>& changes = {}) {
    // Changes override kFullForm by name, and a name not in it is added. Because std::map iterates
    // in key order, the body lists the fields alphabetically.
    std::map<std::string, std::string> fields = kFullForm;
    for (const auto& [name, value] : changes) {
      fields[name] = value;
    }
    std::string body;
    for (const auto& [name, value] : fields) {
      body += (body.empty() ? "" : "&") + name + "=" + Encode(value);
    }
    return body;
  }

  TJSONObjectPtr Save(TTestClient& client, const std::map<std::string, std::string>& changes = {},
                      const THttpHeaderList& headers = {}) {
    // Every save posts the full form, so a test names only the fields it cares about. Fields not
    // in kFullForm, such as hostnames, language, HTTPS, MQTT and syncPassphrase, are absent unless
    // passed, which exercises the older-page paths.
    TTestReply reply = client.Post("/nodrix/saveSettings.do", Form(changes), kFormType, headers);
    // Refusals also come with status 200; only the JSON tells success from refusal.
    EXPECT_EQ(reply.m_Status, 200) << reply.m_Body;
    return TJSONObject::Parse(reply.m_Body);
  }

  TJSONObjectPtr SettingsData(TTestClient& client) {
    return PageData(client.Get("/nodrix/resources.js.do?p=settings").m_Body);
  }

  // The settings as nodrix.cfg holds them now.
  TSettingsValues SavedSettings() {
    // Reads the file from disk into a fresh TSettings, so a test sees what was written rather than
    // the settings in memory.
    TConfigurationFile saved(m_Files);
    EXPECT_TRUE(saved.LoadFromFile(m_Dir.File("nodrix.cfg")));
    TSettings settings;
    settings.LoadFromConfiguration(saved);
    return settings.GetValues();
  }
};

TEST_F(SettingsTest, SavedValuesReachTheFileAndThePage) {
  StartApp();
  TTestClient client = Client();
  // With this header and no language field, the request's language id, 2, is what gets stored as
  // the e-mail language.
  TJSONObjectPtr answer = Save(client, {}, {{"Accept-Language", "es"}});
  EXPECT_EQ(answer->Serialize(), "{}");
  const TSettingsValues saved = SavedSettings();
  EXPECT_EQ(saved, m_Settings.GetValues());
  EXPECT_EQ(saved.m_DefaultSwitchButton, "reboot");
  EXPECT_TRUE(saved.m_EmailNotificationsOn);
  EXPECT_EQ(saved.m_SmtpServer, "mail.example.org");
  EXPECT_EQ(saved.m_SmtpServerPort, 587);
  EXPECT_EQ(saved.m_SmtpPassword, "mail secret");
  // smtpSsl is posted in capitals, allowUserCancel as 1 and hibernate as yes; these pin which
  // spellings LenientBoolean reads as true.
  EXPECT_TRUE(saved.m_SmtpSSL) << "any case";
  EXPECT_TRUE(saved.m_AllowUserCancelShutdown) << "a number";
  EXPECT_FALSE(saved.m_Hibernate) << "neither true/false nor a number";
  EXPECT_FALSE(saved.m_RespectInhibitors);
  EXPECT_EQ(saved.m_InhibitMaxWaitMinutes, 45);
  EXPECT_EQ(saved.m_LanguageAuto, 2) << "the request's language";
  EXPECT_EQ(Events(), std::vector<std::string>{"log-event.settings.saved"});

  TJSONObjectPtr data = SettingsData(client);
  EXPECT_EQ(data->GetValueString("defaultSwitch"), "reboot");
  EXPECT_EQ(data->GetValueString("smtpPort"), "587");
  EXPECT_EQ(data->GetValueString("smtpTo"), "a@example.org");
  EXPECT_TRUE(data->GetValueBoolean("allowUserCancel"));
  EXPECT_FALSE(data->GetValueBoolean("respectInhibitors"));
  EXPECT_EQ(data->GetValueString("inhibitMaxWait"), "45");
  // The page gets the placeholder for the SMTP password and no pwd key at all, because no account
  // password is stored.
  EXPECT_EQ(data->GetValueString("smtpPwd"), TSettingsActions::kPasswordPlaceholder);
  EXPECT_FALSE(data->HasValue("pwd")) << "no password stored";
  const TJSONObject* providers = data->GetValue("smtpProviders");
  ASSERT_NE(providers, nullptr);
  EXPECT_TRUE(providers->GetValue("gmail")->HasValue("host"));
}

TEST_F(SettingsTest, SecretsNeverReachThePage) {
  SetPassword("admin", "s3cret");
  m_Settings.Set(&TSettingsValues::m_SmtpPassword, "mail secret");
  StartApp();
  TTestClient client = Client();
  ASSERT_EQ(LogIn(client, "admin", "s3cret").m_Status, 302);
  const std::string script = client.Get("/nodrix/resources.js.do?p=settings").m_Body;
  // The stored hash text must not appear anywhere in the script, nor the plain SMTP password.
  EXPECT_THAT(script, Not(HasSubstr(m_Settings.Get(&TSettingsValues::m_UserPassw))));
  EXPECT_THAT(script, Not(HasSubstr("mail secret")));
  TJSONObjectPtr data = PageData(script);
  EXPECT_EQ(data->GetValueString("pwd"), "****\u024F****");
  EXPECT_EQ(data->GetValueString("smtpPwd"), "****\u024F****");
  EXPECT_EQ(data->GetValueString("user"), "admin");
  EXPECT_TRUE(data->GetValueBoolean("loginReq"));
}

TEST_F(SettingsTest, OnlyAPostSavesSettings) {
  StartApp();
  TTestClient client = Client();
  // The same fields sent as a GET query must get a client error, change nothing and log nothing,
  // because saveSettings accepts only POST.
  const long status =
      client.Get("/nodrix/saveSettings.do?" + Form({{"hibernate", "true"}})).m_Status;
  EXPECT_GE(status, 400);
  EXPECT_LT(status, 500);
  EXPECT_FALSE(m_Settings.Get(&TSettingsValues::m_Hibernate));
  EXPECT_TRUE(Events().empty());
}

TEST_F(SettingsTest, RecipientsSeparatedBySemicolons) {
  StartApp();
  TTestClient client = Client();
  // Three cases: semicolons alone become commas; a list that already has a comma is kept as
  // posted; a single address is unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"a@x.org;b@x.org", "a@x.org,b@x.org"},
      {"a@x.org;b@x.org,c@x.org", "a@x.org;b@x.org,c@x.org"},
      {"a@x.org", "a@x.org"},
  };
  for (const auto& [posted, stored] : cases) {
    Save(client, {{"smtpTo", posted}});
    EXPECT_EQ(SavedSettings().m_EmailNotifRecipient, stored) << posted;
  }
}

TEST_F(SettingsTest, RefusedValuesStoreNothing) {
  StartApp();
  TTestClient client = Client();
  // Each case changes one field of an otherwise valid form and expects that field to be named. The
  // port cases cover both ends of 1 to 65535, text and a number too long to read; the wait cases
  // cover both ends of 1 to 1440, empty and a word.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"smtpFrom", "me@example.org\r\nBcc: all@example.org", "smtpFrom"},
      {"smtpTo", "a@example.org\nb", "smtpTo"},
      {"smtpServer", "host\r", "smtpServer"},
      {"smtpPort", "0", "smtpPort"},
      {"smtpPort", "65536", "smtpPort"},
      {"smtpPort", "x", "smtpPort"},
      {"smtpPort", "99999999999999999999999", "smtpPort"},
      {"defaultSwitch", "<script>", "defaultSwitch"},
      {"defaultSwitch", "", "defaultSwitch"},
      {"inhibitMaxWait", "0", "inhibitMaxWait"},
      {"inhibitMaxWait", "1441", "inhibitMaxWait"},
      {"inhibitMaxWait", "", "inhibitMaxWait"},
      {"inhibitMaxWait", "ten", "inhibitMaxWait"},
  };
  for (const auto& [field, value, fail] : cases) {
    TJSONObjectPtr answer = Save(client, {{field, value}});
    EXPECT_FALSE(answer->GetValueBoolean("ok", true)) << field;
    EXPECT_EQ(answer->GetValueString("fail", ""), fail) << field;
    EXPECT_FALSE(answer->GetValueString("msg", "").empty()) << field;
  }
  // Only this final accepted save logs an event, so a single entry shows that none of the refused
  // cases stored anything.
  EXPECT_EQ(Save(client, {{"smtpPort", ""}})->Serialize(), "{}") << "no port: 25";
  EXPECT_EQ(SavedSettings().m_SmtpServerPort, 25);
  EXPECT_EQ(Events(), std::vector<std::string>{"log-event.settings.saved"});
}

TEST_F(SettingsTest, EveryDashboardButtonCanComeFirst) {
  StartApp();
  TTestClient client = Client();
  // Every action in kManualActions must pass the defaultSwitch check and be stored exactly as
  // given.
  for (const TManualAction& action : kManualActions) {
    EXPECT_EQ(Save(client, {{"defaultSwitch", action.m_Name}})->Serialize(), "{}") << action.m_Name;
    EXPECT_EQ(SavedSettings().m_DefaultSwitchButton, action.m_Name);
  }
}

TEST_F(SettingsTest, TurningTheLogInOnKeepsTheUserLoggedIn) {
  StartApp();
  TTestClient client = Client();
  // The name is posted with blanks around it and must be stored trimmed; the hash is checked
  // against the salt stored with it.
  Save(client, {{"loginReq", "true"}, {"user", " boss "}, {"pwd", "new pass"}});
  const TSettingsValues saved = SavedSettings();
  EXPECT_TRUE(saved.m_LoginRequired);
  EXPECT_EQ(saved.m_UserName, "boss");
  EXPECT_EQ(saved.m_UserPassw, PasswordHash("new pass", saved.m_UserSalt));
  EXPECT_TRUE(m_Server->GetAuthenticationRequired());
  // The client was not logged in before the save, so this shows SaveSettings started a session for
  // it.
  EXPECT_EQ(client.Get("/nodrix/dashboard.do").m_Status, 200) << "still logged in";

  TTestClient stranger = Client();
  // A fresh client is redirected to the log-in page, showing the server now requires
  // authentication.
  EXPECT_EQ(stranger.Get("/nodrix/dashboard.do").Header("Location"), "/nodrix/login.do");
  ASSERT_EQ(LogIn(stranger, "boss", "new pass").Header("Location"), "dashboard.do");

  // The placeholder keeps the password; the name may change.
  Save(client, {{"loginReq", "true"}, {"user", "chief"}, {"pwd", "****\u024F****"}});
  // Unchanged salt and hash show that the placeholder skipped making a new salt and hash
  // altogether.
  EXPECT_EQ(SavedSettings().m_UserPassw, saved.m_UserPassw);
  EXPECT_EQ(SavedSettings().m_UserSalt, saved.m_UserSalt);
  TTestClient later = Client();
  EXPECT_EQ(LogIn(later, "chief", "new pass").Header("Location"), "dashboard.do");
}

// Whoever learnt the old password (or holds a copied cookie) must not stay
// logged in once it changes; the one who changed it does.
TEST_F(SettingsTest, ANewPasswordEndsEveryOtherLogIn) {
  SetPassword("admin", "s3cret");
  StartApp();
  TTestClient saver = Client();
  TTestClient other = Client();
  TTestClient remembered = Client();
  ASSERT_EQ(LogIn(saver, "admin", "s3cret").m_Status, 302);
  ASSERT_EQ(LogIn(other, "admin", "s3cret").m_Status, 302);
  // The third client logs in with the persistent option. Ending its browser session leaves only
  // the persistent log-in for the checks below.
  ASSERT_EQ(LogIn(remembered, "admin", "s3cret", true).m_Status, 302);
  remembered.EndBrowserSession();  // only the persistent log-in is left

  const auto loggedIn = [](TTestClient& client) {
    return client.Get("/nodrix/dashboard.do").m_Status == 200;
  };
  // The placeholder leaves the hash equal, so Apply ends no sessions.
  Save(saver, {{"loginReq", "true"}, {"user", "admin"}, {"pwd", "****\u024F****"}});
  EXPECT_TRUE(loggedIn(other)) << "the placeholder keeps the password and the log-ins";
  EXPECT_TRUE(loggedIn(remembered));

  // A new password changes the hash, so every session but the saver's ends, the persistent one
  // included.
  Save(saver, {{"loginReq", "true"}, {"user", "admin"}, {"pwd", "brand new"}});
  EXPECT_TRUE(loggedIn(saver)) << "the saver stays logged in";
  EXPECT_FALSE(loggedIn(other));
  EXPECT_FALSE(loggedIn(remembered));
  EXPECT_EQ(LogIn(other, "admin", "brand new").Header("Location"), "dashboard.do");
}

// A password that arrives from another computer (that shares the
// credentials) ends every log-in here.
TEST_F(SettingsTest, ANewPasswordFromAnotherComputerEndsEveryLogIn) {
  SetPassword("admin", "s3cret");
  StartApp();
  TTestClient client = Client();
  ASSERT_EQ(LogIn(client, "admin", "s3cret", true).m_Status, 302);
  TSettingsValues values = m_Settings.GetValues();
  // Shared credentials let the account travel with the received values; with the same hash nothing
  // ends.
  values.m_SyncCredentials = true;
  m_App->SettingsReceived(TSettings(values), "office-pc", "192.168.1.20");
  EXPECT_EQ(client.Get("/nodrix/dashboard.do").m_Status, 200) << "the same password";

  // Same salt, new hash: Apply sees a new password and, with no session to keep, ends every
  // log-in, persistent ones too.
  values.m_UserPassw = PasswordHash("far away", values.m_UserSalt);
  m_App->SettingsReceived(TSettings(values), "office-pc", "192.168.1.20");
  EXPECT_EQ(client.Get("/nodrix/dashboard.do").Header("Location"), "/nodrix/login.do");
  client.EndBrowserSession();
  EXPECT_EQ(client.Get("/nodrix/dashboard.do").Header("Location"), "/nodrix/login.do");
}

TEST_F(SettingsTest, LogInWithoutNameOrPasswordIsStoredOff) {
  SetPassword("admin", "s3cret");
  m_Settings.Set(&TSettingsValues::m_LoginRequired, false);
  StartApp();
  TTestClient client = Client();
  for (const auto& [user, password] : std::vector<std::pair<std::string, std::string>>{
           {"admin", ""}, {"", "pass"}, {"  ", "pass"}, {"admin", "   "}}) {
    Save(client, {{"loginReq", "true"}, {"user", user}, {"pwd", password}});
    EXPECT_FALSE(SavedSettings().m_LoginRequired) << "'" << user << "' '" << password << "'";
    EXPECT_FALSE(m_Server->GetAuthenticationRequired());
  }
  // With the box unticked, the posted password is ignored and the hash SetPassword made with its
  // fixed salt stays.
  Save(client, {{"loginReq", "false"}, {"user", "admin"}, {"pwd", "pass"}});
  EXPECT_FALSE(SavedSettings().m_LoginRequired);
  EXPECT_EQ(SavedSettings().m_UserPassw, PasswordHash("s3cret", 1234567890123456789))
      << "the log-in off leaves the account as it was";
}

// The names besides the computer's own under which browsers may use the
// page: shown, saved into nodrix.cfg, in force at once and after a restart.
TEST_F(SettingsTest, OtherNamesOfTheComputer) {
  StartApp();
  TTestClient client = Client();
  const THttpHeaderList alias{{"Host", "nodrix.example.org:8080"}};
  // A Host header with a name the server does not know yet is answered 403 until that name is an
  // alias.
  EXPECT_EQ(client.Get("/nodrix/dashboard.do", alias).m_Status, 403);
  EXPECT_EQ(SettingsData(client)->GetValueString("hostnames"), "");

  // Commas and runs of blanks both separate. The test expects the aliases lowercased and sorted,
  // on the page and in the file alike.
  Save(client, {{"hostnames", " Nodrix.example.org,  proxy.lan 203.0.113.5 "}});
  EXPECT_EQ(client.Get("/nodrix/dashboard.do", alias).m_Status, 200);
  EXPECT_EQ(SettingsData(client)->GetValueString("hostnames"),
            "203.0.113.5, nodrix.example.org, proxy.lan");
  TConfigurationFile saved(m_Files);
  ASSERT_TRUE(saved.LoadFromFile(m_Dir.File("nodrix.cfg")));
  EXPECT_EQ(saved.GetValueJSON("server.hostnames")->Serialize(),
            R"(["203.0.113.5","nodrix.example.org","proxy.lan"])");

  Save(client, {});  // a form without the field keeps them
  EXPECT_EQ(client.Get("/nodrix/dashboard.do", alias).m_Status, 200);

  // One bad alias refuses the whole list, and the aliases saved before stay as they were.
  const TJSONObjectPtr refused = Save(client, {{"hostnames", "good.example, bad/name"}});
  EXPECT_EQ(refused->GetValueString("fail"), "hostnames");
  EXPECT_FALSE(refused->GetValueString("msg").empty());
  EXPECT_EQ(SettingsData(client)->GetValueString("hostnames"),
            "203.0.113.5, nodrix.example.org, proxy.lan")
      << "nothing of a refused form is stored";

  // A restart: the app and server are dropped, the configuration is reloaded from the file and
  // server.port is set to 0 before starting again.
  m_App.reset();
  m_Server.reset();
  m_Config.Clear();
  ASSERT_TRUE(m_Config.LoadFromFile(m_Dir.File("nodrix.cfg")));
  m_Config.SetValueInt64("server.port", 0);
  StartApp();
  TTestClient restarted = Client();
  EXPECT_EQ(restarted.Get("/nodrix/dashboard.do", alias).m_Status, 200) << "after a restart";

  // An empty field, unlike an absent one, clears the aliases and the name is refused again.
  Save(restarted, {{"hostnames", ""}});
  EXPECT_EQ(restarted.Get("/nodrix/dashboard.do", alias).m_Status, 403);
}

TEST_F(SettingsTest, ThePlaceholderKeepsTheMailPassword) {
  m_Settings.Set(&TSettingsValues::m_SmtpPassword, "mail secret");
  StartApp();
  TTestClient client = Client();
  // The placeholder keeps the stored SMTP password; an empty value then clears it.
  Save(client, {{"smtpPwd", "****\u024F****"}});
  EXPECT_EQ(SavedSettings().m_SmtpPassword, "mail secret");
  Save(client, {{"smtpPwd", ""}});
  EXPECT_EQ(SavedSettings().m_SmtpPassword, "");
}

TEST_F(SettingsTest, TurningSynchronisationOnSaysWhatHappens) {
  StartApp();
  TTestClient client = Client();
  struct TCase {
    bool m_SettingsBefore, m_SwitchesBefore, m_Settings, m_Switches;
    const char* m_Message;  // nullptr: no message
  };
  // Before and after states of the two flags. Only kinds that go from off to on are named, so
  // switches turned on while settings already sync give the switch message alone, and keeping or
  // turning off gives none.
  const TCase cases[] = {
      {false, false, true, true, "sync.first.enabled.msg"},
      {false, false, true, false, "sync.first.enabled.msg.sett"},
      {false, false, false, true, "sync.first.enabled.msg.sw"},
      {true, false, true, true, "sync.first.enabled.msg.sw"},
      {true, true, true, true, nullptr},
      {true, true, false, false, nullptr},
  };
  const auto text = [](bool on) { return std::string(on ? "true" : "false"); };
  for (const TCase& test : cases) {
    // The previous flags are set directly, so each case starts from its own before-state whatever
    // the last save stored.
    m_Settings.Update([&](TSettingsValues& values) {
      values.m_SettingsSync = test.m_SettingsBefore;
      values.m_SwitchesSync = test.m_SwitchesBefore;
    });
    TJSONObjectPtr answer = Save(client, {{"syncSettings", text(test.m_Settings)},
                                          {"syncSwitches", text(test.m_Switches)},
                                          {"syncPassphrase", "shared words"}});
    // No Accept-Language header is sent, and the expected text is taken for language id 1.
    const std::string expected =
        test.m_Message ? TResourceManager::Instance().GetString(test.m_Message, 1) : "";
    EXPECT_EQ(answer->GetValueString("syncEnabledMsg", ""), expected)
        << test.m_SettingsBefore << test.m_SwitchesBefore << test.m_Settings << test.m_Switches;
  }
}

TEST_F(SettingsTest, SynchronisationNeedsAPassPhraseThatNeverShows) {
  StartApp();
  TTestClient client = Client();
  for (const char* field : {"syncSettings", "syncSwitches"}) {
    // Either sync flag alone, with no phrase stored and none posted, is refused on the phrase
    // field.
    TJSONObjectPtr refused = Save(client, {{field, "true"}});
    EXPECT_FALSE(refused->GetValueBoolean("ok", true)) << field;
    EXPECT_EQ(refused->GetValueString("fail", ""), "syncPassphrase") << field;
    EXPECT_EQ(refused->GetValueString("msg", ""),
              TResourceManager::Instance().GetString("err.settings.syncpassphrase", 1));
  }
  EXPECT_TRUE(Events().empty()) << "nothing saved";
  EXPECT_FALSE(m_Settings.Get(&TSettingsValues::m_SwitchesSync));
  EXPECT_EQ(SettingsData(client)->GetValueString("syncPassphrase"), "");

  // A posted phrase is written to the configuration and taken up by the sync link at once.
  Save(client, {{"syncSwitches", "true"}, {"syncPassphrase", "our network words"}});
  EXPECT_TRUE(m_Settings.Get(&TSettingsValues::m_SwitchesSync));
  EXPECT_EQ(m_Config.GetValueString("sync.passphrase", ""), "our network words");
  EXPECT_TRUE(m_Sync.HasPassPhrase()) << "in use at once";
  EXPECT_TRUE(m_Sync.SyncingSwitches());
  TJSONObjectPtr data = SettingsData(client);
  EXPECT_EQ(data->GetValueString("syncPassphrase"), TSettingsActions::kPasswordPlaceholder);
  EXPECT_TRUE(data->GetValue("syncStatus")->GetValueBoolean("syncEnabled"));
  // The phrase itself appears nowhere in the page data.
  EXPECT_EQ(data->Serialize().find("our network words"), std::string::npos);

  // The placeholder, or nothing, keeps the stored phrase; a new one replaces it.
  Save(client,
       {{"syncSwitches", "true"}, {"syncPassphrase", TSettingsActions::kPasswordPlaceholder}});
  // Neither the placeholder nor an empty field replaces the stored phrase, and both still allow
  // turning synchronisation on because a phrase is held.
  Save(client, {{"syncSettings", "true"}, {"syncPassphrase", ""}});
  EXPECT_EQ(m_Config.GetValueString("sync.passphrase", ""), "our network words");
  EXPECT_TRUE(m_Settings.Get(&TSettingsValues::m_SettingsSync));
  // This save posts no sync flags, so settings sync turns off while the new phrase is stored.
  Save(client, {{"syncPassphrase", "new network words"}});
  EXPECT_EQ(m_Config.GetValueString("sync.passphrase", ""), "new network words");
  EXPECT_FALSE(m_Sync.SyncingSettings()) << "the flags follow the saved settings";

  // The synchronised settings never carry it.
  TJSONObjectPtr json = TJSONObject::CreateObject();
  // The settings' JSON must not contain the phrase.
  m_Settings.SaveToJSON(json.get());
  EXPECT_EQ(json->Serialize().find("words"), std::string::npos);
}

TEST_F(SettingsTest, AWeakPassPhraseIsRefusedInEitherLanguage) {
  StartApp();
  TTestClient client = Client();
  const struct {
    const char* phrase;
    const char* reason;
  } cases[] = {
      {"hunter2", "err.settings.syncpassphrase.short"},
      {"elevenchars", "err.settings.syncpassphrase.short"},
      {"Password1234", "err.settings.syncpassphrase.common"},
      {"correct horse battery staple", "err.settings.syncpassphrase.common"},
  };
  for (const auto& c : cases) {
    for (const auto& [language, id] : {std::pair{"en", 1}, std::pair{"es", 2}}) {
      // Each weak phrase is refused in both languages and whether or not syncing is asked, because
      // strength is checked for any new phrase before the sync rule.
      for (const char* syncing : {"true", "false"}) {
        TJSONObjectPtr answer =
            Save(client, {{"syncSwitches", syncing}, {"syncPassphrase", c.phrase}},
                 {{"Accept-Language", language}});
        EXPECT_FALSE(answer->GetValueBoolean("ok", true)) << c.phrase;
        EXPECT_EQ(answer->GetValueString("fail", ""), "syncPassphrase") << c.phrase;
        EXPECT_EQ(answer->GetValueString("msg", ""),
                  TResourceManager::Instance().GetString(c.reason, id))
            << c.phrase << " " << language;
      }
    }
  }
  EXPECT_TRUE(Events().empty()) << "nothing saved";
  EXPECT_FALSE(m_Config.HasValue("sync.passphrase"));
  EXPECT_FALSE(m_Sync.HasPassPhrase());
  // The texts of the two languages must differ, so the per-language comparison above depends on
  // the request's language.
  EXPECT_NE(TResourceManager::Instance().GetString("err.settings.syncpassphrase.short", 2),
            TResourceManager::Instance().GetString("err.settings.syncpassphrase.short", 1));

  // Twelve characters are accepted, while the eleven-character phrase above was refused as too
  // short.
  Save(client, {{"syncSwitches", "true"}, {"syncPassphrase", "twelve chars"}});
  EXPECT_EQ(m_Config.GetValueString("sync.passphrase", ""), "twelve chars");
  EXPECT_TRUE(m_Sync.HasPassPhrase());
}

TEST_F(SettingsTest, AWeakPassPhraseStoredBeforeCountsAsNone) {
  m_Config.SetValueString("sync.passphrase", "our words");
  StartApp();
  m_App->StartSync();
  TTestClient client = Client();
  // A phrase stored earlier that is judged weak is not taken up by the sync link. The page shows
  // none, and turning synchronisation on is refused as if no phrase existed.
  EXPECT_FALSE(m_Sync.HasPassPhrase()) << "the network stays off with it";
  EXPECT_EQ(SettingsData(client)->GetValueString("syncPassphrase"), "");
  TJSONObjectPtr answer = Save(client, {{"syncSwitches", "true"}});
  EXPECT_EQ(answer->GetValueString("fail", ""), "syncPassphrase");
  EXPECT_FALSE(m_Settings.Get(&TSettingsValues::m_SwitchesSync));
}

TEST_F(SettingsTest, SharingTheCredentialsIsAChoiceOfThePage) {
  StartApp();
  TTestClient client = Client();
  // The fallback true means a missing key would fail this check as well.
  EXPECT_FALSE(SettingsData(client)->GetValueBoolean("syncCredentials", true));
  Save(client, {{"syncCredentials", "true"}});
  EXPECT_TRUE(SavedSettings().m_SyncCredentials);
  EXPECT_TRUE(SettingsData(client)->GetValueBoolean("syncCredentials", false));
  // The full form posts syncCredentials as false, so sharing turns off again.
  Save(client);
  EXPECT_FALSE(SavedSettings().m_SyncCredentials);
}

TEST_F(SettingsTest, RandomAvatarValueFollowsTheSettings) {
  StartApp();
  TTestClient client = Client();
  Save(client, {{"avatarEnabled", "true"}, {"avatarRandom", "true"}});
  const std::string value = m_Config.GetValueString(TAvatar::kRandomValueKey, "");
  // Turning on the random avatar makes a 32-character value once, later saves keep it, and turning
  // the avatar off removes it from memory and from the file.
  EXPECT_EQ(value.size(), 32u);
  Save(client, {{"avatarEnabled", "true"}, {"avatarRandom", "true"}});
  EXPECT_EQ(m_Config.GetValueString(TAvatar::kRandomValueKey, ""), value) << "made once";
  Save(client, {{"avatarEnabled", "false"}});
  EXPECT_FALSE(m_Config.HasValue(TAvatar::kRandomValueKey));
  TConfigurationFile saved(m_Files);
  ASSERT_TRUE(saved.LoadFromFile(m_Dir.File("nodrix.cfg")));
  EXPECT_FALSE(saved.HasValue(TAvatar::kRandomValueKey));
}

TEST_F(SettingsTest, SettingsFromAnotherComputer) {
  StartApp();
  TSettingsValues values;
  values.m_SyncCredentials = true;
  values.m_UserName = "remote";
  values.m_UserSalt = 77;
  values.m_UserPassw = PasswordHash("far away", 77);
  values.m_LoginRequired = true;
  values.m_Hibernate = true;
  // Received values with shared credentials bring their own account, so the remote name and
  // password log in here.
  m_App->SettingsReceived(TSettings(values), "office-pc", "192.168.1.20");
  EXPECT_TRUE(SavedSettings().m_Hibernate);
  EXPECT_TRUE(m_Server->GetAuthenticationRequired());
  TTestClient client = Client();
  EXPECT_EQ(LogIn(client, "remote", "far away").Header("Location"), "dashboard.do");
  EXPECT_EQ(Events(), std::vector<std::string>{"log-event.sync.settings.from"});
  // The event's two parameters are the peer's host and then its address.
  EXPECT_EQ(m_EventLog.Items(0).FormatText("{1} ({2})"), "office-pc (192.168.1.20)");

  // A blank hash leaves no account to check, so the log-in is stored off even though the received
  // values ask for it.
  values.m_UserPassw = "  ";
  m_App->SettingsReceived(TSettings(values), "office-pc", "192.168.1.20");
  EXPECT_FALSE(m_Server->GetAuthenticationRequired()) << "no account to check";
  EXPECT_FALSE(SavedSettings().m_LoginRequired);
}

TEST_F(SettingsTest, SettingsFromAnotherComputerWithoutCredentialsKeepTheOwn) {
  SetPassword("admin", "s3cret");
  m_Settings.Set(&TSettingsValues::m_SmtpServer, std::string("mail.local.example"));
  m_Settings.Set(&TSettingsValues::m_SmtpPassword, std::string("mail secret"));
  StartApp();
  // As they arrive when the sender keeps its credentials to itself.
  TSettingsValues values;
  // These values carry no account or mail server data. KeepOwnValues must keep the local name,
  // hash, SMTP server and password while taking the sender's from-address.
  values.m_LoginRequired = true;
  values.m_SmtpFrom = "nodrix@remote.example";
  m_App->SettingsReceived(TSettings(values), "office-pc", "192.168.1.20");
  const TSettingsValues saved = SavedSettings();
  EXPECT_EQ(saved.m_SmtpFrom, "nodrix@remote.example");
  EXPECT_EQ(saved.m_SmtpServer, "mail.local.example") << "the mail account stays whole";
  EXPECT_EQ(saved.m_UserName, "admin");
  EXPECT_EQ(saved.m_UserPassw, PasswordHash("s3cret", 1234567890123456789));
  EXPECT_EQ(saved.m_SmtpPassword, "mail secret");
  EXPECT_TRUE(m_Server->GetAuthenticationRequired());
  TTestClient client = Client();
  EXPECT_EQ(LogIn(client, "admin", "s3cret").Header("Location"), "dashboard.do");
}

}  // namespace

namespace {

TEST_F(SettingsTest, HttpsIsStoredForTheNextStartAndItsFieldsAreChecked) {
  StartApp();
  TTestClient client = Client();
  // The port already served over HTTP is one of the HTTPS ports that must be refused.
  const std::string httpPort = std::to_string(m_App->ServedPort());
  const struct {
    std::map<std::string, std::string> m_Fields;
    const char* m_Fail;
  } refused[] = {
      {{{"https", "true"}, {"httpsPort", "0"}}, "httpsPort"},
      {{{"https", "true"}, {"httpsPort", "x"}}, "httpsPort"},
      {{{"https", "true"}, {"httpsPort", httpPort}}, "httpsPort"},
      {{{"https", "true"}, {"httpsPort", "2389"}, {"tlsCert", "/etc/ssl/a.pem"}}, "tlsCert"},
      {{{"https", "true"}, {"httpsPort", "2389"}, {"tlsCert", "a.pem"}, {"tlsKey", "a.key"}},
       "tlsCert"},
  };
  // Each case names the field the refusal must report, and no case may turn server.https on.
  for (const auto& r : refused) {
    const TJSONObjectPtr answer = Save(client, r.m_Fields);
    EXPECT_EQ(answer->GetValueString("fail", ""), r.m_Fail) << answer->Serialize();
    EXPECT_FALSE(m_Config.GetValueBoolean("server.https", false)) << "nothing stored";
  }
  // The certificate path is posted with blanks around it and must be stored trimmed.
  Save(client, {{"https", "true"},
                {"httpsPort", "2400"},
                {"tlsCert", " /etc/ssl/a.pem "},
                {"tlsKey", "/etc/ssl/private/a.key"}});
  EXPECT_TRUE(m_Config.GetValueBoolean("server.https", false));
  EXPECT_EQ(m_Config.GetValueInt64("server.https.port"), 2400);
  EXPECT_EQ(m_Config.GetValueString("server.tls.cert"), "/etc/ssl/a.pem");
  const TJSONObjectPtr data = SettingsData(client);
  EXPECT_EQ(data->GetValueString("tlsKey"), "/etc/ssl/private/a.key");
  EXPECT_EQ(data->GetValueString("httpsStatus"),
            "HTTPS is served from the next start of the service.");
  // Storing does not start HTTPS: the served HTTPS port stays 0 until the next start.
  EXPECT_EQ(m_App->ServedHttpsPort(), 0) << "not before the next start";
  Save(client);  // a form without the fields (an older page) keeps them
  EXPECT_EQ(m_Config.GetValueInt64("server.https.port"), 2400);
}

}  // namespace
