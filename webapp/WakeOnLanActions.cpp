/*
 * Offers dashboard actions that send wake-on-LAN packets and manage a list of named devices kept
 * in the configuration. Wake resolves a target as a sync peer, then a saved device, then a literal
 * MAC address, sends to each MAC found and logs the outcome to the event log and the logger. The
 * device actions share one answer lambda that always returns the current device list, plus a
 * localised message when a change was refused. SaveDevice and DeleteDevice read the list, change
 * it and write the whole list back with StoreDevices, which also saves the configuration file on
 * each change.
 */
#include "webapp/WakeOnLanActions.h"

#include <algorithm>

#include "config/Configuration.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/TextCase.h"
#include "peers/SyncManager.h"
#include "webserver/HttpRequest.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

namespace {

// Joins with ", ", so {"a", "b"} gives "a, b" and an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    text += (text.empty() ? "" : ", ") + item;
  }
  return text;
}

TJSONObjectPtr DevicesToJson(const std::vector<TWakeDevice>& devices) {
  TJSONObjectPtr list = TJSONObject::CreateArray();
  for (const TWakeDevice& device : devices) {
    TJSONObjectPtr item = TJSONObject::CreateObject();
    item->SetValueString("name", device.m_Name);
    item->SetValueString("mac", device.m_Mac);
    list->AddArrayItem(std::move(item));
  }
  return list;
}

}  // namespace

TWakeOnLanActions::TWakeOnLanActions(TWakeOnLanActionsLinks links) : m_Links(std::move(links)) {}

void TWakeOnLanActions::Register(TWebServer& server, TWebApplicationContext& application) {
  server.RegisterActionEvent(
      application, "wake", {THttpMethod::hmPOST}, [this](TWebServer&, TPageContext& context) {
        THttpRequest& request = context.GetRequest();
        // The origin recorded in the logs is "Dashboard " followed by the caller's IP address.
        const TWakeOutcome outcome =
            Wake(request.GetFormParameter("target"), "Dashboard " + request.GetRemoteIP());
        TJSONObjectPtr json = TJSONObject::CreateObject();
        // Only "sent" counts as success; the result also picks the message resource
        // "wake.<result>", formatted with the name and the error message.
        json->SetValueBoolean("ok", outcome.m_Result == "sent");
        json->SetValueString("result", outcome.m_Result);
        json->SetValueString("msg", m_Links.m_Resources.FormatString(
                                        "wake." + outcome.m_Result, request.GetLanguageId(),
                                        outcome.m_Name, outcome.m_Message));
        context.SetJSONResponse(json);
      });
  // Shared by the three device actions: an empty refusal means ok, otherwise it is a resource id
  // for the message; the device list is included either way.
  const auto answer = [this](TPageContext& context, const std::string& refusal) {
    TJSONObjectPtr json = TJSONObject::CreateObject();
    json->SetValueBoolean("ok", refusal.empty());
    if (!refusal.empty()) {
      json->SetValueString(
          "msg", m_Links.m_Resources.GetString(refusal, context.GetRequest().GetLanguageId()));
    }
    json->SetValue("devices", DeviceList());
    context.SetJSONResponse(json);
  };
  server.RegisterActionEvent(application, "wakeDevices", {THttpMethod::hmPOST},
                             [answer](TWebServer&, TPageContext& context) { answer(context, ""); });
  server.RegisterActionEvent(application, "saveWakeDevice", {THttpMethod::hmPOST},
                             [this, answer](TWebServer&, TPageContext& context) {
                               THttpRequest& request = context.GetRequest();
                               answer(context, SaveDevice(request.GetFormParameter("name"),
                                                          request.GetFormParameter("mac")));
                             });
  server.RegisterActionEvent(application, "deleteWakeDevice", {THttpMethod::hmPOST},
                             [this, answer](TWebServer&, TPageContext& context) {
                               // Deleting a name that is not in the list is refused with
                               // "wake.device.gone".
                               answer(context,
                                      DeleteDevice(context.GetRequest().GetFormParameter("name"))
                                          ? ""
                                          : "wake.device.gone");
                             });
}

TWakeOutcome TWakeOnLanActions::Wake(const std::string& target, const std::string& origin) {
  TWakeOutcome outcome;
  std::string lastAddress;
  const TSyncPeerMap peers = m_Links.m_Sync.GetSyncPeers();
  // A peer matches by its id exactly or by host name without regard to case; it wins over a saved
  // device with the same name.
  const auto peer = std::find_if(peers.begin(), peers.end(), [&target](const auto& entry) {
    return entry.first == target || SameText(entry.second.m_Host, target);
  });
  const std::vector<TWakeDevice> devices = Devices();
  const auto device = std::find_if(devices.begin(), devices.end(), [&target](const auto& item) {
    return SameText(item.m_Name, target);
  });
  // Only a peer provides an IP address for the send; for devices and literal MACs lastAddress
  // stays empty.
  if (peer != peers.end()) {
    outcome.m_Name = peer->second.m_Host;
    outcome.m_Macs = peer->second.m_MacAddresses;
    lastAddress = peer->second.m_Ip;
  } else if (device != devices.end()) {
    outcome.m_Name = device->m_Name;
    outcome.m_Macs = {device->m_Mac};
  } else if (const std::optional<TMacAddress> mac = ParseMacAddress(target)) {
    outcome.m_Name = MacAddressText(*mac);
    outcome.m_Macs = {outcome.m_Name};
  } else {
    // Unknown targets and peers without MACs return before any send and are not logged.
    outcome.m_Result = "unknown-target";
    outcome.m_Name = target;
    return outcome;
  }
  if (outcome.m_Macs.empty()) {
    outcome.m_Result = "no-mac";
    return outcome;
  }
  for (const std::string& text : outcome.m_Macs) {
    try {
      // A failing MAC does not stop the others; only the last exception's text is kept in
      // m_Message.
      for (const std::string& sent :
           SendWakeOnLan(*ParseMacAddress(text), lastAddress, m_Links.m_Network)) {
        // Addresses are added only once, so two MACs sent to the same address list it once.
        if (std::find(outcome.m_SentTo.begin(), outcome.m_SentTo.end(), sent) ==
            outcome.m_SentTo.end()) {
          outcome.m_SentTo.push_back(sent);
        }
      }
    } catch (const std::exception& e) {
      outcome.m_Message = e.what();
    }
  }
  // One delivered MAC is enough for "sent", even when other MACs threw.
  outcome.m_Result = outcome.m_SentTo.empty() ? "failed" : "sent";
  LogOutcome(outcome, origin);
  return outcome;
}

