#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "foundation/runtime/Clock.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/tempus/TimeFormatSettings.h"

// A date-time handed to formatters and conditions; the value 0 means "not set".
class TInstant {
 public:
  explicit TInstant(TDateTime dateTime = 0) : m_DateTime(dateTime) {}

  TDateTime GetDateTime() const { return m_DateTime; }

 private:
  TDateTime m_DateTime;
};

// Turns date-times into texts for people. Formatters are immutable once
// built, so one formatter may serve several threads at once.
class TTimeFormatter {
 public:
  virtual ~TTimeFormatter() = default;

  virtual std::string Format(const TInstant& instant) const = 0;
  virtual std::unique_ptr<TTimeFormatter> Clone() const = 0;
  std::string Format(TDateTime dateTime) const { return Format(TInstant(dateTime)); }

  // The formatter registered under name by TTimeFormatterBuilder::RegisterFormatter;
  // it lives until the program ends. Raises EInvalidOperation
  // "Undefined time formatter: " + name.
  static const TTimeFormatter& GetFormatter(const std::string& name);
};

// A test on the instant being formatted, for conditional sections.
class TTimeCondition {
 public:
  virtual ~TTimeCondition() = default;

  virtual bool Eval(const TInstant& instant) const = 0;
  virtual std::unique_ptr<TTimeCondition> Clone() const = 0;

  // A new condition, true when this one is or else when other is; it holds a
  // copy of this condition and takes other.
  std::unique_ptr<TTimeCondition> OrElse(std::unique_ptr<TTimeCondition> other) const;

  // Same calendar date as the clock's today, the day before, the day after.
  // The clock must outlive the condition and every formatter that holds it.
  static std::unique_ptr<TTimeCondition> IsToday(const TClock& clock = TClock::System());
  static std::unique_ptr<TTimeCondition> IsYesterday(const TClock& clock = TClock::System());
  static std::unique_ptr<TTimeCondition> IsTomorrow(const TClock& clock = TClock::System());
  // The value is not 0 / is 0.
  static std::unique_ptr<TTimeCondition> IsSet();
  static std::unique_ptr<TTimeCondition> IsNotSet();
};

class TCustomTimeFormatter;
class TTimeFormatExpression;
class TTimeFormatExprWhen;

// Assembles a formatter call by call or from a pattern text. Every operation
// but ToFormatter and RegisterFormatter returns the builder so calls chain.
// Names and separators set here are the defaults that expressions appended
// afterwards copy; changing them later leaves earlier expressions alone.
class TTimeFormatterBuilder {
 public:
  // A new formatter with the separators and names of settings; settings also
  // give the AM/PM texts and the AppendSystem... format texts.
  explicit TTimeFormatterBuilder(
      const TTimeFormatSettings& settings = TTimeFormatSettings::System());
  // Starts from a copy of formatter. Raises Exception "Time formatter not
  // implemented" when it was not built by a builder.
  explicit TTimeFormatterBuilder(
      const TTimeFormatter& formatter,
      const TTimeFormatSettings& settings = TTimeFormatSettings::System());
  ~TTimeFormatterBuilder();
  TTimeFormatterBuilder(const TTimeFormatterBuilder&) = delete;
  TTimeFormatterBuilder& operator=(const TTimeFormatterBuilder&) = delete;

  TTimeFormatterBuilder& SetDateSeparator(char separator);
  TTimeFormatterBuilder& SetTimeSeparator(char separator);
  // Raise EInvalidOperation "Invalid parameter: days of the week" (not 7
  // names) or "Invalid parameter: month names" (not 12).
  TTimeFormatterBuilder& SetShortDayNames(const TWeekDayText& names);
  TTimeFormatterBuilder& SetLongDayNames(const TWeekDayText& names);
  TTimeFormatterBuilder& SetShortMonthNames(const TMonthText& names);
  TTimeFormatterBuilder& SetLongMonthNames(const TMonthText& names);
  // All four name lists of one language at once.
  TTimeFormatterBuilder& SetNames(const TTimeNames& names);

