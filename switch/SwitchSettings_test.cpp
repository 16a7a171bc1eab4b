/*
 * Tests the settings class: its defaults, the JSON key order, round trips, loads that reset
 * missing keys and change nothing on error, cloning, masked debug text, the shared form, the merge
 * of received settings, and storage in a real configuration file. ChangedValues differs from the
 * defaults in every field, so any field that a read or write skips shows up as an inequality. The
 * configuration tests write into a temporary directory and read the file back through a second
 * configuration object over the same file manager.
 */
#include "switch/SwitchSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/Configuration.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/json/JSON.h"
#include "switch/ProgrammedSwitchList.h"
#include "switch/SwitchTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

// Must match kSettingsKeys row for row. Adding, removing or reordering a row there without doing
// the same here makes the key-order and shared-form tests fail.
const std::vector<std::string> kKeysInOrder = {"default.switch.button",
                                               "login.required",
                                               "user.name",
                                               "user.passw",
                                               "user.salt",
                                               "email.notifications.enabled",
                                               "smtp.server",
                                               "smtp.serverport",
                                               "smtp.username",
                                               "smtp.password",
                                               "smtp.ssl",
                                               "smtp.from",
                                               "email.send.to",
                                               "avatar.enabled",
                                               "avatar.email",
                                               "avatar.random",
                                               "settings.synchronization",
                                               "switches.synchronization",
                                               "allow.user.cancel.shutdown",
                                               "allow.remote.actions",
                                               "settings.hibernate",
                                               "language.autodetected",
                                               "respect.inhibitors",
                                               "inhibit.max.wait.minutes",
                                               "sync.credentials"};

// Every field different from its default.
TSettingsValues ChangedValues() {
  TSettingsValues values;
  values.m_DefaultSwitchButton = "sleep";
  values.m_LoginRequired = true;
  values.m_UserName = "admin";
  values.m_UserPassw = "9FD7D29F640D01F5AF744D846554359D";
  // Larger than 2147483647, so the round trip shows that the salt keeps all 64 bits.
  values.m_UserSalt = 123456789012;
  values.m_EmailNotificationsOn = true;
  values.m_SmtpServer = "smtp.example.org";
  values.m_SmtpServerPort = 587;
  values.m_SmtpUsername = "mailer";
  values.m_SmtpPassword = "Sm7p-Pa55w0rd";
  values.m_SmtpSSL = true;
  values.m_SmtpFrom = "nodrix@example.org";
  values.m_EmailNotifRecipient = "ana@example.org";
  values.m_AvatarEnabled = true;
  values.m_AvatarEmail = "ana@example.org";
  values.m_AvatarRandom = true;
  values.m_SettingsSync = true;
  values.m_SwitchesSync = true;
  values.m_AllowUserCancelShutdown = true;
  // True here, so the merge test can tell this sent value from the receiver's own false.
  values.m_AllowRemoteActions = true;
  values.m_Hibernate = true;
  values.m_LanguageAuto = 2;
  values.m_RespectInhibitors = false;
  values.m_InhibitMaxWaitMinutes = 30;
  // True, so the shared form of these values carries the credentials unless a test clears the
  // flag.
  values.m_SyncCredentials = true;
  return values;
}

// Saves into a new empty object, so its count and key order reflect only what SaveToJSON writes.
TJSONObjectPtr SavedJSON(const TSettings& settings) {
  TJSONObjectPtr object = TJSONObject::CreateObject();
  settings.SaveToJSON(object.get());
  return object;
}

// Checks a sample of the member initialisers, including the -1 salt that goes with having no
// administrator.
TEST(SettingsTest, NewSettingsHaveTheDefaults) {
  const TSettingsValues values = TSettings().GetValues();
  EXPECT_EQ(values.m_DefaultSwitchButton, "shutdown");
  EXPECT_EQ(values.m_SmtpServerPort, 25);
  EXPECT_EQ(values.m_UserSalt, -1);
  EXPECT_EQ(values.m_LanguageAuto, 1);
  EXPECT_FALSE(values.m_LoginRequired);
  EXPECT_FALSE(values.m_AllowUserCancelShutdown);
  EXPECT_FALSE(values.m_AllowRemoteActions);
  EXPECT_EQ(values.m_SmtpPassword, "");
}

TEST(SettingsTest, SaveWritesEveryKeyInOrder) {
  TJSONObjectPtr object = SavedJSON(TSettings());
  // Relies on the JSON object keeping insertion order, so index i holds the i-th table row, 25
  // keys in all.
  ASSERT_EQ(object->Count(), static_cast<int>(kKeysInOrder.size()));
  for (int i = 0; i < object->Count(); ++i) {
    EXPECT_EQ(object->GetKey(i), kKeysInOrder[i]);
  }
  EXPECT_EQ(object->GetValueString("default.switch.button"), "shutdown");
  EXPECT_EQ(object->GetValueNumber("smtp.serverport"), 25);
  EXPECT_EQ(object->GetValueNumber("user.salt"), -1);
  EXPECT_FALSE(object->GetValueBoolean("settings.hibernate"));
}

