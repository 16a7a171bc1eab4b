#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/runtime/Clock.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/tempus/Tempus.h"
#include "foundation/tempus/TimeFormatSettings.h"

// One piece of a formatter's output.
class TTimeFormatExpression {
 public:
  virtual ~TTimeFormatExpression() = default;

  virtual std::string Format(const TInstant& instant) const = 0;
  virtual std::unique_ptr<TTimeFormatExpression> Clone() const = 0;
};

using TTimeFormatExpressionList = std::vector<std::unique_ptr<TTimeFormatExpression>>;

// The formatter that builders make: the concatenated output of its
// expressions, plus the separators and names that a builder starting from it
// takes as defaults.
class TCustomTimeFormatter final : public TTimeFormatter {
 public:
  explicit TCustomTimeFormatter(const TTimeFormatSettings& settings);
  // Deep copy: expressions, separators and names.
  TCustomTimeFormatter(const TCustomTimeFormatter& other);
  TCustomTimeFormatter& operator=(const TCustomTimeFormatter&) = delete;

  using TTimeFormatter::Format;
  std::string Format(const TInstant& instant) const override;
  std::unique_ptr<TTimeFormatter> Clone() const override;

  void AddExpression(std::unique_ptr<TTimeFormatExpression> expression);

  char GetDateSeparator() const { return m_DateSeparator; }
  void SetDateSeparator(char separator) { m_DateSeparator = separator; }
  char GetTimeSeparator() const { return m_TimeSeparator; }
  void SetTimeSeparator(char separator) { m_TimeSeparator = separator; }
  // The setters check the number of names like the name expressions do.
  const TWeekDayText& GetShortDayNames() const { return m_ShortDayNames; }
  void SetShortDayNames(const TWeekDayText& names);
  const TWeekDayText& GetLongDayNames() const { return m_LongDayNames; }
  void SetLongDayNames(const TWeekDayText& names);
  const TMonthText& GetShortMonthNames() const { return m_ShortMonthNames; }
  void SetShortMonthNames(const TMonthText& names);
  const TMonthText& GetLongMonthNames() const { return m_LongMonthNames; }
  void SetLongMonthNames(const TMonthText& names);

 private:
  TTimeFormatExpressionList m_Expressions;
  char m_DateSeparator;
  char m_TimeSeparator;
  TWeekDayText m_ShortDayNames;
  TWeekDayText m_LongDayNames;
  TMonthText m_ShortMonthNames;
  TMonthText m_LongMonthNames;
};

// Gives an expression class its Clone.
template <class TDerived, class TBase = TTimeFormatExpression>
class TTimeFormatExprCloneable : public TBase {
 public:
  using TBase::TBase;

  std::unique_ptr<TTimeFormatExpression> Clone() const override {
    return std::make_unique<TDerived>(static_cast<const TDerived&>(*this));
  }
};

class TTimeFormatExprLiteral final : public TTimeFormatExprCloneable<TTimeFormatExprLiteral> {
 public:
  explicit TTimeFormatExprLiteral(std::string literal) : m_Literal(std::move(literal)) {}
  std::string Format(const TInstant&) const override { return m_Literal; }

 private:
  std::string m_Literal;
};

// The full year, never padded.
class TTimeFormatExprYear final : public TTimeFormatExprCloneable<TTimeFormatExprYear> {
 public:
  std::string Format(const TInstant& instant) const override;
};

// A number field of the date-time, padded with leading zeros to m_MinDigits
// when that is 2 or more.
class TTimeFormatExprNumber : public TTimeFormatExpression {
 public:
  explicit TTimeFormatExprNumber(int minDigits) : m_MinDigits(minDigits) {}
  std::string Format(const TInstant& instant) const final;

 protected:
  virtual int ValueOf(const TDateTimeParts& parts) const = 0;

 private:
  int m_MinDigits;
};

template <class TDerived>
using TTimeFormatExprNumberOf = TTimeFormatExprCloneable<TDerived, TTimeFormatExprNumber>;

