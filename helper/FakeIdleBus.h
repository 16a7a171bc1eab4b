#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// For the helper's tests: GNOME's idle monitor and logind's session, as far
// as the idle sources ask them, played on a private bus (never the machine's)
// on a thread of its own. Set the values before the sources ask.
class TFakeIdleBus {
 public:
  static constexpr char kSessionPath[] = "/org/freedesktop/login1/session/_31";

  explicit TFakeIdleBus(const std::string& address);
  ~TFakeIdleBus();
  TFakeIdleBus(const TFakeIdleBus&) = delete;
  TFakeIdleBus& operator=(const TFakeIdleBus&) = delete;

  bool Ready() const { return m_Bus != nullptr; }

  // What GetIdletime answers.
  void SetMutterIdle(uint64_t millis) { m_MutterIdle = millis; }
  // The session's IdleHint and IdleSinceHintMonotonic (microseconds).
  void SetSessionIdle(bool hint, uint64_t sinceMicros) {
    m_Hint = hint;
    m_Since = sinceMicros;
  }

 private:
  static int OnCall(sd_bus_message* m, void* self, sd_bus_error* error);
  int Answer(sd_bus_message* m);
  void Loop();

  sd_bus* m_Bus = nullptr;  // used on m_Thread only, after the constructor
  std::atomic<uint64_t> m_MutterIdle{0};
  std::atomic<bool> m_Hint{false};
  std::atomic<uint64_t> m_Since{0};
  std::atomic<bool> m_Quit{false};
  std::thread m_Thread;
};
