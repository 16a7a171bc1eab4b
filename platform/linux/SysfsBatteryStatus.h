#pragma once

#include <string>

#include "platform/PlatformProbes.h"

// The charge of the system's batteries from /sys/class/power_supply: every
// supply of type "Battery" that is present and powers the system (not one
// with scope "Device", such as a wireless mouse) counts with its "capacity";
// several count with their mean, rounded. kNoBattery when there is none.
class TSysfsBatteryStatus : public IBatteryStatus {
 public:
  // supplyRoot: the power_supply class folder; tests pass a fake tree.
  explicit TSysfsBatteryStatus(std::string supplyRoot = "/sys/class/power_supply")
      : m_SupplyRoot(std::move(supplyRoot)) {}

  int GetBatteryLevel() override;

 private:
  const std::string m_SupplyRoot;
};
