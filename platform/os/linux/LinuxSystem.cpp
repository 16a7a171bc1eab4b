#include "platform/os/PlatformSystem.h"

#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

TKernelNames QueryKernelNames() {
  TKernelNames kernel;
  utsname names{};
  if (::uname(&names) == 0) {
    kernel.m_Release = names.release;
    kernel.m_Machine = names.machine;
  }
  return kernel;
}

std::chrono::milliseconds QueryTimeSinceBoot() {
  timespec now{};
  if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
    return std::chrono::milliseconds(0);
  }
  return std::chrono::seconds(now.tv_sec) + std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::nanoseconds(now.tv_nsec));
}

// The 48-byte brand string of CPUID leaves 80000002h..80000004h.
std::string QueryProcessorBrand() {
#if defined(__x86_64__) || defined(__i386__)
  // The return type differs between compilers (int or unsigned).
  if (static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr)) < 0x80000004u) {
    return "";
  }
  char brand[49] = {};
  for (unsigned leaf = 0; leaf < 3; ++leaf) {
    unsigned regs[4] = {};
    __get_cpuid(0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
    std::memcpy(brand + 16 * leaf, regs, sizeof(regs));
  }
  return brand;  // stops at the first NUL
#else
  return "";
#endif
}

long CurrentProcessId() {
  return static_cast<long>(::getpid());
}

// glibc keeps freed memory for later allocations: after a burst of large
// allocations it would stay with the process.
void ReleaseFreeMemory() {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}
