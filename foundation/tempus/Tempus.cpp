/*
 * Builds time formatters as lists of format expressions, keeps named formatters in a process-wide
 * registry, and makes the basic time conditions. TTimeFormatterBuilder owns one
 * TCustomTimeFormatter. Each Append call creates one expression and adds it to that formatter, or,
 * while a When or WhenNot section is open, to the section's own inner formatter. Sections cannot
 * nest: OpenWhen sets m_When, CloseWhen clears it, and Otherwise reopens with the opposite
 * condition. ToFormatter and RegisterFormatter hand out clones, so the builder stays usable
 * afterwards.
 */
#include "foundation/tempus/Tempus.h"

#include <map>
#include <utility>

#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/NoDestructor.h"
#include "foundation/tempus/TempusImpl.h"
#include "foundation/tempus/TimePattern.h"

namespace {

// GetFormatter and RegisterFormatter both take Lock before touching Formatters.
struct TFormatterRegistry {
  TMutex Lock;
  // std::less<> compares names with exact case, so two names that differ only in case are two
  // formatters.
  std::map<std::string, std::unique_ptr<TTimeFormatter>, std::less<>> Formatters
      NODRIX_GUARDED_BY(Lock);
};

TFormatterRegistry& Registry() {
  // Never destroyed: pages and tasks may still format while the process ends.
  static TNoDestructor<TFormatterRegistry> registry;
  return *registry;
}

bool IsQuoted(std::string_view token) {
  // A token counts as quoted only with a quote at both ends and at least two characters, so a lone
  // quote stays literal.
  return token.size() >= 2 && token.front() == '\'' && token.back() == '\'';
}

}  // namespace

const TTimeFormatter& TTimeFormatter::GetFormatter(const std::string& name) {
  TFormatterRegistry& registry = Registry();
  TMutexLock lock(registry.Lock);
  const auto found = registry.Formatters.find(name);
  if (found == registry.Formatters.end()) {
    throw EInvalidOperation("Undefined time formatter: " + name);
  }
  return *found->second;
}

std::unique_ptr<TTimeCondition> TTimeCondition::OrElse(
    std::unique_ptr<TTimeCondition> other) const {
  // Combines a clone of this condition with other; this object itself is left unchanged.
  return std::make_unique<TTimeConditionOr>(Clone(), std::move(other));
}

std::unique_ptr<TTimeCondition> TTimeCondition::IsToday(const TClock& clock) {
  // The number is the day offset from the clock's current day: 0 here, -1 for yesterday and 1 for
  // tomorrow.
  return std::make_unique<TTimeConditionRelativeDay>(clock, 0);
}

std::unique_ptr<TTimeCondition> TTimeCondition::IsYesterday(const TClock& clock) {
  return std::make_unique<TTimeConditionRelativeDay>(clock, -1);
}

std::unique_ptr<TTimeCondition> TTimeCondition::IsTomorrow(const TClock& clock) {
  return std::make_unique<TTimeConditionRelativeDay>(clock, 1);
}

std::unique_ptr<TTimeCondition> TTimeCondition::IsSet() {
  return std::make_unique<TTimeConditionSet>(true);
}

std::unique_ptr<TTimeCondition> TTimeCondition::IsNotSet() {
  return std::make_unique<TTimeConditionSet>(false);
}

TTimeFormatterBuilder::TTimeFormatterBuilder(const TTimeFormatSettings& settings)
    : m_SystemSettings(settings), m_Formatter(std::make_unique<TCustomTimeFormatter>(settings)) {}

TTimeFormatterBuilder::TTimeFormatterBuilder(const TTimeFormatter& formatter,
                                             const TTimeFormatSettings& settings)
    : m_SystemSettings(settings) {
  // Only custom formatters can be extended; the builder works on a copy-constructed one, and any
  // other kind raises.
  const auto* custom = dynamic_cast<const TCustomTimeFormatter*>(&formatter);
  if (custom == nullptr) {
    throw Exception("Time formatter not implemented");
  }
  m_Formatter = std::make_unique<TCustomTimeFormatter>(*custom);
}

TTimeFormatterBuilder::~TTimeFormatterBuilder() = default;

