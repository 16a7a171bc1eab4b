/*
 * Checks TSwitchTexts against the real English and Spanish resources, using tables of cases whose
 * rows are labelled with SCOPED_TRACE so a failure names its row. The fixture sets a
 * year-month-day notation with '-' and a 24-hour clock, and its TSwitchTexts holds a reference to
 * those settings. Tests therefore switch notation between calls just by editing m_Settings.
 * Factory helpers build each condition and period kind with only the fields its text reads. One
 * test builds a TLanguageTimeSettings instead to check per-language notation. The html rows check
 * that user-typed values are escaped in the page form and kept as typed in the plain form.
 */
#include "switch/SwitchTexts.h"

#include <gtest/gtest.h>

#include "foundation/json/JSON.h"

#include <initializer_list>
#include <memory>
#include <string>

#include "foundation/i18n/DateTimeSettings.h"
#include "foundation/i18n/LanguageTimeSettings.h"
#include "foundation/i18n/ResourceManager.h"
#include "switch/NextDue.h"
#include "switch/SwitchConditions.h"
#include "switch/SwitchPeriod.h"

namespace {

// The language numbers that every text method takes.
constexpr int kEnglish = 1;
constexpr int kSpanish = 2;

// Used as a date period's start and end; kSpring alone also serves as a specific date.
const TDateTime kSpring = EncodeDate(2024, 3, 7);
const TDateTime kWinter = EncodeDate(2024, 12, 25);

// Each factory returns the base-class pointer that the text methods take, with only the fields its
// condition reads set.
std::unique_ptr<TSwitchCondition> TimeAt(int hour, int minute) {
  auto condition = std::make_unique<TSwitchConditionTime>();
  condition->SetHour(THour(hour, minute, 0));
  return condition;
}

std::unique_ptr<TSwitchCondition> Process(std::string name, bool running) {
  auto condition = std::make_unique<TSwitchConditionProcess>();
  condition->SetProcessId(std::move(name));
  condition->SetRunning(running);
  return condition;
}

std::unique_ptr<TSwitchCondition> Idle(std::string user, int64_t minutes) {
  auto condition = std::make_unique<TSwitchConditionIdle>();
  condition->SetIdleUser(std::move(user));
  condition->SetIdleTimeMin(minutes);
  return condition;
}

std::unique_ptr<TSwitchCondition> Ping(std::string host, int64_t minutes) {
  auto condition = std::make_unique<TSwitchConditionPing>();
  condition->SetHost(std::move(host));
  condition->SetPingTimeMin(minutes);
  return condition;
}

std::unique_ptr<TSwitchCondition> Tweet(std::string account, std::string text) {
  auto condition = std::make_unique<TSwitchConditionTweet>();
  condition->SetTweetAccount(std::move(account));
  condition->SetTweetText(std::move(text));
  return condition;
}

std::unique_ptr<TSwitchCondition> Battery(int64_t level) {
  auto condition = std::make_unique<TSwitchConditionBattery>();
  condition->SetBatteryLevel(level);
  return condition;
}

// TSwitchConditionLoad takes its type at construction because CPU and network load share the
// class.
std::unique_ptr<TSwitchCondition> Load(TSwitchConditionType type, int64_t below, int64_t minutes) {
  auto condition = std::make_unique<TSwitchConditionLoad>(type);
  condition->SetBelow(below);
  condition->SetLoadTimeMin(minutes);
  return condition;
}

std::unique_ptr<TSwitchCondition> Cpu(int64_t below, int64_t minutes) {
  return Load(TSwitchConditionType::condCpuLoad, below, minutes);
}

std::unique_ptr<TSwitchCondition> Net(int64_t below, int64_t minutes) {
  return Load(TSwitchConditionType::condNetLoad, below, minutes);
}

// Parsed from JSON with a condition number outside the named ones. Tests expect the result to
// render as the unknown-condition text in both languages.
std::unique_ptr<TSwitchCondition> Unknown() {
  return TSwitchCondition::CreateFromJSON(*TJSONObject::Parse(R"({"condition":9,"x":1})"));
}

// Days are included one by one, so the order passed does not affect the set or its text.
TSwitchPeriod Weekdays(std::initializer_list<int> days) {
  TSwitchPeriod period;
  period.SetPeriod(TSwitchPeriodType::spWeekdays);
  TDayOfWeekSet set;
  for (int day : days) {
    set.Include(day);
  }
  period.SetDaysOfWeek(set);
  return period;
}

// A date of 0 marks it as not set, matching the checks in TimeRestrictionAsText; spSpecificDate
// reads only the start.
TSwitchPeriod Dated(TSwitchPeriodType type, TDateTime start, TDateTime end) {
  TSwitchPeriod period;
  period.SetPeriod(type);
  period.SetStartDate(start);
  period.SetEndDate(end);
  return period;
}

// The real texts, and settings that differ from the service's default
// (month-day-year with "/", 12-hour clock) so a text that ignores them shows.
class SwitchTextsTest : public ::testing::Test {
 protected:
  // Every field differs from the default named above, so a text that ignored the settings would
  // fail.
  SwitchTextsTest() {
    m_Settings.SetDateFormatType(dfYearMonthDay);
    m_Settings.SetDateSeparator('-');
    m_Settings.SetIs24HourClock(true);
  }

