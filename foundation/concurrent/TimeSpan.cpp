/*
 * Implements a duration kept as a millisecond total plus the amount and unit it was made with, and
 * a stopwatch that sums such durations over start/stop rounds on the steady clock. Every
 * arithmetic result goes through FromTotal, which picks the unit again from the total alone, so a
 * result's unit can differ from both operands' units. The stopwatch keeps the accumulated span,
 * the running flag and the tick of the last Start under one mutex.
 */
#include "foundation/concurrent/TimeSpan.h"

#include <array>
#include <chrono>

#include "foundation/runtime/Mutex.h"

namespace {

int64_t MillisecondsPer(TTimeSpanType unit) {
  switch (unit) {
    case TTimeSpanType::tuMilliseconds:
      return 1;
    case TTimeSpanType::tuSeconds:
      return 1000;
    case TTimeSpanType::tuMinutes:
      return 60'000;
    case TTimeSpanType::tuHours:
      return 3'600'000;
  }
  // A value outside the four listed units is treated as milliseconds.
  return 1;
}

int64_t TickCount() {
  using namespace std::chrono;
  // The result is milliseconds since the steady clock's epoch; only the difference between two
  // calls carries meaning.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

TTimeSpan::TTimeSpan(int64_t value, TTimeSpanType unit)
    : m_Milliseconds(value * MillisecondsPer(unit)), m_Value(value), m_Unit(unit) {}

TTimeSpan TTimeSpan::FromMilliseconds(int64_t milliseconds) {
  return TTimeSpan(milliseconds, TTimeSpanType::tuMilliseconds);
}

TTimeSpan TTimeSpan::FromSeconds(int64_t seconds) {
  return TTimeSpan(seconds, TTimeSpanType::tuSeconds);
}

TTimeSpan TTimeSpan::FromMinutes(int64_t minutes) {
  return TTimeSpan(minutes, TTimeSpanType::tuMinutes);
}

TTimeSpan TTimeSpan::FromHours(int64_t hours) {
  return TTimeSpan(hours, TTimeSpanType::tuHours);
}

TTimeSpan TTimeSpan::FromTotal(int64_t milliseconds) {
  if (milliseconds == 0) {
    // Zero is given the largest unit, which the tests expect.
    return FromHours(0);
  }
  // Largest unit first. For example, 180,000 is not a multiple of 3,600,000 but is a multiple of
  // 60,000, giving 3 min; 1001 matches no unit and falls through to milliseconds.
  for (TTimeSpanType unit :
       {TTimeSpanType::tuHours, TTimeSpanType::tuMinutes, TTimeSpanType::tuSeconds}) {
    if (milliseconds % MillisecondsPer(unit) == 0) {
      return TTimeSpan(milliseconds / MillisecondsPer(unit), unit);
    }
  }
  return FromMilliseconds(milliseconds);
}

int64_t TTimeSpan::TotalSeconds() const {
  // Integer division truncates toward zero, so -1500 ms gives -1 s.
  return m_Milliseconds / MillisecondsPer(TTimeSpanType::tuSeconds);
}

int64_t TTimeSpan::TotalMinutes() const {
  return m_Milliseconds / MillisecondsPer(TTimeSpanType::tuMinutes);
}

int64_t TTimeSpan::TotalHours() const {
  return m_Milliseconds / MillisecondsPer(TTimeSpanType::tuHours);
}

TTimeSpan TTimeSpan::Add(const TTimeSpan& other) const {
  return FromTotal(m_Milliseconds + other.m_Milliseconds);
}

TTimeSpan TTimeSpan::Substract(const TTimeSpan& other) const {
  return FromTotal(m_Milliseconds - other.m_Milliseconds);
}

TTimeSpan TTimeSpan::Multiply(int64_t times) const {
  return FromTotal(m_Milliseconds * times);
}

std::unique_ptr<TEntityObject> TTimeSpan::Clone() const {
  return std::make_unique<TTimeSpan>(*this);
}

std::string TTimeSpan::ToString() const {
  struct TPart {
    TTimeSpanType m_Unit;
    const char* m_Suffix;
  };
  static constexpr std::array<TPart, 4> kParts{{{TTimeSpanType::tuHours, " h"},
                                                {TTimeSpanType::tuMinutes, " min"},
                                                {TTimeSpanType::tuSeconds, " s"},
                                                {TTimeSpanType::tuMilliseconds, " ms"}}};
  std::string text;
  // Each part takes what the larger units left. Because % keeps the dividend's sign, a negative
  // total yields negative parts: -1500 gives "-1 s, -500 ms". With no larger unit than hours,
  // 90,061,000 gives "25 h, 1 min, 1 s".
  int64_t rest = m_Milliseconds;
  for (const TPart& part : kParts) {
    const int64_t amount = rest / MillisecondsPer(part.m_Unit);
    rest %= MillisecondsPer(part.m_Unit);
    if (amount != 0) {
      text += (text.empty() ? "" : ", ") + std::to_string(amount) + part.m_Suffix;
    }
  }
  return text.empty() ? "0 ms" : text;
}

TStopWatch& TStopWatch::Start() {
  TMutexLock lock(m_CS);
  if (!m_Running) {
    m_Running = true;
    m_LastTickCount = TickCount();
  }
  return *this;
}

TStopWatch& TStopWatch::Stop() {
  TMutexLock lock(m_CS);
  if (m_Running) {
    m_Running = false;
    // The open round is closed into the sum, so a later Start begins a new round.
    m_Elapsed = m_Elapsed.Add(TTimeSpan::FromMilliseconds(TickCount() - m_LastTickCount));
  }
  return *this;
}

TStopWatch& TStopWatch::Reset() {
  TMutexLock lock(m_CS);
  m_Running = false;
  m_Elapsed = TTimeSpan();
  return *this;
}

TTimeSpan TStopWatch::Elapsed() const {
  TMutexLock lock(m_CS);
  if (!m_Running) {
    return m_Elapsed;
  }
  // While running, the open round is added to a copy without closing it, so repeated calls keep
  // growing.
  return m_Elapsed.Add(TTimeSpan::FromMilliseconds(TickCount() - m_LastTickCount));
}

int32_t TStopWatch::ElapsedMilliseconds() const {
  return static_cast<int32_t>(Elapsed().TotalMilliseconds());
}

bool TStopWatch::IsRunning() const {
  TMutexLock lock(m_CS);
  return m_Running;
}
