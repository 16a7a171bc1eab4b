#pragma once

#include <string>
#include <vector>

#include "foundation/json/JSON.h"
#include "peers/WakeOnLan.h"

class TConfiguration;
class TEventLog;
class TLogger;
class TResourceManager;
class TSyncManager;
class TWebApplicationContext;
class TWebServer;

// What waking other machines works with; every member must outlive it.
struct TWakeOnLanActionsLinks {
  TSyncManager& m_Sync;      // the peers and the MAC addresses they advertised
  TConfiguration& m_Config;  // nodrix.cfg: "wake.devices"
  std::string m_ConfigPath;
  TEventLog& m_EventLog;
  const TResourceManager& m_Resources;
  TLogger& m_Logger;
  TWakeOnLanLinks m_Network;  // the interfaces and the sending
};

// A machine the user listed to wake by its MAC address (a NAS, a printer).
struct TWakeDevice {
  std::string m_Name;
  std::string m_Mac;  // "aa:bb:cc:dd:ee:ff"

  bool operator==(const TWakeDevice&) const = default;
};

// What a wake-up came to: m_Result "sent", "unknown-target" (no peer or
// device of that id, name or address), "no-mac" (a peer that never told its
// MAC address) or "failed" (nothing could be sent: m_Message says why).
struct TWakeOutcome {
  std::string m_Result;
  std::string m_Name;               // the peer's or device's name, else the MAC
  std::vector<std::string> m_Macs;  // the addresses woken
  std::vector<std::string> m_SentTo;
  std::string m_Message;
};

// Wake-on-LAN sent from this computer: to the other computers of the peer
// network by the MAC addresses they advertised (to the broadcast address of
// the network of their last known address), and to the devices listed in
// "wake.devices" of nodrix.cfg ([{"name", "mac"}]: this computer's own,
// never synchronised). Every wake-up leaves "log-event.wake" (or the warning
// "log-event.wake.failed") naming what was woken and who asked.
//
// Page actions (POST): "wake" (field "target") answers {"ok", "result",
// "msg"}; "wakeDevices" lists the devices, "saveWakeDevice" ("name", "mac":
// a device of that name is replaced) and "deleteWakeDevice" ("name") answer
// {"ok", "msg" on a refusal, "devices"}.
//
// Threading: any request thread; nodrix.cfg guards itself.
class TWakeOnLanActions {
 public:
  static constexpr const char* kDevicesKey = "wake.devices";
  static constexpr size_t kMaxDevices = 100;
  static constexpr size_t kMaxNameLength = 64;

  explicit TWakeOnLanActions(TWakeOnLanActionsLinks links);

  void Register(TWebServer& server, TWebApplicationContext& application);
  // target: a peer's id or name, a device's name (names without letter
  // case), or a MAC address; origin names who asked in the event.
  TWakeOutcome Wake(const std::string& target, const std::string& origin);

  std::vector<TWakeDevice> Devices() const;
  // The resource id of the refusal ("wake.device.name", "wake.device.mac",
  // "wake.device.full"), empty when stored.
  std::string SaveDevice(const std::string& name, const std::string& mac);
  bool DeleteDevice(const std::string& name);

 private:
  void StoreDevices(const std::vector<TWakeDevice>& devices);
  TJSONObjectPtr DeviceList() const;
  void LogOutcome(const TWakeOutcome& outcome, const std::string& origin);

  TWakeOnLanActionsLinks m_Links;
};
