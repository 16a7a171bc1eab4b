#pragma once

#include <functional>
#include <string>
#include <vector>

// The link to an MQTT broker as the rest of the service sees it. The one
// implementation over libmosquitto is TMqttClient (MqttClient.h); tests of
// its users substitute a recording fake.

// One message to or from the broker. Everything is sent with QoS 1.
struct TMqttMessage {
  std::string m_Topic;
  std::string m_Payload;
  bool m_Retain = false;

  bool operator==(const TMqttMessage&) const = default;
};

// Where and how to connect.
struct TMqttOptions {
  std::string m_Url;       // "mqtt://host[:1883]" or "mqtts://host[:8883]" (ParseMqttUrl)
  std::string m_User;      // empty: none
  std::string m_Password;  // never logged
  std::string m_CaFile;    // trusted besides the system's authorities; empty: those only
  std::string m_ClientId;
  TMqttMessage m_Will;    // published by the broker when the link breaks; empty topic: none
  TMqttMessage m_Online;  // published first on every connect; empty topic: none
  std::vector<std::string> m_Subscriptions;  // subscribed again on every connect

  bool operator==(const TMqttOptions&) const = default;
};

enum class TMqttLinkState { Off, Connecting, Connected, Failed };

// Why the last attempt failed, so that the settings page can say it in the
// user's language.
enum class TMqttError {
  None,
  BadUrl,         // the URL does not parse
  Unreachable,    // host unknown, connection refused or timed out
  NotAuthorised,  // user name or password refused, or no access
  TlsUntrusted,   // the broker's certificate is not trusted for that host
  Tls,            // any other TLS failure (CA file unreadable, handshake)
  Protocol,       // the broker refused for another reason
};

struct TMqttStatus {
  TMqttLinkState m_State = TMqttLinkState::Off;
  TMqttError m_Error = TMqttError::None;
  std::string m_Detail;       // English detail of the failure, without secrets
  int m_ProtocolVersion = 0;  // 5 or 4 (3.1.1) while connected
};

struct TMqttEvents {
  // After each connect, once the subscriptions are made: the place to
  // publish the whole state again. Called on the connection's thread.
  std::function<void()> m_OnConnected;
  // A message on a subscribed topic. Called on the connection's thread.
  std::function<void(const TMqttMessage&)> m_OnMessage;
  // Every change of Status().
  std::function<void(const TMqttStatus&)> m_OnStatusChanged;
};

class IMqttConnection {
 public:
  virtual ~IMqttConnection() = default;
  // Connects in the background with these options, or reconnects when they
  // differ from the current ones; retries with back-off while the broker
  // cannot be reached. Never waits for the network.
  virtual void Connect(const TMqttOptions& options) = 0;
  // Sends what was published before (waiting a few seconds at most), then
  // disconnects cleanly: the broker does not publish the will. Off after.
  virtual void Disconnect() = 0;
  // Queues a message while connected; false (dropped) otherwise.
  virtual bool Publish(const TMqttMessage& message) = 0;
  virtual TMqttStatus Status() const = 0;
};
