#pragma once

#include <chrono>
#include <string>

// Facts about the running system and process for the diagnostics page.

// The kernel's release ("6.1.0-18-amd64") and the machine ("x86_64"); empty
// when unknown.
struct TKernelNames {
  std::string m_Release;
  std::string m_Machine;
};
TKernelNames QueryKernelNames();

// The time since the machine booted, suspended time included; zero when unknown.
std::chrono::milliseconds QueryTimeSinceBoot();

// The processor's own brand string, where the processor tells it; else empty.
std::string QueryProcessorBrand();

// This process's id.
long CurrentProcessId();

// Gives memory the allocator keeps free back to the system, where it can.
void ReleaseFreeMemory();