  TTimeFormatterBuilder& Append(const std::string& text);
  TTimeFormatterBuilder& AppendYear();
  TTimeFormatterBuilder& AppendMonthOfYear(int minDigits);
  TTimeFormatterBuilder& AppendMonthOfYearShortText();
  TTimeFormatterBuilder& AppendMonthOfYearText();
  TTimeFormatterBuilder& AppendDayOfMonth(int minDigits);
  TTimeFormatterBuilder& AppendDayOfYear(int minDigits);
  TTimeFormatterBuilder& AppendDayOfWeekShortText();
  TTimeFormatterBuilder& AppendDayOfWeekText();
  TTimeFormatterBuilder& AppendHourOfDay(int minDigits);
  TTimeFormatterBuilder& AppendHourOfHalfday(int minDigits);
  TTimeFormatterBuilder& AppendHalfdayOfDayText();
  TTimeFormatterBuilder& AppendMinuteOfHour(int minDigits);
  TTimeFormatterBuilder& AppendSecondOfMinute(int minDigits);
  TTimeFormatterBuilder& AppendMillisOfSecond(int minDigits);
  TTimeFormatterBuilder& AppendDateSeparator();
  TTimeFormatterBuilder& AppendTimeSeparator();

  // yyyy-MM-dd; sets the date separator to "-".
  TTimeFormatterBuilder& AppendISODate();
  // hh:mm or hh:mm:ss; sets the time separator to ":".
  TTimeFormatterBuilder& AppendISOTime(bool includeSeconds);
  // yyyy-MM-ddThh:mm:ss; sets both separators.
  TTimeFormatterBuilder& AppendISODateTime();

  // See README.md for the pattern notation. Every text is accepted: what is
  // not a field becomes literal text.
  TTimeFormatterBuilder& AppendPattern(std::string_view pattern);
  TTimeFormatterBuilder& AppendSystemShortDate();
  TTimeFormatterBuilder& AppendSystemLongDate();
  TTimeFormatterBuilder& AppendSystemShortTime();
  TTimeFormatterBuilder& AppendSystemLongTime();

  // Opens a conditional section: what is appended until EndWhen is written
  // only when the condition holds (When) or does not hold (WhenNot). Raises
  // EInvalidOperation "Invalid nested when expression in formatter." when a
  // section is already open.
  TTimeFormatterBuilder& When(std::unique_ptr<TTimeCondition> condition);
  TTimeFormatterBuilder& WhenNot(std::unique_ptr<TTimeCondition> condition);
  // Closes the open section; raises EInvalidOperation "Missing when
  // expression in formatter." when none is open.
  TTimeFormatterBuilder& EndWhen();
  // Closes the open section and opens its "else": the same condition with
  // the opposite sense. Raises like EndWhen.
  TTimeFormatterBuilder& Otherwise();

  // A copy of the formatter built so far.
  std::unique_ptr<TTimeFormatter> ToFormatter() const;
  // Stores a copy of the formatter built so far under name for
  // TTimeFormatter::GetFormatter and returns that copy. Raises
  // EInvalidOperation "Time formatter already registered: " + name.
  const TTimeFormatter& RegisterFormatter(const std::string& name) const;

 private:
  TTimeFormatterBuilder& AppendExpression(std::unique_ptr<TTimeFormatExpression> expression);
  TTimeFormatterBuilder& AppendPatternToken(std::string_view token, bool twelveHourClock);
  TTimeFormatterBuilder& OpenWhen(std::unique_ptr<TTimeCondition> condition, bool negate);
  // The open section, now closed; raises when none is open.
  TTimeFormatExprWhen& CloseWhen();

  TTimeFormatSettings m_SystemSettings;
  std::unique_ptr<TCustomTimeFormatter> m_Formatter;
  // The open conditional section, an expression owned by m_Formatter; none
  // when appends go to m_Formatter itself.
  TTimeFormatExprWhen* m_When = nullptr;
};
