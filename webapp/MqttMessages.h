#pragma once

#include <string>
#include <vector>

#include "foundation/runtime/Result.h"
#include "mqtt/MqttConnection.h"

// What this computer says and hears on the broker, apart from the
// connection: its topics, Home Assistant's discovery messages and the
// commands it reads.

// The topics of one computer under its base topic ("nodrix/pc-a").
struct TMqttTopics {
  std::string m_Base;

  std::string Availability() const { return m_Base + "/availability"; }  // "online"/"offline"
  std::string State() const { return m_Base + "/state"; }                // retained JSON
  std::string Command() const { return m_Base + "/command"; }            // JSON commands
};

// The computer as Home Assistant lists it.
struct TMqttDevice {
  std::string m_Id;  // the peer id: stays when the host is renamed
  std::string m_Name;
  std::string m_Version;
};

// Home Assistant's discovery: one retained config message per entity of the
// computer's device under prefix ("<prefix>/<component>/<node>/<object>/config"):
// a binary sensor "Online" (the availability), sensors "Next switch" (a
// timestamp) and "Idle" (minutes), and with commands the buttons "Shut
// down", "Reboot", "Sleep" and "Cancel".
std::vector<TMqttMessage> MqttDiscoveryMessages(const TMqttDevice& device,
                                                const TMqttTopics& topics,
                                                const std::string& prefix, bool commands);
// What removes these entities again: the same topics, empty and retained.
std::vector<TMqttMessage> MqttDiscoveryRemovals(const std::vector<TMqttMessage>& published);

// A command read from <topic>/command.
struct TMqttCommand {
  bool m_Cancel = false;  // {"cancel": true}
  std::string m_Action;   // the API's names: "shutdown", "reboot", "sleep", "hibernate"
  int m_DelayMinutes = 0;
  std::string m_Client;  // who says it sent it ("client"), for the event; may be empty
};

// {"action": "shutdown"|"reboot"|"sleep"|"hibernate", "delayMinutes": N}
// (N from 0 to a day, default 0) or {"cancel": true}, optionally with
// "client": a name of 1 ... 64 printable characters. A failure says what is
// wrong (for the log), never repeating the payload.
TResult<TMqttCommand> ParseMqttCommand(const std::string& payload);
