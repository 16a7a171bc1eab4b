/*
 * Tests the manager over the compiled-in table for lookups by code and by id, case-insensitive
 * ids, placeholders, failures with their exception text and warnings, and day and month names.
 * Small hand-built tables cover the loading logs, the empty-text fall-back and a language without
 * a code.
 */
#include "foundation/i18n/ResourceManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/logging/Logger.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/tempus/Tempus.h"
#include "tests/support/CapturingLogHandler.h"

namespace {

using ::testing::ElementsAre;

// These ids follow the column order of the built-in table.
constexpr int kEnglish = 1;
constexpr int kSpanish = 2;

// The same logger name the manager uses, so a capture on it sees the manager's warnings and debug
// lines.
TLogger& I18nLogger() {
  return *TLogger::GetLogger("i18n", true);
}

// A small table of our own for the paths the built-in table never takes.
TResourceTable SmallTable(const char* rows) {
  // The code row has an upper-case "EN" so tests can see that codes are matched after
  // lower-casing.
  return ParseResourceTable(std::string("id\tEnglish\tSpanish\ncode\tEN\tes\n") + rows, "t.tsv");
}

TEST(ResourceManager, FindsTextsByLanguageCode) {
  const TResourceManager& resources = TResourceManager::Instance();
  EXPECT_EQ(resources.GetString("date.today", "es"), "Hoy");
  EXPECT_EQ(resources.GetString("date.today", "ES"), "Hoy");
  EXPECT_EQ(resources.GetString("date.today", "en"), "Today");
  // A language that is not loaded reads as the first one.
  EXPECT_EQ(resources.GetString("date.today", "fr"), "Today");
  // An empty code also finds no language, since languages without a code are never put in the code
  // map.
  EXPECT_EQ(resources.GetString("date.today", ""), "Today");
}

TEST(ResourceManager, KnowsLanguageIdsWithoutCase) {
  const TResourceManager& resources = TResourceManager::Instance();
  EXPECT_EQ(resources.GetLanguageId("EN"), kEnglish);
  EXPECT_EQ(resources.GetLanguageId("en"), kEnglish);
  EXPECT_EQ(resources.GetLanguageId("es"), kSpanish);
  EXPECT_EQ(resources.GetLanguageId("fr"), -1);
  EXPECT_EQ(resources.GetLanguageId(""), -1);
}

// Each cell must come back as written; this relies on the built-in table having passed the check
// that no text is empty, since an empty cell would load the first language's text instead.
TEST(ResourceManager, AnswersEveryRowOfTheTableInEveryLanguage) {
  const TResourceManager& resources = TResourceManager::Instance();
  for (const TResourceRow& row : BuiltInResourceTable().Rows) {
    for (size_t column = 0; column < row.Texts.size(); ++column) {
      EXPECT_EQ(resources.GetString(row.Id, static_cast<int>(column) + 1), row.Texts[column])
          << row.Id;
    }
  }
}

TEST(ResourceManager, FindsIdsWithoutCase) {
  EXPECT_EQ(TResourceManager::Instance().GetString("DATE.Yesterday", kSpanish), "Ayer");
}

TEST(ResourceManager, InstanceIsOneObject) {
  EXPECT_EQ(&TResourceManager::Instance(), &TResourceManager::Instance());
}

TEST(ResourceManager, UnknownLanguageIdRaisesAndWarns) {
  const TResourceManager& resources = TResourceManager::Instance();
  TScopedCapture capture(I18nLogger());
  // 0, 3 and -1 all lie outside ids 1 and 2; each raises with that id in the message and logs the
  // language warning.
  for (int languageId : {0, 3, -1}) {
    const std::string id = std::to_string(languageId);
    try {
      resources.GetString("date.today", languageId);
      ADD_FAILURE() << "language " << languageId;
    } catch (const EResNotFound& e) {
      EXPECT_STREQ(e.what(), ("Resource not found: date.today , language-id " + id).c_str());
    }
    EXPECT_TRUE(
        capture.Contains("Resource language not found: " + id + " (resourceId=date.today)"));
  }
}

TEST(ResourceManager, UnknownTextIdRaisesAndWarnsWithoutFallBack) {
  const TResourceManager& resources = TResourceManager::Instance();
  TScopedCapture capture(I18nLogger());
  try {
    resources.GetString("no.such.text", kSpanish);
    ADD_FAILURE() << "no exception";
  } catch (const EResNotFound& e) {
    EXPECT_STREQ(e.what(), "Resource not found: no.such.text , language-id 2");
  }
  // The warning names the language, while the exception message gives its id.
  EXPECT_TRUE(capture.Contains("Resource not found: no.such.text (language=Spanish)"));
  // Looking up by code goes through the same failure.
  EXPECT_THROW(resources.GetString("no.such.text", "fr"), EResNotFound);
}

TEST(ResourceManager, FillsPlaceholders) {
  const TResourceManager& resources = TResourceManager::Instance();
  // The values after the language id fill the placeholders; an int such as 5 works as well as
  // strings.
  EXPECT_EQ(resources.FormatString("log-event.user.cancel.switch", kSpanish, "Noche", "ana"),
            "El interruptor \"Noche\" ha sido cancelado por ana");
  EXPECT_EQ(resources.FormatString("res.ping", kEnglish, "router", 5),
            "If router is unreachable for 5 min");
  EXPECT_EQ(resources.FormatString("res.idle.user", kSpanish, "ana", 10),
            "Si el usuario ana está inactivo durante 10 min");
}

TEST(ResourceManager, LoadsATableWithLoggingAndCodesInLowerCase) {
  // The manager logs while it loads, so the capture must be in place before the constructor runs.
  TScopedCapture capture(I18nLogger());
  const TResourceManager resources(SmallTable("greeting\tHello\tHola\n"));
  EXPECT_EQ(resources.GetLanguageId("en"), kEnglish);
  // The code text is kept as written, while the code map uses lower case.
  EXPECT_EQ(resources.GetString("code", kEnglish), "EN");
  EXPECT_TRUE(capture.Contains("Init i18n"));
  EXPECT_TRUE(capture.Contains("Resource strings: Language=English"));
  EXPECT_TRUE(capture.Contains("Resource strings: Language=Spanish"));
  // Each language logs its own texts as it loads, so this debug line comes from the Spanish pass.
  EXPECT_TRUE(capture.Contains("Resource: greeting => Hola"));
}

TEST(ResourceManager, EmptyTextTakesTheFirstLanguagesText) {
  const TResourceManager resources(SmallTable("greeting\tHello\t\n"));
  EXPECT_EQ(resources.GetString("greeting", kSpanish), "Hello");
}

TEST(ResourceManager, LanguageWithoutCodeIsReachableOnlyById) {
  // The second language's code cell is empty, so "tlh" is unknown and falls back to English, while
  // id 2 still reaches the second text.
  const TResourceManager resources(
      ParseResourceTable("id\tEnglish\tKlingon\ncode\ten\t\ngreeting\tHello\tnuqneH\n", "t.tsv"));
  EXPECT_EQ(resources.GetLanguageId(""), -1);
  EXPECT_EQ(resources.GetString("greeting", "tlh"), "Hello");
  EXPECT_EQ(resources.GetString("greeting", 2), "nuqneH");
}

TEST(ResourceManagerTimeNames, EnglishAreTheCompiledInNames) {
  const TTimeNames names = TResourceManager::Instance().GetTimeNames(kEnglish);
  const TTimeNames english = TTimeNames::English();
  EXPECT_EQ(names.ShortDayNames, english.ShortDayNames);
  EXPECT_EQ(names.LongDayNames, english.LongDayNames);
  EXPECT_EQ(names.ShortMonthNames, english.ShortMonthNames);
  EXPECT_EQ(names.LongMonthNames, english.LongMonthNames);
}

TEST(ResourceManagerTimeNames, SpanishNamesReachTheFormatters) {
  const TTimeNames names = TResourceManager::Instance().GetTimeNames(kSpanish);
  EXPECT_THAT(names.ShortDayNames, ElementsAre("Dom", "Lun", "Mar", "Mié", "Jue", "Vie", "Sáb"));
  EXPECT_EQ(names.LongDayNames[3], "Miércoles");
  EXPECT_EQ(names.ShortMonthNames[11], "Dic");

  // Building a formatter with these names shows that they replace the English ones in day and
  // month output.
  TTimeFormatterBuilder builder;
  builder.SetNames(names).AppendDayOfWeekText().AppendPattern(" d 'de' MMMM, MMM");
  // 7 March 2024 was a Thursday.
  EXPECT_EQ(builder.ToFormatter()->Format(EncodeDate(2024, 3, 7)), "Jueves 7 de Marzo, Mar");
}

TEST(ResourceManagerTimeNames, EveryLanguageOfTheTableHasCompleteLists) {
  const TResourceManager& resources = TResourceManager::Instance();
  // Loops over every column of the built-in table, so a language added without all four name rows
  // fails here.
  for (size_t id = 1; id <= BuiltInResourceTable().LanguageNames.size(); ++id) {
    EXPECT_NO_THROW(resources.GetTimeNames(static_cast<int>(id))) << id;
  }
}

TEST(ResourceManagerTimeNames, FailsForUnknownLanguagesAndShortLists) {
  EXPECT_THROW(TResourceManager::Instance().GetTimeNames(3), EResNotFound);
  // Every name row is present but the lists are too short, so GetTimeNames raises
  // EInvalidOperation rather than EResNotFound.
  const TResourceManager resources(
      SmallTable("weekdays.short\tSun,Mon,Tue,Wed,Thu,Fri\tDom,Lun,Mar,Mié,Jue,Vie\n"
                 "weekdays.long\tSunday\tDomingo\n"
                 "monthnames.short\tJan\tEne\n"
                 "monthnames.long\tJanuary\tEnero\n"));
  EXPECT_THROW(resources.GetTimeNames(kEnglish), EInvalidOperation);
}

}  // namespace