TEST(SettingsTest, EveryFieldRoundTripsThroughJSON) {
  TSettings settings(ChangedValues());
  TJSONObjectPtr object = SavedJSON(settings);
  TSettings read;
  read.LoadFromJSON(object.get());
  EXPECT_EQ(read.GetValues(), ChangedValues());
  // The SMTP password is written in clear to the JSON; only ToString masks it.
  EXPECT_EQ(object->GetValueString("smtp.password"), "Sm7p-Pa55w0rd") << "stored as it is";
}

TEST(SettingsTest, MissingKeysTakeTheirDefaults) {
  TSettings settings(ChangedValues());
  // Starting from ChangedValues shows that absent keys return to their defaults instead of keeping
  // the old values; only the port is 587 afterwards.
  settings.LoadFromJSON(TJSONObject::Parse(R"({"smtp.serverport":587})").get());
  TSettingsValues expected;
  expected.m_SmtpServerPort = 587;
  EXPECT_EQ(settings.GetValues(), expected);
}

TEST(SettingsTest, LoadAndSaveNeedAJSONObject) {
  TSettings settings(ChangedValues());
  // A null pointer, an array and a plain value each raise before anything is read or written, and
  // the last check confirms that the values did not change.
  EXPECT_EQ(ErrorOf([&] { settings.LoadFromJSON(nullptr); }), "Unable to load settings");
  EXPECT_EQ(ErrorOf([&] { settings.LoadFromJSON(TJSONObject::CreateArray().get()); }),
            "Unable to load settings");
  EXPECT_EQ(ErrorOf([&] { settings.SaveToJSON(nullptr); }), "Unable to save settings");
  EXPECT_EQ(ErrorOf([&] { settings.SaveToJSON(TJSONObject::Create("x").get()); }),
            "Unable to save settings");
  EXPECT_EQ(settings.GetValues(), ChangedValues());
}

TEST(SettingsTest, AValueOfTheWrongTypeLeavesTheSettingsUnchanged) {
  TSettings settings(ChangedValues());
  // user.name comes before smtp.serverport in the table, so "other" reaches the local copy before
  // the port's string raises. The settings still hold admin because SetValues never ran. Only
  // JSONException is caught, so any other exception type fails the test.
  EXPECT_EQ(ErrorOf<JSONException>([&] {
              settings.LoadFromJSON(
                  TJSONObject::Parse(R"({"user.name":"other","smtp.serverport":"587"})").get());
            }),
            "Invalid type. Expected 'number' , found 'string'");
  EXPECT_EQ(settings.GetValues(), ChangedValues());
}

TEST(SettingsTest, CloneAndAssign) {
  TSettings settings(ChangedValues());
  // The clone is independent: setting its server leaves the original's server as it was.
  std::unique_ptr<TSettings> copy = CloneAs(settings);
  EXPECT_EQ(copy->GetValues(), ChangedValues());

  copy->Set(&TSettingsValues::m_SmtpServer, "other.example.org");
  EXPECT_EQ(settings.Get(&TSettingsValues::m_SmtpServer), "smtp.example.org");

  TSettings target;
  target.Assign(*copy);
  EXPECT_EQ(target.GetValues(), copy->GetValues());
  // Assigning an object to itself must leave its values as they were.
  target.Assign(target);
  EXPECT_EQ(target.GetValues(), copy->GetValues());

  TSettings cloned;
  // Assigns from a clone that exists only for this statement; the values must match the source.
  cloned.Assign(*CloneAs(settings));
  EXPECT_EQ(cloned.GetValues(), settings.GetValues());
}

TEST(SettingsTest, UpdateChangesSeveralFieldsAtOnce) {
  TSettings settings;
  // Both fields change in one locked step, so no reader of this object sees the new name with the
  // old salt.
  settings.Update([](TSettingsValues& values) {
    values.m_UserName = "admin";
    values.m_UserSalt = 42;
  });
  EXPECT_EQ(settings.Get(&TSettingsValues::m_UserName), "admin");
  EXPECT_EQ(settings.Get(&TSettingsValues::m_UserSalt), 42);
}