TTimeFormatterBuilder& TTimeFormatterBuilder::SetDateSeparator(char separator) {
  // This setter and the other separator and name setters act on the top formatter, even while a
  // When section is open.
  m_Formatter->SetDateSeparator(separator);
  return *this;
}

TTimeFormatterBuilder& TTimeFormatterBuilder::SetTimeSeparator(char separator) {
  m_Formatter->SetTimeSeparator(separator);
  return *this;
}

TTimeFormatterBuilder& TTimeFormatterBuilder::SetShortDayNames(const TWeekDayText& names) {
  m_Formatter->SetShortDayNames(names);
  return *this;
}

TTimeFormatterBuilder& TTimeFormatterBuilder::SetLongDayNames(const TWeekDayText& names) {
  m_Formatter->SetLongDayNames(names);
  return *this;
}

TTimeFormatterBuilder& TTimeFormatterBuilder::SetShortMonthNames(const TMonthText& names) {
  m_Formatter->SetShortMonthNames(names);
  return *this;
}

TTimeFormatterBuilder& TTimeFormatterBuilder::SetLongMonthNames(const TMonthText& names) {
  m_Formatter->SetLongMonthNames(names);
  return *this;
}

TTimeFormatterBuilder& TTimeFormatterBuilder::SetNames(const TTimeNames& names) {
  // Check all four first so that a bad list changes nothing.
  CheckTimeNames(names);
  return SetShortDayNames(names.ShortDayNames)
      .SetLongDayNames(names.LongDayNames)
      .SetShortMonthNames(names.ShortMonthNames)
      .SetLongMonthNames(names.LongMonthNames);
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendExpression(
    std::unique_ptr<TTimeFormatExpression> expression) {
  // Sends the expression into the open section's formatter when there is one, else into the top
  // formatter.
  TCustomTimeFormatter& target = m_When != nullptr ? m_When->GetFormatter() : *m_Formatter;
  target.AddExpression(std::move(expression));
  return *this;
}

TTimeFormatterBuilder& TTimeFormatterBuilder::Append(const std::string& text) {
  return AppendExpression(std::make_unique<TTimeFormatExprLiteral>(text));
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendYear() {
  return AppendExpression(std::make_unique<TTimeFormatExprYear>());
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendMonthOfYear(int minDigits) {
  return AppendExpression(std::make_unique<TTimeFormatExprMonthOfYear>(minDigits));
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendMonthOfYearShortText() {
  // The names are read from the top formatter when the expression is made, even inside a When
  // section.
  return AppendExpression(
      std::make_unique<TTimeFormatExprMonthShortText>(m_Formatter->GetShortMonthNames()));
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendMonthOfYearText() {
  return AppendExpression(
      std::make_unique<TTimeFormatExprMonthText>(m_Formatter->GetLongMonthNames()));
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendDayOfMonth(int minDigits) {
  return AppendExpression(std::make_unique<TTimeFormatExprDayOfMonth>(minDigits));
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendDayOfYear(int minDigits) {
  return AppendExpression(std::make_unique<TTimeFormatExprDayOfYear>(minDigits));
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendDayOfWeekShortText() {
  return AppendExpression(
      std::make_unique<TTimeFormatExprDayOfWeekShortText>(m_Formatter->GetShortDayNames()));
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendDayOfWeekText() {
  return AppendExpression(
      std::make_unique<TTimeFormatExprDayOfWeekText>(m_Formatter->GetLongDayNames()));
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendHourOfDay(int minDigits) {
  return AppendExpression(std::make_unique<TTimeFormatExprHourOfDay>(minDigits));
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendHourOfHalfday(int minDigits) {
  return AppendExpression(std::make_unique<TTimeFormatExprHourOfHalfday>(minDigits));
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendHalfdayOfDayText() {
  // The AM and PM texts come from the system settings, not from any names set on the builder.
  return AppendExpression(std::make_unique<TTimeFormatExprHalfdayOfDayText>(
      m_SystemSettings.TimeAMString, m_SystemSettings.TimePMString));
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendMinuteOfHour(int minDigits) {
  return AppendExpression(std::make_unique<TTimeFormatExprMinuteOfHour>(minDigits));
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendSecondOfMinute(int minDigits) {
  return AppendExpression(std::make_unique<TTimeFormatExprSecondOfMinute>(minDigits));
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendMillisOfSecond(int minDigits) {
  return AppendExpression(std::make_unique<TTimeFormatExprMillisOfSecond>(minDigits));
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendDateSeparator() {
  // Passes the separator as it is at this call, which is why AppendISODate sets it before
  // appending.
  return AppendExpression(
      std::make_unique<TTimeFormatExprDateSep>(m_Formatter->GetDateSeparator()));
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendTimeSeparator() {
  return AppendExpression(
      std::make_unique<TTimeFormatExprTimeSep>(m_Formatter->GetTimeSeparator()));
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendISODate() {
  // Overwrites the top formatter's date separator with '-' first; month and day are padded to two
  // digits, so March 7 ends in -03-07.
  return SetDateSeparator('-')
      .AppendYear()
      .AppendDateSeparator()
      .AppendMonthOfYear(2)
      .AppendDateSeparator()
      .AppendDayOfMonth(2);
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendISOTime(bool includeSeconds) {
  // Also sets the time separator to ':', so 14:05:09 is written as 14:05:09, or as 14:05 without
  // seconds.
  SetTimeSeparator(':').AppendHourOfDay(2).AppendTimeSeparator().AppendMinuteOfHour(2);
  if (includeSeconds) {
    AppendTimeSeparator().AppendSecondOfMinute(2);
  }
  return *this;
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendISODateTime() {
  // The ISO date, a literal T, then the time with seconds.
  return AppendISODate().Append("T").AppendISOTime(true);
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendPattern(std::string_view pattern) {
  // The whole pattern is searched once, so an AMPM anywhere makes every h or hh token a half-day
  // hour, even one before it, as in hh:mm AMPM.
  const bool twelveHourClock = pattern.find("AMPM") != std::string_view::npos;
  for (const std::string_view token : TokenizeTimePattern(pattern)) {
    AppendPatternToken(token, twelveHourClock);
  }
  return *this;
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendPatternToken(std::string_view token,
                                                                 bool twelveHourClock) {
  using TAppendNumber = TTimeFormatterBuilder& (TTimeFormatterBuilder::*)(int);
  using TAppendText = TTimeFormatterBuilder& (TTimeFormatterBuilder::*)();
  struct TNumberToken {
    std::string_view Token;
    TAppendNumber Append;
    int MinDigits;
  };
  struct TTextToken {
    std::string_view Token;
    TAppendText Append;
  };
  const TAppendNumber appendHour = twelveHourClock ? &TTimeFormatterBuilder::AppendHourOfHalfday
                                                   : &TTimeFormatterBuilder::AppendHourOfDay;
  // Not static, because the hour entries depend on twelveHourClock.
  const TNumberToken numberTokens[] = {
      {"hh", appendHour, 2},
      {"h", appendHour, 1},
      {"mm", &TTimeFormatterBuilder::AppendMinuteOfHour, 2},
      {"m", &TTimeFormatterBuilder::AppendMinuteOfHour, 1},
      {"ss", &TTimeFormatterBuilder::AppendSecondOfMinute, 2},
      {"s", &TTimeFormatterBuilder::AppendSecondOfMinute, 1},
      {"dd", &TTimeFormatterBuilder::AppendDayOfMonth, 2},
      {"d", &TTimeFormatterBuilder::AppendDayOfMonth, 1},
      {"MM", &TTimeFormatterBuilder::AppendMonthOfYear, 2},
      {"M", &TTimeFormatterBuilder::AppendMonthOfYear, 1},
  };
  // Tokens match by whole-text equality, so order does not matter: MM is a two-digit number, MMM
  // the short month name, and one to four y the year.
  static constexpr TTextToken kTextTokens[] = {
      {"MMM", &TTimeFormatterBuilder::AppendMonthOfYearShortText},
      {"MMMM", &TTimeFormatterBuilder::AppendMonthOfYearText},
      {"y", &TTimeFormatterBuilder::AppendYear},
      {"yy", &TTimeFormatterBuilder::AppendYear},
      {"yyy", &TTimeFormatterBuilder::AppendYear},
      {"yyyy", &TTimeFormatterBuilder::AppendYear},
      {"AMPM", &TTimeFormatterBuilder::AppendHalfdayOfDayText},
  };
  for (const TNumberToken& number : numberTokens) {
    if (token == number.Token) {
      // Calls through the member pointer with the table's digit count; mm, for example, appends
      // minutes padded to 2.
      return (this->*number.Append)(number.MinDigits);
    }
  }
  for (const TTextToken& text : kTextTokens) {
    if (token == text.Token) {
      return (this->*text.Append)();
    }
  }
  // Anything unmatched is literal text; a quoted 'at' is appended as at, without its quotes.
  if (IsQuoted(token)) {
    token = token.substr(1, token.size() - 2);
  }
  return Append(std::string(token));
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendSystemShortDate() {
  return AppendPattern(m_SystemSettings.ShortDateFormat);
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendSystemLongDate() {
  return AppendPattern(m_SystemSettings.LongDateFormat);
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendSystemShortTime() {
  return AppendPattern(m_SystemSettings.ShortTimeFormat);
}

TTimeFormatterBuilder& TTimeFormatterBuilder::AppendSystemLongTime() {
  return AppendPattern(m_SystemSettings.LongTimeFormat);
}

TTimeFormatterBuilder& TTimeFormatterBuilder::OpenWhen(std::unique_ptr<TTimeCondition> condition,
                                                       bool negate) {
  // Only one section can be open; opening another before EndWhen or Otherwise raises.
  if (m_When != nullptr) {
    throw EInvalidOperation("Invalid nested when expression in formatter.");
  }
  auto when = std::make_unique<TTimeFormatExprWhen>(
      std::move(condition), negate, std::make_unique<TCustomTimeFormatter>(m_SystemSettings));
  // The reference is taken before the move leaves when empty; the top formatter owns the section,
  // and m_When only points at it.
  TTimeFormatExprWhen& section = *when;
  m_Formatter->AddExpression(std::move(when));
  m_When = &section;
  return *this;
}

TTimeFormatterBuilder& TTimeFormatterBuilder::When(std::unique_ptr<TTimeCondition> condition) {
  return OpenWhen(std::move(condition), false);
}

TTimeFormatterBuilder& TTimeFormatterBuilder::WhenNot(std::unique_ptr<TTimeCondition> condition) {
  return OpenWhen(std::move(condition), true);
}

TTimeFormatExprWhen& TTimeFormatterBuilder::CloseWhen() {
  if (m_When == nullptr) {
    throw EInvalidOperation("Missing when expression in formatter.");
  }
  TTimeFormatExprWhen& closed = *m_When;
  // Clearing m_When sends later appends back to the top formatter; the section stays where it was
  // added.
  m_When = nullptr;
  return closed;
}

TTimeFormatterBuilder& TTimeFormatterBuilder::EndWhen() {
  CloseWhen();
  return *this;
}

TTimeFormatterBuilder& TTimeFormatterBuilder::Otherwise() {
  // The else of a WhenNot section is a When section, and the other way round.
  const TTimeFormatExprWhen& closed = CloseWhen();
  // The new section gets a clone of the closed condition with negation flipped, so When(c) then
  // Otherwise covers the times c does not; without an open section, CloseWhen raises first.
  return OpenWhen(closed.GetCondition().Clone(), !closed.IsNegated());
}

std::unique_ptr<TTimeFormatter> TTimeFormatterBuilder::ToFormatter() const {
  // A clone, so later builder calls do not change a formatter already handed out; a section still
  // open is included as built so far.
  return m_Formatter->Clone();
}

const TTimeFormatter& TTimeFormatterBuilder::RegisterFormatter(const std::string& name) const {
  TFormatterRegistry& registry = Registry();
  TMutexLock lock(registry.Lock);
  // A name can be registered once; a second call with that name raises and leaves the first entry
  // in place.
  if (registry.Formatters.contains(name)) {
    throw EInvalidOperation("Time formatter already registered: " + name);
  }
  // operator[] creates the empty slot and the clone then fills it; the returned reference points
  // into the registry, which is never destroyed.
  std::unique_ptr<TTimeFormatter>& stored = registry.Formatters[name];
  stored = m_Formatter->Clone();
  return *stored;
}
