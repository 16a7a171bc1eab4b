/*
 * Gives each piece of a built formatter its output and each condition its truth value.
 * TCustomTimeFormatter::Format joins its expressions' texts in the order they were added, and each
 * expression decodes the date-time into parts itself. A TTimeFormatExprWhen holds an inner
 * TCustomTimeFormatter, so a conditional section is itself a list of expressions. Copying a
 * formatter clones every expression, conditions and inner formatters included, so copies own their
 * own expressions.
 */
#include "foundation/tempus/TempusImpl.h"

#include <cmath>
#include <utility>

#include "foundation/runtime/Exceptions.h"

namespace {

TDateTimeParts PartsOf(const TInstant& instant) {
  return DecodeDateTime(instant.GetDateTime());
}

// Days since 1899-12-30 of the calendar date the instant shows, so that
// values rounded up to the next millisecond count for the next day, as
// their formatted text does.
int64_t CalendarDayOf(TDateTime value) {
  const TDateTimeParts parts = DecodeDateTime(value);
  // Rounding to the nearest whole number turns the re-encoded date into an integer day count, so
  // two instants on the same date always compare equal.
  return std::llround(EncodeDate(parts.Year, parts.Month, parts.Day));
}

std::string PadNumber(int value, int minDigits) {
  std::string digits = std::to_string(value);
  // A minDigits below 2 leaves the digits as they are; PadNumber(7, 2) gives "07" and
  // PadNumber(123, 2) gives "123", since padding never cuts digits.
  if (minDigits >= 2 && digits.size() < static_cast<size_t>(minDigits)) {
    digits.insert(0, static_cast<size_t>(minDigits) - digits.size(), '0');
  }
  return digits;
}

}  // namespace

TCustomTimeFormatter::TCustomTimeFormatter(const TTimeFormatSettings& settings)
    : m_DateSeparator(settings.DateSeparator),
      m_TimeSeparator(settings.TimeSeparator),
      m_ShortDayNames(settings.Names.ShortDayNames),
      m_LongDayNames(settings.Names.LongDayNames),
      m_ShortMonthNames(settings.Names.ShortMonthNames),
      m_LongMonthNames(settings.Names.LongMonthNames) {
  // The names are checked after they are copied into the members; a bad count throws, and the
  // formatter is then never constructed.
  CheckTimeNames(settings.Names);
}

TCustomTimeFormatter::TCustomTimeFormatter(const TCustomTimeFormatter& other)
    : TTimeFormatter(),
      m_DateSeparator(other.m_DateSeparator),
      m_TimeSeparator(other.m_TimeSeparator),
      m_ShortDayNames(other.m_ShortDayNames),
      m_LongDayNames(other.m_LongDayNames),
      m_ShortMonthNames(other.m_ShortMonthNames),
      m_LongMonthNames(other.m_LongMonthNames) {
  m_Expressions.reserve(other.m_Expressions.size());
  for (const auto& expression : other.m_Expressions) {
    // Each expression is cloned rather than shared, so the two formatters can be changed and
    // destroyed independently.
    m_Expressions.push_back(expression->Clone());
  }
}

std::string TCustomTimeFormatter::Format(const TInstant& instant) const {
  std::string text;
  for (const auto& expression : m_Expressions) {
    // An empty expression list yields an empty string.
    text += expression->Format(instant);
  }
  return text;
}

std::unique_ptr<TTimeFormatter> TCustomTimeFormatter::Clone() const {
  return std::make_unique<TCustomTimeFormatter>(*this);
}

void TCustomTimeFormatter::AddExpression(std::unique_ptr<TTimeFormatExpression> expression) {
  m_Expressions.push_back(std::move(expression));
}

void TCustomTimeFormatter::SetShortDayNames(const TWeekDayText& names) {
  // The check runs before the assignment, so a list with the wrong count leaves the previous names
  // in place.
  CheckWeekDayNames(names);
  m_ShortDayNames = names;
}

void TCustomTimeFormatter::SetLongDayNames(const TWeekDayText& names) {
  CheckWeekDayNames(names);
  m_LongDayNames = names;
}

void TCustomTimeFormatter::SetShortMonthNames(const TMonthText& names) {
  CheckMonthNames(names);
  m_ShortMonthNames = names;
}

void TCustomTimeFormatter::SetLongMonthNames(const TMonthText& names) {
  CheckMonthNames(names);
  m_LongMonthNames = names;
}

std::string TTimeFormatExprYear::Format(const TInstant& instant) const {
  return std::to_string(PartsOf(instant).Year);
}

std::string TTimeFormatExprNumber::Format(const TInstant& instant) const {
  return PadNumber(ValueOf(PartsOf(instant)), m_MinDigits);
}