TEST(SettingsTest, DebugTextMasksTheSecrets) {
  TSettings settings(ChangedValues());
  const std::string text = settings.ToString();
  // Neither secret appears in clear; each shows as *** followed by the separator before the next
  // key.
  EXPECT_EQ(text.find("Sm7p-Pa55w0rd"), std::string::npos);
  EXPECT_EQ(text.find("9FD7D29F640D01F5AF744D846554359D"), std::string::npos);
  EXPECT_NE(text.find("smtp.password=***, "), std::string::npos);
  EXPECT_NE(text.find("user.passw=***, "), std::string::npos);
  // Position 0 means the text starts with the address prefix and the first key, with no separator
  // before it.
  EXPECT_EQ(text.find("Settings@" + ObjectAddress(&settings) + "[default.switch.button=sleep, "),
            0u);
  EXPECT_NE(text.find("smtp.serverport=587, "), std::string::npos);
  // The tail checks how numbers and booleans are rendered, and that the last key closes the
  // bracket with no separator after it.
  EXPECT_NE(text.find("settings.hibernate=True, language.autodetected=2, respect.inhibitors=False, "
                      "inhibit.max.wait.minutes=30, sync.credentials=True]"),
            std::string::npos);

  EXPECT_NE(TSettings().ToString().find("smtp.password=, "), std::string::npos)
      << "an unset password shows as empty";
}

TEST(SettingsTest, TheSharedFormCarriesTheCredentialsOnlyWhenAskedAndNeverTheLocalChoices) {
  // The eight rows flagged Credential in the table; allow.remote.actions is the only Local row.
  const std::vector<std::string> credentials = {"user.name",     "user.passw",      "user.salt",
                                                "smtp.server",   "smtp.serverport", "smtp.username",
                                                "smtp.password", "smtp.ssl"};
  // Runs once without and once with credential sharing: 16 keys are expected the first time and 24
  // the second.
  for (const bool shared : {false, true}) {
    TSettingsValues values = ChangedValues();
    values.m_SyncCredentials = shared;
    TJSONObjectPtr object = TJSONObject::CreateObject();
    TSettings(values).SaveSharedToJSON(object.get());
    for (const std::string& key : kKeysInOrder) {
      const bool credential =
          std::find(credentials.begin(), credentials.end(), key) != credentials.end();
      const bool local = key == "allow.remote.actions";
      EXPECT_EQ(object->HasValue(key), (shared || !credential) && !local)
          << key << " shared=" << shared;
    }
    // Searches the whole serialised text, so the SMTP password must be absent under every key
    // whenever credentials are not shared.
    EXPECT_EQ(object->Serialize().find("Sm7p-Pa55w0rd") != std::string::npos, shared);
  }
  EXPECT_EQ(ErrorOf([] { TSettings().SaveSharedToJSON(nullptr); }), "Unable to save settings");
}

TEST(SettingsTest, SettingsReceivedKeepTheOwnCredentialsUnlessSentAndTheOwnLocalChoices) {
  // own differs from the defaults in each credential field it sets, so a field left at its default
  // after the merge would show.
  TSettingsValues own;
  own.m_UserName = "local";
  own.m_UserPassw = "LOCALHASH";
  own.m_UserSalt = 11;
  own.m_SmtpPassword = "local mail secret";
  own.m_SmtpServer = "local.example.org";

  // As a peer without the credentials sends them: read back with defaults.
  TSettingsValues sender = ChangedValues();
  sender.m_SyncCredentials = false;
  TJSONObjectPtr object = TJSONObject::CreateObject();
  // Without credentials, the shared form loads back with defaults in every credential field (empty
  // name, salt -1) and false in allow.remote.actions; KeepOwnValues must replace them all.
  TSettings(sender).SaveSharedToJSON(object.get());
  TSettings read;
  read.LoadFromJSON(object.get());
  TSettingsValues received = read.GetValues();
  KeepOwnValues(received, own);
  EXPECT_EQ(received.m_UserName, "local");
  EXPECT_EQ(received.m_UserPassw, "LOCALHASH");
  EXPECT_EQ(received.m_UserSalt, 11);
  EXPECT_EQ(received.m_SmtpPassword, "local mail secret");
  EXPECT_EQ(received.m_SmtpServer, "local.example.org") << "the password's own server";
  EXPECT_EQ(received.m_SmtpFrom, sender.m_SmtpFrom) << "the rest is the sender's";
  EXPECT_TRUE(received.m_LoginRequired);

  // The flag was never sent, so it loaded as false, and own's false is copied back over it.
  EXPECT_FALSE(received.m_AllowRemoteActions) << "never taken from another computer";

  // Passed straight in with m_SyncCredentials true, so every credential stays the sender's and
  // only the local row is replaced.
  TSettingsValues withCredentials = ChangedValues();
  KeepOwnValues(withCredentials, own);
  TSettingsValues expected = ChangedValues();
  expected.m_AllowRemoteActions = own.m_AllowRemoteActions;
  EXPECT_EQ(withCredentials, expected) << "sent on purpose: taken";
  // Reversing the two values shows that the local row is copied from own, not merely left at
  // false.
  own.m_AllowRemoteActions = true;
  withCredentials.m_AllowRemoteActions = false;
  KeepOwnValues(withCredentials, own);
  EXPECT_TRUE(withCredentials.m_AllowRemoteActions) << "this computer's own choice stays";
}

