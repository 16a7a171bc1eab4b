/*
 * Serves the D-Bus calls the idle sources make, on one sd-bus connection driven by its own thread.
 * These are Mutter's GetIdletime, logind's two session lookups, and the session's IdleHint and
 * IdleSinceHintMonotonic. The values sit in atomics, so the test thread can set them while the bus
 * thread reads them.
 */
#include "helper/FakeIdleBus.h"

#include <cstring>

#include "platform/linux/LogindBus.h"

namespace {

constexpr char kMutterPath[] = "/org/gnome/Mutter/IdleMonitor/Core";

bool Is(const char* text, const char* expected) {
  return text != nullptr && std::strcmp(text, expected) == 0;
}

}  // namespace

TFakeIdleBus::TFakeIdleBus(const std::string& address) {
  TBusPtr bus;
  // Steps run in order and stop at the first failure. Then m_Bus stays null, Ready is false and no
  // thread starts.
  const bool ready = OpenBus(address, bus) >= 0 &&
                     sd_bus_request_name(bus.get(), "org.gnome.Mutter.IdleMonitor", 0) >= 0 &&
                     sd_bus_request_name(bus.get(), "org.freedesktop.login1", 0) >= 0 &&
                     sd_bus_add_object(bus.get(), nullptr, kMutterPath, &OnCall, this) >= 0 &&
                     sd_bus_add_object(bus.get(), nullptr, kLogin1Path, &OnCall, this) >= 0 &&
                     sd_bus_add_object(bus.get(), nullptr, kSessionPath, &OnCall, this) >= 0;
  if (ready) {
    m_Bus = bus.release();
    // The thread starts only once m_Bus is set, since Loop uses it at once.
    m_Thread = std::thread([this] { Loop(); });
  }
}

TFakeIdleBus::~TFakeIdleBus() {
  // Loop sees m_Quit within one 50 ms wait. The bus is closed only after the join, when no thread
  // is using it.
  m_Quit = true;
  if (m_Thread.joinable()) {
    m_Thread.join();
  }
  sd_bus_flush_close_unref(m_Bus);
}

int TFakeIdleBus::OnCall(sd_bus_message* m, void* self, sd_bus_error*) {
  return static_cast<TFakeIdleBus*>(self)->Answer(m);
}

int TFakeIdleBus::Answer(sd_bus_message* m) {
  const char* member = sd_bus_message_get_member(m);
  // The object path is not checked: any of the three objects answers any call handled here.
  if (sd_bus_message_is_method_call(m, "org.gnome.Mutter.IdleMonitor", "GetIdletime")) {
    return sd_bus_reply_method_return(m, "t", m_MutterIdle.load());
  }
  if (sd_bus_message_is_method_call(m, "org.freedesktop.login1.Manager", nullptr) &&
      (Is(member, "GetSessionByPID") || Is(member, "GetSession"))) {
    // Every lookup, by PID or by id, names the same session.
    return sd_bus_reply_method_return(m, "o", kSessionPath);
  }
  if (sd_bus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "Get")) {
    const char* interface = nullptr;
    const char* property = nullptr;
    if (sd_bus_message_read(m, "ss", &interface, &property) >= 0 &&
        Is(interface, "org.freedesktop.login1.Session")) {
      if (Is(property, "IdleHint")) {
        return sd_bus_reply_method_return(m, "v", "b", m_Hint.load() ? 1 : 0);
      }
      if (Is(property, "IdleSinceHintMonotonic")) {
        return sd_bus_reply_method_return(m, "v", "t", m_Since.load());
      }
    }
  }
  return 0;  // the bus answers UnknownMethod
}

// Handles every queued message, sends the replies, then waits up to 50,000 microseconds for more
// before looking at m_Quit again.
void TFakeIdleBus::Loop() {
  while (!m_Quit) {
    while (sd_bus_process(m_Bus, nullptr) > 0) {
    }
    sd_bus_flush(m_Bus);
    sd_bus_wait(m_Bus, 50'000);
  }
}