  TDateTimeSettings m_Settings;
  // Declared after m_Settings, so the settings are constructed before the texts capture a
  // reference to them. Later setter calls on m_Settings reach the texts through that reference.
  TSwitchTexts m_Texts{TResourceManager::Instance(), m_Settings};
};

TEST_F(SwitchTextsTest, ActionTexts) {
  const struct {
    TSwitchActionType Action;
    const char* English;
    const char* Spanish;
  } cases[] = {
      {TSwitchActionType::actionNone, "", ""},
      {TSwitchActionType::actionShutdown, "Shut Down", "Apagar"},
      {TSwitchActionType::actionReboot, "Reboot", "Reiniciar"},
      {TSwitchActionType::actionSleep, "Sleep", "Suspender"},
  };
  // actionNone must give an empty string in both languages, matching the empty return in
  // ActionAsText.
  for (const auto& c : cases) {
    SCOPED_TRACE(SwitchActionName(c.Action));
    EXPECT_EQ(m_Texts.ActionAsText(kEnglish, c.Action), c.English);
    EXPECT_EQ(m_Texts.ActionAsText(kSpanish, c.Action), c.Spanish);
  }
}

TEST_F(SwitchTextsTest, ConditionTextsPlainAndHtml) {
  const struct {
    std::unique_ptr<TSwitchCondition> Condition;
    int Language;
    const char* Plain;
    const char* Html;
  } cases[] = {
      {std::make_unique<TSwitchConditionNone>(), kEnglish, "None", "None"},
      {std::make_unique<TSwitchConditionNone>(), kSpanish, "Ninguna", "Ninguna"},
      {TimeAt(22, 30), kEnglish, "At 22:30", "At 22:30"},
      {TimeAt(22, 30), kSpanish, "A las 22:30", "A las 22:30"},
      {Process("backup.exe", true), kEnglish, "If backup.exe is running",
       "If backup.exe is running"},
      {Process("backup.exe", true), kSpanish, "Si backup.exe está en ejecución",
       "Si backup.exe está en ejecución"},
      {Process("backup.exe", false), kEnglish, "If backup.exe is not running",
       "If backup.exe is not running"},
      {Process("backup.exe", false), kSpanish, "Si backup.exe no está en ejecución",
       "Si backup.exe no está en ejecución"},
      {Idle("", 15), kEnglish, "If every logged-on user is idle for 15 min",
       "If every logged-on user is idle for 15 min"},
      {Idle("", 15), kSpanish,
       "Si todos los usuarios con sesión iniciada están inactivos durante 15 min",
       "Si todos los usuarios con sesión iniciada están inactivos durante 15 min"},
      {Idle("alice", 15), kEnglish, "If user alice is idle for 15 min",
       "If user alice is idle for 15 min"},
      {Idle("alice", 15), kSpanish, "Si el usuario alice está inactivo durante 15 min",
       "Si el usuario alice está inactivo durante 15 min"},
      {Ping("nas.local", 5), kEnglish, "If nas.local is unreachable for 5 min",
       "If nas.local is unreachable for 5 min"},
      {Ping("nas.local", 5), kSpanish, "Si nas.local no responde durante 5 min",
       "Si nas.local no responde durante 5 min"},
      // Only the page form marks the account.
      {Tweet("@home", "off now"), kEnglish, "If @home tweets this text: off now",
       "If <span>@home</span> tweets this text: off now"},
      {Tweet("@home", "off now"), kSpanish, "Si @home tuitea este texto: off now",
       "Si <span>@home</span> tuitea este texto: off now"},
      {Battery(20), kEnglish, "If the battery level is below 20%",
       "If the battery level is below 20%"},
      {Battery(20), kSpanish, "Si el nivel de batería está por debajo del 20%",
       "Si el nivel de batería está por debajo del 20%"},
      {Cpu(10, 15), kEnglish, "If the CPU is busy below 10% for 15 min",
       "If the CPU is busy below 10% for 15 min"},
      {Cpu(10, 15), kSpanish, "Si la CPU está ocupada por debajo del 10% durante 15 min",
       "Si la CPU está ocupada por debajo del 10% durante 15 min"},
      {Net(50, 5), kEnglish, "If the network traffic is below 50 kB/s for 5 min",
       "If the network traffic is below 50 kB/s for 5 min"},
      {Net(50, 5), kSpanish, "Si el tráfico de red está por debajo de 50 kB/s durante 5 min",
       "Si el tráfico de red está por debajo de 50 kB/s durante 5 min"},
      {Unknown(), kEnglish, "Unknown condition", "Unknown condition"},
      {Unknown(), kSpanish, "Condición desconocida", "Condición desconocida"},
      // What the user typed is text in a page, never markup; the plain form
      // (e-mail) keeps it as typed.
      {Process("<img src=x onerror=alert(1)>", true), kEnglish,
       "If <img src=x onerror=alert(1)> is running",
       "If &lt;img src=x onerror=alert(1)&gt; is running"},
      {Process("a&b", false), kSpanish, "Si a&b no está en ejecución",
       "Si a&amp;b no está en ejecución"},
      {Ping("x\"><script>", 5), kEnglish, "If x\"><script> is unreachable for 5 min",
       "If x&quot;&gt;&lt;script&gt; is unreachable for 5 min"},
      {Idle("<b>bob</b>", 5), kEnglish, "If user <b>bob</b> is idle for 5 min",
       "If user &lt;b&gt;bob&lt;/b&gt; is idle for 5 min"},
      {Tweet("</span><b>", "<i>&"), kEnglish, "If </span><b> tweets this text: <i>&",
       "If <span>&lt;/span&gt;&lt;b&gt;</span> tweets this text: &lt;i&gt;&amp;"},
  };
  // Each row is checked in both forms. Most rows match in both forms because only user values and
  // the tweet's span differ between them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Condition->Describe());
    EXPECT_EQ(m_Texts.ConditionAsText(c.Language, *c.Condition, false), c.Plain);
    EXPECT_EQ(m_Texts.ConditionAsText(c.Language, *c.Condition, true), c.Html);
  }
}

