#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/Runtime.h"

enum class TTimeSpanType { tuMilliseconds, tuSeconds, tuMinutes, tuHours };

// An immutable duration: a total in milliseconds plus the amount and unit it
// was expressed in. Operations that yield a duration return a new value.
class TTimeSpan : public TEntityObject {
 public:
  static TTimeSpan FromMilliseconds(int64_t milliseconds);
  static TTimeSpan FromSeconds(int64_t seconds);
  static TTimeSpan FromMinutes(int64_t minutes);
  static TTimeSpan FromHours(int64_t hours);

  // Zero milliseconds.
  TTimeSpan() = default;

  int64_t GetValue() const { return m_Value; }
  TTimeSpanType GetUnit() const { return m_Unit; }

  // The total in that unit, truncated toward zero.
  int64_t TotalMilliseconds() const { return m_Milliseconds; }
  int64_t TotalSeconds() const;
  int64_t TotalMinutes() const;
  int64_t TotalHours() const;

  // The result is expressed in the largest unit that divides it exactly.
  TTimeSpan Add(const TTimeSpan& other) const;
  TTimeSpan Substract(const TTimeSpan& other) const;
  TTimeSpan Multiply(int64_t times) const;

  bool Equal(const TTimeSpan& other) const { return m_Milliseconds == other.m_Milliseconds; }
  bool NotEqual(const TTimeSpan& other) const { return m_Milliseconds != other.m_Milliseconds; }
  bool GreaterThan(const TTimeSpan& other) const { return m_Milliseconds > other.m_Milliseconds; }
  bool LessThan(const TTimeSpan& other) const { return m_Milliseconds < other.m_Milliseconds; }
  bool GreaterOrEqual(const TTimeSpan& other) const {
    return m_Milliseconds >= other.m_Milliseconds;
  }
  bool LessOrEqual(const TTimeSpan& other) const { return m_Milliseconds <= other.m_Milliseconds; }

  bool IsClonable() const override { return true; }
  std::unique_ptr<TEntityObject> Clone() const override;
  // "1 h, 2 min, 3 s, 4 ms"; zero parts are left out; "0 ms" for zero.
  std::string ToString() const override;

 private:
  TTimeSpan(int64_t value, TTimeSpanType unit);
  static TTimeSpan FromTotal(int64_t milliseconds);

  int64_t m_Milliseconds = 0;
  int64_t m_Value = 0;
  TTimeSpanType m_Unit = TTimeSpanType::tuMilliseconds;
};

// Measures elapsed time on the steady clock, across several Start/Stop
// rounds. Safe for use by any number of threads.
class TStopWatch {
 public:
  // Start and Stop do nothing when already running or stopped.
  TStopWatch& Start();
  TStopWatch& Stop();
  // Stopped, nothing accumulated.
  TStopWatch& Reset();

  // The accumulated time plus, while running, the time since the last Start.
  TTimeSpan Elapsed() const;
  int32_t ElapsedMilliseconds() const;
  bool IsRunning() const;
  std::string ToString() const { return Elapsed().ToString(); }

 private:
  mutable TMutex m_CS;
  TTimeSpan m_Elapsed NODRIX_GUARDED_BY(m_CS);  // accumulated while stopped
  bool m_Running NODRIX_GUARDED_BY(m_CS) = false;
  int64_t m_LastTickCount NODRIX_GUARDED_BY(m_CS) =
      0;  // steady-clock milliseconds at the last Start
};