class TTimeFormatExprMonthOfYear final
    : public TTimeFormatExprNumberOf<TTimeFormatExprMonthOfYear> {
 public:
  using TTimeFormatExprCloneable::TTimeFormatExprCloneable;

 protected:
  int ValueOf(const TDateTimeParts& parts) const override { return parts.Month; }
};

class TTimeFormatExprDayOfMonth final : public TTimeFormatExprNumberOf<TTimeFormatExprDayOfMonth> {
 public:
  using TTimeFormatExprCloneable::TTimeFormatExprCloneable;

 protected:
  int ValueOf(const TDateTimeParts& parts) const override { return parts.Day; }
};

// 1 for 1 January.
class TTimeFormatExprDayOfYear final : public TTimeFormatExprNumberOf<TTimeFormatExprDayOfYear> {
 public:
  using TTimeFormatExprCloneable::TTimeFormatExprCloneable;

 protected:
  int ValueOf(const TDateTimeParts& parts) const override;
};

class TTimeFormatExprHourOfDay final : public TTimeFormatExprNumberOf<TTimeFormatExprHourOfDay> {
 public:
  using TTimeFormatExprCloneable::TTimeFormatExprCloneable;

 protected:
  int ValueOf(const TDateTimeParts& parts) const override { return parts.Hour; }
};

// 1-12: midnight and noon are 12.
class TTimeFormatExprHourOfHalfday final
    : public TTimeFormatExprNumberOf<TTimeFormatExprHourOfHalfday> {
 public:
  using TTimeFormatExprCloneable::TTimeFormatExprCloneable;

 protected:
  int ValueOf(const TDateTimeParts& parts) const override;
};

class TTimeFormatExprMinuteOfHour final
    : public TTimeFormatExprNumberOf<TTimeFormatExprMinuteOfHour> {
 public:
  using TTimeFormatExprCloneable::TTimeFormatExprCloneable;

 protected:
  int ValueOf(const TDateTimeParts& parts) const override { return parts.Minute; }
};

class TTimeFormatExprSecondOfMinute final
    : public TTimeFormatExprNumberOf<TTimeFormatExprSecondOfMinute> {
 public:
  using TTimeFormatExprCloneable::TTimeFormatExprCloneable;

 protected:
  int ValueOf(const TDateTimeParts& parts) const override { return parts.Second; }
};

class TTimeFormatExprMillisOfSecond final
    : public TTimeFormatExprNumberOf<TTimeFormatExprMillisOfSecond> {
 public:
  using TTimeFormatExprCloneable::TTimeFormatExprCloneable;

 protected:
  int ValueOf(const TDateTimeParts& parts) const override { return parts.Millisecond; }
};

// The month's name from a copy of twelve names, January first. Raises
// EInvalidOperation "Invalid parameter: month names" for another count.
class TTimeFormatExprMonthName : public TTimeFormatExpression {
 public:
  explicit TTimeFormatExprMonthName(TMonthText names);
  std::string Format(const TInstant& instant) const final;

 private:
  TMonthText m_MonthNames;
};

class TTimeFormatExprMonthShortText final
    : public TTimeFormatExprCloneable<TTimeFormatExprMonthShortText, TTimeFormatExprMonthName> {
 public:
  using TTimeFormatExprCloneable::TTimeFormatExprCloneable;
};

class TTimeFormatExprMonthText final
    : public TTimeFormatExprCloneable<TTimeFormatExprMonthText, TTimeFormatExprMonthName> {
 public:
  using TTimeFormatExprCloneable::TTimeFormatExprCloneable;
};

// The weekday's name from a copy of seven names, Sunday first. Raises
// EInvalidOperation "Invalid parameter: days of the week" for another count.
class TTimeFormatExprDayName : public TTimeFormatExpression {
 public:
  explicit TTimeFormatExprDayName(TWeekDayText names);
  std::string Format(const TInstant& instant) const final;

 private:
  TWeekDayText m_DayNames;
};

class TTimeFormatExprDayOfWeekShortText final
    : public TTimeFormatExprCloneable<TTimeFormatExprDayOfWeekShortText, TTimeFormatExprDayName> {
 public:
  using TTimeFormatExprCloneable::TTimeFormatExprCloneable;
};

