#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "foundation/runtime/Mutex.h"
#include "mqtt/MqttConnection.h"

class TLogger;

// The link to an MQTT broker over libmosquitto. The connection lives on a
// thread of its own that connects (MQTT 5, or 3.1.1 when the broker refuses
// 5), keeps the link alive and reconnects with back-off; the events run on
// that thread.
//
// Threading: any thread may call any member. The events may call Publish and
// Status, never Connect or Disconnect (those wait for the connection's
// thread). No event runs after Disconnect returns.
class TMqttClient final : public IMqttConnection {
 public:
  explicit TMqttClient(TMqttEvents events);
  ~TMqttClient() override;
  TMqttClient(const TMqttClient&) = delete;
  TMqttClient& operator=(const TMqttClient&) = delete;

  void Connect(const TMqttOptions& options) override;
  void Disconnect() override;
  bool Publish(const TMqttMessage& message) override;
  TMqttStatus Status() const override;

 private:
  class TSession;
  struct TSessionEnd;

  // The connection's thread: sessions one after the other, with back-off
  // between failures, until Disconnect.
  void Run();
  // Waits until the options change, Disconnect is called or the deadline
  // passes.
  void WaitUnchanged(uint64_t generation, std::chrono::steady_clock::time_point deadline);
  bool Changed(uint64_t generation) const;
  // Takes status as the current one unless the options changed since
  // generation; m_OnStatusChanged hears of it from the connection's thread.
  void SetStatus(uint64_t generation, const TMqttStatus& status);
  void SetStatusLocked(const TMqttStatus& status) NODRIX_REQUIRES(m_Lock);
  // On the connection's thread: tells m_OnStatusChanged of the changes so far.
  void ReportStatus();

  const TMqttEvents m_Events;
  TLogger& m_Log;

  // Connect and Disconnect one at a time; held while the thread is joined.
  TMutex m_ControlLock;
  std::thread m_Thread NODRIX_GUARDED_BY(m_ControlLock);

  mutable TMutex m_Lock;
  std::condition_variable m_Wake;  // the options changed or Disconnect was called
  TMqttOptions m_Options NODRIX_GUARDED_BY(m_Lock);
  // Counts the calls of Connect that did something.
  uint64_t m_Generation NODRIX_GUARDED_BY(m_Lock) = 0;
  bool m_Stop NODRIX_GUARDED_BY(m_Lock) = false;
  TMqttStatus m_Status NODRIX_GUARDED_BY(m_Lock);
  std::vector<TMqttStatus> m_Unreported NODRIX_GUARDED_BY(m_Lock);
  // The session Publish sends with, while connected.
  TSession* m_Connected NODRIX_GUARDED_BY(m_Lock) = nullptr;
};

// The wait before the next attempt after failedAttempts failures in a row:
// 1 s, 2 s, 4 s ... at most 5 minutes, spread by ±20 % as random goes from 0
// to 1 so that many clients do not return to a restarted broker at once.
std::chrono::milliseconds MqttReconnectDelay(int failedAttempts, double random);

// What a refusal in the broker's CONNACK means: the MQTT 3.1.1 return codes
// (1 to 5) and the MQTT 5 reason codes (0x80 and above) as the library
// reports them. m_VersionRefused: the broker does not speak the protocol
// version asked for.
struct TMqttRefusal {
  TMqttError m_Error = TMqttError::Protocol;
  std::string m_Detail;
  bool m_VersionRefused = false;
};
TMqttRefusal MqttConnackRefusal(int code);
