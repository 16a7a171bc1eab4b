/*
 * Tests the SMTP settings: each provider preset against its host, port, SSL flag and page entry,
 * the refusal of Custom, JSON loading with its defaults and failures, a save and reload of a
 * preset, and the text form. The presets are only read, never contacted.
 */
#include "mail/SmtpSettings.h"

#include <gtest/gtest.h>

#include "foundation/runtime/Exceptions.h"

namespace {

TEST(SmtpSettingsTest, PresetsAreTheProvidersSubmissionServersWithSsl) {
  struct TCase {
    TMailProvider m_Provider;
    const char* m_Key;
    const char* m_Host;
    int64_t m_Port;
    const char* m_Domain;
    const char* m_Name;
  };
  const TCase cases[] = {
      {TMailProvider::Gmail, "gmail", "smtp.gmail.com", 587, "@gmail.com", "Gmail"},
      {TMailProvider::Yahoo, "yahoo", "smtp.mail.yahoo.com", 587, "@yahoo.com", "Yahoo Mail"},
      {TMailProvider::Live, "live", "smtp-mail.outlook.com", 587, "@outlook.com",
       "Outlook.com (Hotmail, Live)"},
      {TMailProvider::FastMail, "fastmail", "smtp.fastmail.com", 465, "@fastmail.com", "Fastmail"},
      {TMailProvider::AOL, "aol", "smtp.aol.com", 587, "@aol.com", "AOL Mail"},
  };
  const TJSONObjectPtr page = SmtpProvidersJSON();
  // Five entries: one per provider except Custom.
  EXPECT_EQ(page->Count(), 5);
  for (const TCase& c : cases) {
    const TSmtpSettings& preset = TSmtpSettings::ForMailProvider(c.m_Provider);
    EXPECT_EQ(preset.GetName(), c.m_Key);
    EXPECT_EQ(preset.GetHost(), c.m_Host);
    EXPECT_EQ(preset.GetPort(), c.m_Port);
    EXPECT_TRUE(preset.GetSSL());
    const TJSONObject* entry = page->GetValue(c.m_Key);
    ASSERT_NE(entry, nullptr) << c.m_Key;
    EXPECT_EQ(entry->GetValueString("host"), c.m_Host);
    EXPECT_EQ(entry->GetValueNumber("port"), c.m_Port);
    EXPECT_TRUE(entry->GetValueBoolean("ssl"));
    EXPECT_TRUE(entry->GetValueString("email").ends_with(c.m_Domain)) << c.m_Key;
    // The display name must differ from the key, e.g. "Gmail" against "gmail".
    EXPECT_EQ(entry->GetValueString("name"), c.m_Name) << "what the page shows, not the key";
  }
  EXPECT_EQ(page->GetValue("custom"), nullptr);
}

TEST(SmtpSettingsTest, CustomHasNoPreset) {
  try {
    TSmtpSettings::ForMailProvider(TMailProvider::Custom);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The message ends in the enum ordinal, 0 for Custom.
    EXPECT_STREQ(e.what(), "Invalid mail provider: 0");
  }
}

TEST(SmtpSettingsTest, JsonFormReadsDefaultsForMissingMembers) {
  // "hotmail" is not one of the keys, so the provider is Custom; the missing members take their
  // defaults.
  const TSmtpSettings unknown =
      TSmtpSettings::LoadFromJSON(TJSONObject::Parse(R"({"provider":"hotmail"})").get());
  EXPECT_EQ(unknown.GetProvider(), TMailProvider::Custom);
  EXPECT_EQ(unknown.GetHost(), "");
  EXPECT_EQ(unknown.GetPort(), -1);
  EXPECT_FALSE(unknown.GetSSL());

  const TSmtpSettings& gmail = TSmtpSettings::ForMailProvider(TMailProvider::Gmail);
  const TJSONObjectPtr json = gmail.SaveToJSON();
  // The serialized text checks both the values and the member order.
  EXPECT_EQ(json->Serialize(),
            R"({"provider":"gmail","host":"smtp.gmail.com","port":587,"ssl":true})");
  const TSmtpSettings back = TSmtpSettings::LoadFromJSON(json.get());
  EXPECT_EQ(back.GetProvider(), TMailProvider::Gmail);
  EXPECT_EQ(back.GetHost(), "smtp.gmail.com");

  // Parsed arrays, strings and null are not objects, so each must throw.
  for (const char* text : {"[]", "\"gmail\"", "null"}) {
    EXPECT_THROW(TSmtpSettings::LoadFromJSON(TJSONObject::Parse(text).get()), Exception) << text;
  }
  EXPECT_THROW(TSmtpSettings::LoadFromJSON(nullptr), Exception);
}

TEST(SmtpSettingsTest, TextFormNamesEveryValue) {
  // The provider defaults to Custom, so the text names it "custom".
  const TSmtpSettings settings("mail.example.org", 2525, false);
  const std::string text = settings.ToString();
  EXPECT_TRUE(text.starts_with("SmtpSettings@")) << text;
  EXPECT_TRUE(
      text.ends_with("[Provider: custom, Host: mail.example.org, Port: 2525, SSL: False, ]"))
      << text;
}

}  // namespace
