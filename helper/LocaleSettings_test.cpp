/*
 * Tests that LanguageForLocale picks 2 only for Spanish-language locales. Also tests that
 * DateTimeSettingsForLocale yields each locale's date order, separator and clock, read back
 * through the JSON form.
 */
#include "helper/LocaleSettings.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "foundation/i18n/DateTimeSettings.h"
#include "foundation/json/JSON.h"

namespace {

TEST(LocaleSettingsTest, SpanishOnlyForSpanishLocales) {
  // ca_ES is in Spain but not Spanish, so only the language decides, not the country. The "C"
  // locale falls back to 1.
  const std::vector<std::pair<const char*, int>> cases = {{"es_ES", 2}, {"es_MX", 2}, {"ca_ES", 1},
                                                          {"en_US", 1}, {"de_DE", 1}, {"C", 1}};
  for (const auto& [name, language] : cases) {
    EXPECT_EQ(LanguageForLocale(QLocale(name)), language) << name;
  }
}

// The JSON form the service stores: date order, separator and clock.
TEST(LocaleSettingsTest, DateTimeSettingsFollowTheLocale) {
  struct TCase {
    const char* m_Locale;
    std::string m_Date;
    std::string m_Separator;
    bool m_Is24;
  };
  const std::vector<TCase> cases = {
      {"en_US", "MDY", "/", false},
      {"es_ES", "DMY", "/", true},
      {"de_DE", "DMY", ".", true},
      {"ja_JP", "YMD", "/", true},
  };
  for (const TCase& c : cases) {
    const std::unique_ptr<TDateTimeSettings> settings =
        DateTimeSettingsForLocale(QLocale(c.m_Locale));
    // The settings are checked only through what SaveToJSON writes under "date", "dsep" and
    // "is24", not through their members.
    TJSONObject json(TJSONType::jtObject);
    settings->SaveToJSON(json);
    EXPECT_EQ(json.GetValueString("date"), c.m_Date) << c.m_Locale;
    EXPECT_EQ(json.GetValueString("dsep"), c.m_Separator) << c.m_Locale;
    EXPECT_EQ(json.GetValueBoolean("is24"), c.m_Is24) << c.m_Locale;
  }
}

}  // namespace