class TTimeFormatExprDayOfWeekText final
    : public TTimeFormatExprCloneable<TTimeFormatExprDayOfWeekText, TTimeFormatExprDayName> {
 public:
  using TTimeFormatExprCloneable::TTimeFormatExprCloneable;
};

// m_AM before noon, m_PM from noon on; "AM" and "PM" stand in for empty texts.
class TTimeFormatExprHalfdayOfDayText final
    : public TTimeFormatExprCloneable<TTimeFormatExprHalfdayOfDayText> {
 public:
  TTimeFormatExprHalfdayOfDayText(std::string am, std::string pm);
  std::string Format(const TInstant& instant) const override;

 private:
  std::string m_AM;
  std::string m_PM;
};

class TTimeFormatExprSeparator : public TTimeFormatExpression {
 public:
  explicit TTimeFormatExprSeparator(char separator) : m_Sep(separator) {}
  std::string Format(const TInstant&) const final { return std::string(1, m_Sep); }

 private:
  char m_Sep;
};

class TTimeFormatExprDateSep final
    : public TTimeFormatExprCloneable<TTimeFormatExprDateSep, TTimeFormatExprSeparator> {
 public:
  using TTimeFormatExprCloneable::TTimeFormatExprCloneable;
};

class TTimeFormatExprTimeSep final
    : public TTimeFormatExprCloneable<TTimeFormatExprTimeSep, TTimeFormatExprSeparator> {
 public:
  using TTimeFormatExprCloneable::TTimeFormatExprCloneable;
};

// A conditional section: the inner formatter's output when the condition's
// result differs from m_Negate, else nothing.
class TTimeFormatExprWhen final : public TTimeFormatExpression {
 public:
  // Raises EInvalidOperation "Invalid parameter: condition" without a condition.
  TTimeFormatExprWhen(std::unique_ptr<TTimeCondition> condition, bool negate,
                      std::unique_ptr<TCustomTimeFormatter> formatter);
  TTimeFormatExprWhen(const TTimeFormatExprWhen& other);
  TTimeFormatExprWhen& operator=(const TTimeFormatExprWhen&) = delete;

  std::string Format(const TInstant& instant) const override;
  std::unique_ptr<TTimeFormatExpression> Clone() const override;

  const TTimeCondition& GetCondition() const { return *m_Condition; }
  bool IsNegated() const { return m_Negate; }
  TCustomTimeFormatter& GetFormatter() { return *m_Formatter; }

 private:
  std::unique_ptr<TTimeCondition> m_Condition;
  bool m_Negate;
  std::unique_ptr<TCustomTimeFormatter> m_Formatter;
};

// True when m_Cond1 is true or else when m_Cond2 is.
class TTimeConditionOr final : public TTimeCondition {
 public:
  TTimeConditionOr(std::unique_ptr<TTimeCondition> cond1, std::unique_ptr<TTimeCondition> cond2);
  bool Eval(const TInstant& instant) const override;
  std::unique_ptr<TTimeCondition> Clone() const override;

 private:
  std::unique_ptr<TTimeCondition> m_Cond1;
  std::unique_ptr<TTimeCondition> m_Cond2;
};

// True when the calendar date of the instant is m_DayOffset days after the
// clock's today (0 today, -1 yesterday, 1 tomorrow).
class TTimeConditionRelativeDay final : public TTimeCondition {
 public:
  TTimeConditionRelativeDay(const TClock& clock, int dayOffset)
      : m_Clock(&clock), m_DayOffset(dayOffset) {}
  bool Eval(const TInstant& instant) const override;
  std::unique_ptr<TTimeCondition> Clone() const override;

 private:
  const TClock* m_Clock;  // not owned
  int m_DayOffset;
};

// True when the value is set (not 0) and m_Set, or unset and not m_Set.
class TTimeConditionSet final : public TTimeCondition {
 public:
  explicit TTimeConditionSet(bool set) : m_Set(set) {}
  bool Eval(const TInstant& instant) const override;
  std::unique_ptr<TTimeCondition> Clone() const override;

 private:
  bool m_Set;
};