void TWakeOnLanActions::LogOutcome(const TWakeOutcome& outcome, const std::string& origin) {
  const bool sent = outcome.m_Result == "sent";
  TEventLogEntryPtr entry =
      m_Links.m_EventLog.New(sent ? "log-event.wake" : "log-event.wake.failed", TLogCategory::lcApp,
                             sent ? TLogSeverityLevel::slNormal : TLogSeverityLevel::slWarning);
  entry->AddParam(outcome.m_Name);
  entry->AddParam(Joined(outcome.m_Macs));
  // A success logs where the packets went; a failure logs the error text instead.
  entry->AddParam(sent ? Joined(outcome.m_SentTo) : outcome.m_Message);
  entry->AddParam(origin);
  m_Links.m_EventLog.Log(std::move(entry));
  m_Links.m_Logger.info(
      origin + ": wake-on-LAN for " + outcome.m_Name + " (" + Joined(outcome.m_Macs) + ") " +
      (sent ? "sent to " + Joined(outcome.m_SentTo) : "not sent: " + outcome.m_Message));
}

std::vector<TWakeDevice> TWakeOnLanActions::Devices() const {
  std::vector<TWakeDevice> devices;
  const TJSONObjectPtr stored = m_Links.m_Config.GetValueJSON(kDevicesKey);
  // A missing or non-array value yields an empty list rather than an error.
  for (int i = 0; stored && stored->IsArray() && i < stored->Count(); ++i) {
    const TJSONObject& item = stored->GetArrayItem(i);
    if (!item.IsObject()) {
      continue;
    }
    const TJSONObject* name = item.GetValue("name");
    const TJSONObject* mac = item.GetValue("mac");
    const std::optional<TMacAddress> parsed =
        mac != nullptr && mac->IsString() ? ParseMacAddress(mac->AsString()) : std::nullopt;
    // Entries without a non-empty string name or with an unparseable MAC are skipped; kept MACs
    // are rewritten in normalised form.
    if (name != nullptr && name->IsString() && !name->AsString().empty() && parsed) {
      devices.push_back({name->AsString(), MacAddressText(*parsed)});
    }
  }
  return devices;
}

std::string TWakeOnLanActions::SaveDevice(const std::string& name, const std::string& mac) {
  const std::string trimmed(Trim(name));
  // Names are judged after trimming, so a name of only spaces is refused with "wake.device.name".
  if (trimmed.empty() || trimmed.size() > kMaxNameLength) {
    return "wake.device.name";
  }
  const std::optional<TMacAddress> parsed = ParseMacAddress(std::string(Trim(mac)));
  if (!parsed) {
    return "wake.device.mac";
  }
  std::vector<TWakeDevice> devices = Devices();
  const auto same = std::find_if(devices.begin(), devices.end(), [&trimmed](const auto& item) {
    return SameText(item.m_Name, trimmed);
  });
  // A name matching without regard to case replaces the old entry in place and takes the new
  // spelling; the size limit applies only to new names.
  if (same != devices.end()) {
    *same = {trimmed, MacAddressText(*parsed)};
  } else if (devices.size() >= kMaxDevices) {
    return "wake.device.full";
  } else {
    devices.push_back({trimmed, MacAddressText(*parsed)});
  }
  StoreDevices(devices);
  return "";
}

bool TWakeOnLanActions::DeleteDevice(const std::string& name) {
  std::vector<TWakeDevice> devices = Devices();
  // Every entry matching the name without regard to case is removed, not just the first.
  const auto removed = std::remove_if(devices.begin(), devices.end(), [&name](const auto& item) {
    return SameText(item.m_Name, name);
  });
  if (removed == devices.end()) {
    return false;
  }
  devices.erase(removed, devices.end());
  StoreDevices(devices);
  return true;
}

void TWakeOnLanActions::StoreDevices(const std::vector<TWakeDevice>& devices) {
  m_Links.m_Config.SetValueJSON(kDevicesKey, DevicesToJson(devices));
  // The file is written on every change, so a device change survives a restart.
  m_Links.m_Config.SaveToFile(m_Links.m_ConfigPath);
}

TJSONObjectPtr TWakeOnLanActions::DeviceList() const {
  return DevicesToJson(Devices());
}