int TTimeFormatExprDayOfYear::ValueOf(const TDateTimeParts& parts) const {
  // Example: 1 February is 31 days after 1 January, so the result is 31 + 1 = 32.
  return static_cast<int>(std::llround(EncodeDate(parts.Year, parts.Month, parts.Day) -
                                       EncodeDate(parts.Year, 1, 1))) +
         1;
}

int TTimeFormatExprHourOfHalfday::ValueOf(const TDateTimeParts& parts) const {
  // Example: hour 0 gives 0 and then 12, hour 13 gives 1, and hour 12 gives 0 and then 12.
  const int hour = parts.Hour % 12;
  return hour == 0 ? 12 : hour;
}

TTimeFormatExprMonthName::TTimeFormatExprMonthName(TMonthText names)
    : m_MonthNames(std::move(names)) {
  CheckMonthNames(m_MonthNames);
}

std::string TTimeFormatExprMonthName::Format(const TInstant& instant) const {
  // Month runs from 1 to 12 and so indexes 0 to 11; the constructor has already checked that there
  // are twelve names.
  return m_MonthNames[static_cast<size_t>(PartsOf(instant).Month - 1)];
}

TTimeFormatExprDayName::TTimeFormatExprDayName(TWeekDayText names) : m_DayNames(std::move(names)) {
  CheckWeekDayNames(m_DayNames);
}

std::string TTimeFormatExprDayName::Format(const TInstant& instant) const {
  // DayOfWeek counts from Sunday = 1, the first name.
  return m_DayNames[static_cast<size_t>(DayOfWeek(instant.GetDateTime()) - 1)];
}

TTimeFormatExprHalfdayOfDayText::TTimeFormatExprHalfdayOfDayText(std::string am, std::string pm)
    : m_AM(am.empty() ? "AM" : std::move(am)), m_PM(pm.empty() ? "PM" : std::move(pm)) {}

std::string TTimeFormatExprHalfdayOfDayText::Format(const TInstant& instant) const {
  // Hour 12 and every later hour count as PM.
  return PartsOf(instant).Hour < 12 ? m_AM : m_PM;
}

TTimeFormatExprWhen::TTimeFormatExprWhen(std::unique_ptr<TTimeCondition> condition, bool negate,
                                         std::unique_ptr<TCustomTimeFormatter> formatter)
    : m_Condition(std::move(condition)), m_Negate(negate), m_Formatter(std::move(formatter)) {
  if (!m_Condition) {
    throw EInvalidOperation("Invalid parameter: condition");
  }
}

TTimeFormatExprWhen::TTimeFormatExprWhen(const TTimeFormatExprWhen& other)
    : TTimeFormatExpression(),
      m_Condition(other.m_Condition->Clone()),
      m_Negate(other.m_Negate),
      m_Formatter(std::make_unique<TCustomTimeFormatter>(*other.m_Formatter)) {}

std::string TTimeFormatExprWhen::Format(const TInstant& instant) const {
  // The comparison acts as an exclusive or: a true condition with m_Negate false gives the inner
  // text, and a true condition with m_Negate true gives an empty string.
  return m_Condition->Eval(instant) != m_Negate ? m_Formatter->Format(instant) : std::string();
}

std::unique_ptr<TTimeFormatExpression> TTimeFormatExprWhen::Clone() const {
  return std::make_unique<TTimeFormatExprWhen>(*this);
}

TTimeConditionOr::TTimeConditionOr(std::unique_ptr<TTimeCondition> cond1,
                                   std::unique_ptr<TTimeCondition> cond2)
    : m_Cond1(std::move(cond1)), m_Cond2(std::move(cond2)) {
  if (!m_Cond1 || !m_Cond2) {
    throw EInvalidOperation("Invalid parameter: condition");
  }
}

bool TTimeConditionOr::Eval(const TInstant& instant) const {
  // The second condition is not evaluated when the first one is true.
  return m_Cond1->Eval(instant) || m_Cond2->Eval(instant);
}

std::unique_ptr<TTimeCondition> TTimeConditionOr::Clone() const {
  return std::make_unique<TTimeConditionOr>(m_Cond1->Clone(), m_Cond2->Clone());
}

bool TTimeConditionRelativeDay::Eval(const TInstant& instant) const {
  // The clock is read on every Eval, so the result can change over time. Example: an instant on
  // day 45000 with today at 45001 gives -1, which matches yesterday.
  return CalendarDayOf(instant.GetDateTime()) - CalendarDayOf(m_Clock->Now()) == m_DayOffset;
}

std::unique_ptr<TTimeCondition> TTimeConditionRelativeDay::Clone() const {
  // The copy points to the same clock, which it does not own.
  return std::make_unique<TTimeConditionRelativeDay>(*this);
}

bool TTimeConditionSet::Eval(const TInstant& instant) const {
  return (instant.GetDateTime() != 0) == m_Set;
}

std::unique_ptr<TTimeCondition> TTimeConditionSet::Clone() const {
  return std::make_unique<TTimeConditionSet>(*this);
}
