/*
 * Checks the per-language notations built from the compiled-in table, and that the constructor
 * refuses tables whose "time.settings" rows are missing, not JSON, not an object or hold a field
 * of the wrong type.
 */
#include "foundation/i18n/LanguageTimeSettings.h"

#include <gtest/gtest.h>

#include "foundation/i18n/ResourceManager.h"
#include "foundation/json/JSON.h"
#include "foundation/runtime/DateTime.h"

namespace {

// 31 December 2026, 22:30: day and month cannot be taken for each other.
const TDateTime kNewYearsEve = EncodeDateTime(2026, 12, 31, 22, 30, 0, 0);

// Language 1 is English and 2 Spanish in the built-in table, so ids 0 and 3 exercise the fall-back
// to the first language.
TEST(LanguageTimeSettings, EachLanguageWritesDatesAndTimesItsOwnWay) {
  const TLanguageTimeSettings notations(TResourceManager::Instance());
  const struct {
    int Language;
    const char* Date;
    const char* Time;
  } cases[] = {
      {1, "12/31/2026", "10:30 PM"},
      {2, "31/12/2026", "22:30"},
      // An unknown language reads as the first one.
      {0, "12/31/2026", "10:30 PM"},
      {3, "12/31/2026", "10:30 PM"},
  };
  for (const auto& c : cases) {
    const TDateTimeSettings& settings = notations.ForLanguage(c.Language);
    EXPECT_EQ(settings.FormatDate(kNewYearsEve), c.Date) << "language " << c.Language;
    EXPECT_EQ(settings.FormatTime(kNewYearsEve), c.Time) << "language " << c.Language;
  }
  EXPECT_EQ(notations.ForLanguage(1).GetDateFormatType(), dfMonthDayYear);
  EXPECT_EQ(notations.ForLanguage(2).GetDateFormatType(), dfDayMonthYear);
}

TEST(LanguageTimeSettings, ATableWithoutAReadableNotationIsRefused) {
  // Builds a two-language table whose header and code row are valid, so only the appended rows
  // decide the outcome.
  const auto table = [](const char* rows) {
    return ParseResourceTable(std::string("id\tEnglish\tSpanish\ncode\ten\tes\n") + rows, "t.tsv");
  };
  // With no "time.settings" row, the lookup for language 1 raises EResNotFound while loading.
  const TResourceManager missing(table(""));
  EXPECT_THROW(TLanguageTimeSettings{missing}, EResNotFound);
  const TResourceManager notJson(table("time.settings\tMDY\tDMY\n"));
  EXPECT_THROW(TLanguageTimeSettings{notJson}, JSONException);
  const TResourceManager notAnObject(table("time.settings\t[1]\t[2]\n"));
  EXPECT_THROW(TLanguageTimeSettings{notAnObject}, JSONException);
  // This row parses as an object but "is24" holds a string, and loading it raises JSONException.
  const TResourceManager wrongType(table("time.settings\t{\"is24\":\"no\"}\t{\"is24\":true}\n"));
  EXPECT_THROW(TLanguageTimeSettings{wrongType}, JSONException);
}

}  // namespace