TEST_F(SwitchTextsTest, TimeConditionFollowsTheClockOfTheSettings) {
  const struct {
    int Hour;
    int Minute;
    bool Is24;
    int Language;
    const char* Text;
  } cases[] = {
      {22, 30, true, kEnglish, "At 22:30"},    {22, 30, false, kEnglish, "At 10:30 PM"},
      {0, 5, true, kEnglish, "At 00:05"},      {0, 5, false, kEnglish, "At 12:05 AM"},
      {12, 0, false, kEnglish, "At 12:00 PM"}, {7, 45, false, kSpanish, "A las 07:45 AM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // The clock changes between rows without rebuilding m_Texts. The rows check that 00:05 reads
    // 12:05 AM, that noon reads 12:00 PM, and that the Spanish row follows the settings' clock,
    // not the language.
    m_Settings.SetIs24HourClock(c.Is24);
    EXPECT_EQ(m_Texts.ConditionAsText(c.Language, *TimeAt(c.Hour, c.Minute), false), c.Text);
  }
}

// The rows cover input order, the full set, a single day, two days joined only by the "and" word,
// and an empty set giving an empty string.
TEST_F(SwitchTextsTest, WeekdayPeriodNamesTheDays) {
  const struct {
    TSwitchPeriod Period;
    int Language;
    const char* Text;
  } cases[] = {
      {Weekdays({1, 3, 5}), kEnglish, "Mondays, Wednesdays and Fridays"},
      {Weekdays({5, 1, 3}), kSpanish, "Lunes, Miércoles y Viernes"},
      {Weekdays({1, 2, 3, 4, 5, 6, 7}), kEnglish, "Every day"},
      {Weekdays({1, 2, 3, 4, 5, 6, 7}), kSpanish, "Todos los días"},
      {Weekdays({1, 2, 3, 5, 6, 7}), kEnglish,
       "Mondays, Tuesdays, Wednesdays, Fridays, Saturdays and Sundays"},
      {Weekdays({7}), kEnglish, "Sundays"},
      {Weekdays({6}), kSpanish, "Sábados"},
      {Weekdays({2, 7}), kEnglish, "Tuesdays and Sundays"},
      {Weekdays({}), kEnglish, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Period.GetDaysOfWeek().ToText());
    EXPECT_EQ(m_Texts.TimeRestrictionAsText(c.Language, c.Period), c.Text);
  }
}

// The rows pin down the fallbacks: a specific date of 0 gives an empty text, while a date period
// missing either end gives "Always".
TEST_F(SwitchTextsTest, DatedPeriodsShowTheirDatesOrAlways) {
  using enum TSwitchPeriodType;
  const struct {
    const char* Name;
    TSwitchPeriod Period;
    int Language;
    const char* Text;
  } cases[] = {
      {"always", TSwitchPeriod(), kEnglish, "Always"},
      {"always", TSwitchPeriod(), kSpanish, "Siempre"},
      {"date", Dated(spSpecificDate, kSpring, 0), kEnglish, "2024-03-07"},
      {"date not set", Dated(spSpecificDate, 0, 0), kEnglish, ""},
      {"both dates", Dated(spDatePeriod, kSpring, kWinter), kEnglish,
       "From 2024-03-07 til 2024-12-25"},
      {"both dates", Dated(spDatePeriod, kSpring, kWinter), kSpanish,
       "Desde 2024-03-07 hasta 2024-12-25"},
      {"no end", Dated(spDatePeriod, kSpring, 0), kEnglish, "Always"},
      {"no start", Dated(spDatePeriod, 0, kWinter), kSpanish, "Siempre"},
      {"no dates", Dated(spDatePeriod, 0, 0), kEnglish, "Always"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(m_Texts.TimeRestrictionAsText(c.Language, c.Period), c.Text);
  }
}

TEST_F(SwitchTextsTest, DatesFollowTheNotationOfTheSettings) {
  const struct {
    TDateFormatType Type;
    char Separator;
    const char* Date;
    const char* Period;
  } cases[] = {
      {dfMonthDayYear, '/', "03/07/2024", "From 03/07/2024 til 12/25/2024"},
      {dfDayMonthYear, '.', "07.03.2024", "From 07.03.2024 til 25.12.2024"},
      {dfYearMonthDay, '-', "2024-03-07", "From 2024-03-07 til 2024-12-25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Date);
    m_Settings.SetDateFormatType(c.Type);
    m_Settings.SetDateSeparator(c.Separator);
    EXPECT_EQ(m_Texts.DateAsText(kEnglish, kSpring), c.Date);
    // The fixed-settings constructor gives every language the same notation.
    EXPECT_EQ(m_Texts.DateAsText(kSpanish, kSpring), c.Date) << "one notation for every language";
    // The time of day is not part of the text.
    EXPECT_EQ(m_Texts.DateAsText(kEnglish, kSpring + 0.75), c.Date);
    EXPECT_EQ(m_Texts.TimeRestrictionAsText(kEnglish,
                                            Dated(TSwitchPeriodType::spSpecificDate, kSpring, 0)),
              c.Date);
    EXPECT_EQ(m_Texts.TimeRestrictionAsText(
                  kEnglish, Dated(TSwitchPeriodType::spDatePeriod, kSpring, kWinter)),
              c.Period);
  }
}

// The pages' texts: each language writes dates and times its own way.
TEST(SwitchTextsOfLanguagesTest, DatesAndTimesFollowTheLanguage) {
  // TLanguageTimeSettings gives each language its own notation. The expectations show English
  // month-first with a 12-hour clock and Spanish day-first with a 24-hour clock.
  const TLanguageTimeSettings notations(TResourceManager::Instance());
  const TSwitchTexts texts(TResourceManager::Instance(), notations);
  const TSwitchPeriod period =
      Dated(TSwitchPeriodType::spDatePeriod, kSpring, EncodeDate(2026, 12, 31));
  EXPECT_EQ(texts.TimeRestrictionAsText(kEnglish, period), "From 03/07/2024 til 12/31/2026");
  EXPECT_EQ(texts.TimeRestrictionAsText(kSpanish, period), "Desde 07/03/2024 hasta 31/12/2026");
  EXPECT_EQ(texts.ConditionAsText(kEnglish, *TimeAt(22, 30), false), "At 10:30 PM");
  EXPECT_EQ(texts.ConditionAsText(kSpanish, *TimeAt(22, 30), false), "A las 22:30");
}

}  // namespace

// TNextDue rows are brace-initialized as kind, due time, pause end and minutes so far; -1 means no
// progress measured. Every row renders with html on, which is why the user name in "one user idle"
// comes out escaped.
TEST_F(SwitchTextsTest, NextDueTexts) {
  using enum TNextDueKind;
  // todayAt, tomorrowAt and laterAt fall on the same day as now, the next day, and four days on,
  // which covers each branch of the ndAt case.
  const TDateTime now = EncodeDateTime(2024, 3, 7, 10, 0, 0, 0);
  const TDateTime todayAt = EncodeDateTime(2024, 3, 7, 22, 30, 0, 0);
  const TDateTime tomorrowAt = EncodeDateTime(2024, 3, 8, 6, 5, 0, 0);
  const TDateTime laterAt = EncodeDateTime(2024, 3, 11, 22, 30, 0, 0);
  const TDateTime pauseEnd = EncodeDateTime(2024, 3, 7, 10, 8, 0, 0);
  const struct {
    const char* Name;
    TNextDue Next;
    std::unique_ptr<TSwitchCondition> Condition;
    int Language;
    const char* Text;
  } cases[] = {
      {"today", {ndAt, todayAt, 0, -1}, TimeAt(22, 30), kEnglish, "Next: today at 22:30"},
      {"today", {ndAt, todayAt, 0, -1}, TimeAt(22, 30), kSpanish, "Próxima vez: hoy a las 22:30"},
      {"tomorrow", {ndAt, tomorrowAt, 0, -1}, TimeAt(6, 5), kEnglish, "Next: tomorrow at 06:05"},
      {"later", {ndAt, laterAt, 0, -1}, TimeAt(22, 30), kEnglish, "Next: 2024-03-11 at 22:30"},
      {"later",
       {ndAt, laterAt, 0, -1},
       TimeAt(22, 30),
       kSpanish,
       "Próxima vez: el 2024-03-11 a las 22:30"},
      {"paused after an activation",
       {ndAt, tomorrowAt, pauseEnd, -1},
       TimeAt(6, 5),
       kEnglish,
       "Paused until 10:08; Next: tomorrow at 06:05"},
      {"expired", {ndExpired, 0, 0, -1}, TimeAt(6, 5), kSpanish, "Caducado"},
      {"paused by the user", {ndPaused, 0, 0, -1}, Idle("", 30), kEnglish, "Paused"},
      {"idle", {ndWhen, 0, 0, -1}, Idle("", 30), kEnglish, "When idle for 30 min"},
      {"idle so far", {ndWhen, 0, 0, 12}, Idle("", 30), kEnglish, "Idle for 12 of 30 min"},
      {"idle so far", {ndWhen, 0, 0, 12}, Idle("ana", 30), kSpanish, "Inactividad: 12 de 30 min"},
      {"one user idle",
       {ndWhen, 0, 0, -1},
       Idle("<b>ana</b>", 30),
       kEnglish,
       "When &lt;b&gt;ana&lt;/b&gt; is idle for 30 min"},
      {"ping",
       {ndWhen, 0, 0, -1},
       Ping("192.0.2.1", 5),
       kEnglish,
       "When 192.0.2.1 is unreachable for 5 min"},
      {"ping so far",
       {ndWhen, 0, 0, 3},
       Ping("192.0.2.1", 5),
       kEnglish,
       "192.0.2.1 unreachable for 3 of 5 min"},
      {"ping so far", {ndWhen, 0, 0, 3}, Ping("nas", 5), kSpanish, "nas sin respuesta: 3 de 5 min"},
      {"process",
       {ndWhen, 0, 0, -1},
       Process("backup", false),
       kEnglish,
       "When backup is not running"},
      {"process",
       {ndWhen, 0, 0, -1},
       Process("backup", true),
       kSpanish,
       "Cuando backup esté en ejecución"},
      {"tweet", {ndWhen, 0, 0, -1}, Tweet("@home", "off"), kEnglish, "When @home tweets its text"},
      {"battery", {ndWhen, 0, 0, -1}, Battery(15), kEnglish, "When the battery is below 15%"},
      {"cpu",
       {ndWhen, 0, 0, -1},
       Cpu(10, 15),
       kEnglish,
       "When the CPU is busy below 10% for 15 min"},
      {"cpu so far",
       {ndWhen, 0, 0, 4},
       Cpu(10, 15),
       kEnglish,
       "CPU busy below 10% for 4 of 15 min"},
      {"cpu so far",
       {ndWhen, 0, 0, 0},
       Cpu(10, 15),
       kSpanish,
       "CPU ocupada por debajo del 10%: 0 de 15 min"},
      {"network",
       {ndWhen, 0, 0, -1},
       Net(50, 5),
       kSpanish,
       "Cuando el tráfico de red esté por debajo de 50 kB/s durante 5 min"},
      {"network so far",
       {ndWhen, 0, 0, 2},
       Net(50, 5),
       kEnglish,
       "Network traffic below 50 kB/s for 2 of 5 min"},
      {"unknown", {ndWhen, 0, 0, -1}, Unknown(), kEnglish, "Unknown condition"},
      {"none",
       {ndWhen, 0, 0, -1},
       std::make_unique<TSwitchConditionNone>(),
       kSpanish,
       "De inmediato"},
      {"from a later day",
       {ndWhen, EncodeDate(2024, 3, 11), 0, -1},
       Battery(15),
       kEnglish,
       "From 2024-03-11: When the battery is below 15%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // now is the reference point for "today" and "tomorrow" in every row.
    EXPECT_EQ(m_Texts.NextDueAsText(c.Language, c.Next, *c.Condition, now, true), c.Text);
  }
}