TEST(SettingsTest, InstanceIsOneObject) {
  EXPECT_EQ(&TSettings::Instance(), &TSettings::Instance());
}

TEST(SettingsConfigurationTest, WithoutStoredSettingsTheDefaultsStay) {
  // A configuration that was never loaded has no stored settings, so loading from it keeps the
  // defaults.
  TFileIOManager files;
  TConfigurationFile configuration(files);
  TSettings settings;
  settings.LoadFromConfiguration(configuration);
  EXPECT_EQ(settings.GetValues(), TSettingsValues());
}

TEST(SettingsConfigurationTest, SavedSettingsLoadBackFromTheFile) {
  TTempDir dir;
  const std::string path = dir.File("nodrix.cfg");
  TFileIOManager files;
  TConfigurationFile configuration(files);
  // Set before saving, to show that storing the settings replaces only their own key and that this
  // key reaches the file too.
  configuration.SetValueString("other.key", "kept");
  TSettings(ChangedValues()).SaveToConfiguration(configuration, path);

  TJSONObjectPtr stored = configuration.GetValueJSON("nodrix.settings");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetValueNumber("smtp.serverport"), 587);

  // A second configuration reads the file, so the checks cover what was written and not what the
  // first object holds in memory.
  TConfigurationFile reloaded(files);
  ASSERT_TRUE(reloaded.LoadFromFile(path));
  EXPECT_EQ(reloaded.GetValueString("other.key"), "kept");
  TSettings settings;
  settings.LoadFromConfiguration(reloaded);
  EXPECT_EQ(settings.GetValues(), ChangedValues());
}

TEST(SettingsConfigurationTest, ASaveThatFailsRaises) {
  TTempDir dir;
  TFileIOManager files;
  TConfigurationFile configuration(files);
  // The missing subdirectory makes the file write fail; any std::exception passes the test.
  EXPECT_THROW(TSettings().SaveToConfiguration(configuration, dir.File("missing/nodrix.cfg")),
               std::exception);
}

// What the service keeps in nodrix.cfg: switches, settings and other keys,
// in the encrypted file, read back equal.
TEST(SettingsConfigurationTest, SwitchesSettingsAndOtherKeysShareTheFile) {
  TTempDir dir;
  const std::string path = dir.File("nodrix.cfg");
  TFileIOManager files;
  // Encryption is switched on for this path before anything is saved, so the saved text must be in
  // the encrypted format.
  files.GetFile(path).SetEncrypted(true);
  const char* switchData =
      R"([{"id":4,"name":"Evening shutdown","action":1,"paused":false,"modified":"\t45293.8125",)"
      R"("activated":"\t0","version":3,"sync":true,)"
      R"("period":{"period":2,"startDate":"","endDate":"","days":"1,2,3,4,5"},)"
      R"("cond":{"condition":4,"pingTime":5,"pingHost":"https://example.test",)"
      R"("lastCheck":"\t45293.5","lastOk":"\t45293.25"}}])";
  TProgrammedSwitchList switches;
  switches.LoadFromJSON(*TJSONObject::Parse(switchData));

  TConfigurationFile configuration(files);
  configuration.SetValueJSON("switch-data", switches.SaveToJSON());
  configuration.SetValueDateTime("last-active", 45293.75);
  configuration.SetValueInt64("server.port", 2390);
  TSettings(ChangedValues()).SaveToConfiguration(configuration, path);
  EXPECT_TRUE(TFileIOManager::IsEncryptedFormat(ReadFileText(path)));

  TConfigurationFile reloaded(files);
  ASSERT_TRUE(reloaded.LoadFromFile(path));
  // Comparing the whole texts checks that every key, not only the settings, survives the encrypted
  // write and read.
  EXPECT_EQ(reloaded.ToString(), configuration.ToString());
  TProgrammedSwitchList loadedSwitches;
  loadedSwitches.LoadFromJSON(*reloaded.GetValueJSON("switch-data"));
  // Comparing serialised JSON checks that the switch list reads back exactly as it was first
  // parsed.
  EXPECT_EQ(loadedSwitches.SaveToJSON()->Serialize(), TJSONObject::Parse(switchData)->Serialize());
  TSettings settings;
  settings.LoadFromConfiguration(reloaded);
  EXPECT_EQ(settings.GetValues(), ChangedValues());
  EXPECT_EQ(reloaded.GetValueInt64("server.port"), 2390);
}

}  // namespace
