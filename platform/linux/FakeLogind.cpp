/*
 * Runs a private dbus-daemon and a fake logind for the platform tests. TPrivateBus writes a
 * permissive bus configuration into a temporary folder, spawns dbus-daemon on it and waits for its
 * socket. TFakeLogind connects to that address, claims the login1 name, and serves the manager
 * object from a thread of its own. Handlers reach that thread through OnCall, record each call
 * under m_Lock and wake WaitForCalls. Loop sends the signals that handlers or EmitPrepareForSleep
 * queue, after each round of message processing. Setters take effect only for calls that arrive
 * after them.
 */
#include "platform/linux/FakeLogind.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "foundation/runtime/Mutex.h"
#include "platform/linux/ChildProcess.h"
#include "platform/linux/LogindBus.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// m_WithFlags selects a uint64 flags argument ("t") instead of a boolean ("b"). m_Sleeps makes a
// successful call queue the configured PrepareForSleep signals.
struct TPowerMethod {
  const char* m_Name;
  bool m_WithFlags;
  bool m_Sleeps;
};

constexpr TPowerMethod kPowerMethods[] = {
    {"PowerOff", false, false},         {"Reboot", false, false},
    {"Suspend", false, true},           {"Hibernate", false, true},
    {"PowerOffWithFlags", true, false}, {"RebootWithFlags", true, false},
    {"SuspendWithFlags", true, true},   {"HibernateWithFlags", true, true},
};

// Exact-name linear search. A null or unknown member yields nullptr, and the caller then answers
// UnknownMethod.
const TPowerMethod* FindPowerMethod(const char* member) {
  for (const TPowerMethod& method : kPowerMethods) {
    if (member && std::string(member) == method.m_Name) {
      return &method;
    }
  }
  return nullptr;
}

}  // namespace

TPrivateBus::TPrivateBus(const TTempDir& dir) : m_Socket(dir.File("bus")) {
  const std::string config = dir.File("bus.conf");
  // The policy allows every send, receive, name ownership and user, so the fake can claim the
  // login1 name and any test client can call it.
  WriteFileText(config,
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>custom</type><listen>unix:path=" +
                    m_Socket +
                    "</listen>"
                    "<auth>EXTERNAL</auth><policy context=\"default\">"
                    "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                    "<allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>\n");
  const std::string configArg = "--config-file=" + config;
  char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--nofork"),
                  const_cast<char*>(configArg.c_str()), nullptr};
  m_Pid = SpawnProcess("dbus-daemon", argv);
  // After a failed spawn m_Pid is reset to 0, so the destructor sends no signal and Running
  // reports false.
  if (m_Pid < 0) {
    m_Pid = 0;
    return;
  }
  // Polls every 10 ms, for up to 10 s, until the daemon has created its socket. On time-out the
  // constructor returns anyway, and Running tells the test.
  for (auto until = std::chrono::steady_clock::now() + 10s;
       !std::filesystem::exists(m_Socket) && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(10ms);
  }
}

TPrivateBus::~TPrivateBus() {
  if (m_Pid > 0) {
    kill(m_Pid, SIGTERM);
    WaitForProcess(m_Pid);
  }
}

bool TPrivateBus::Running() const {
  return m_Pid > 0 && std::filesystem::exists(m_Socket);
}

TFakeLogind::TFakeLogind(const std::string& address) {
  TBusPtr bus;
  // Each step runs only if the one before it succeeded. A later failure leaves m_Ready false, but
  // a bus that did open is still kept, served by the thread and closed by the destructor.
  m_Ready = !address.empty() && OpenBus(address, bus) >= 0 &&
            sd_bus_request_name(bus.get(), kLogin1Service, 0) >= 0 &&
            sd_bus_add_object(bus.get(), nullptr, kLogin1Path, &OnCall, this) >= 0;
  m_Bus = bus.release();
  if (m_Bus) {
    // Started last, once m_Bus is set; from here on only this thread uses the bus.
    m_Thread = std::thread([this] { Loop(); });
  }
}

TFakeLogind::~TFakeLogind() {
  // Loop sees m_Quit only between waits of up to 50 ms, so the join can take about that long.
  m_Quit = true;
  if (m_Thread.joinable()) {
    m_Thread.join();
  }
  // Runs only after the thread has stopped, so nothing else touches the bus while it is flushed
  // and closed.
  sd_bus_flush_close_unref(m_Bus);
  if (m_LockReadEnd >= 0) {
    close(m_LockReadEnd);
  }
}

bool TFakeLogind::LockHeld() const {
  pollfd fd{m_LockReadEnd, POLLIN, 0};
  // Zero-timeout poll. The read end reports an event (hang-up or data) once every write end is
  // closed, so no event means the lock is still held. Before any Inhibit call the result is false.
  return m_LockReadEnd >= 0 && poll(&fd, 1, 0) == 0;
}

void TFakeLogind::SetAcceptedFlags(uint64_t flags) {
  TMutexLock lock(m_Lock);
  m_AcceptedFlags = flags;
}

void TFakeLogind::SetWithFlagsMethods(bool present) {
  TMutexLock lock(m_Lock);
  m_WithFlagsMethods = present;
}

void TFakeLogind::SetSleepSignals(std::vector<bool> signals) {
  TMutexLock lock(m_Lock);
  m_SleepSignals = std::move(signals);
}

void TFakeLogind::SetPowerCallError(std::string name) {
  TMutexLock lock(m_Lock);
  m_PowerCallError = std::move(name);
}

void TFakeLogind::SetInhibitors(std::vector<TFakeInhibitor> inhibitors) {
  TMutexLock lock(m_Lock);
  m_Inhibitors = std::move(inhibitors);
}

void TFakeLogind::SetListInhibitorsError(std::string name) {
  TMutexLock lock(m_Lock);
  m_ListInhibitorsError = std::move(name);
}

void TFakeLogind::EmitPrepareForSleep(bool starting) {
  TMutexLock lock(m_Lock);
  m_PendingSignals.push_back(starting);
}

std::vector<TLogindCall> TFakeLogind::Calls() const {
  TMutexLock lock(m_Lock);
  return m_Calls;
}

bool TFakeLogind::WaitForCalls(std::size_t count, std::chrono::milliseconds limit) const {
  TUniqueLock lock(m_Lock);
  // Woken by HandleInhibit and HandlePowerCall. ListInhibitors calls are not recorded, so they
  // never count toward the total.
  return lock.WaitFor(m_CallsChanged, limit,
                      [&]() NODRIX_REQUIRES(m_Lock) { return m_Calls.size() >= count; });
}

// Inhibit and ListInhibitors are matched first. Any other manager method goes to HandlePowerCall,
// which answers UnknownMethod for names that are not in kPowerMethods. Returning 0 leaves calls on
// other interfaces unanswered by this handler.
int TFakeLogind::OnCall(sd_bus_message* m, void* self, sd_bus_error* /*error*/) {
  auto* logind = static_cast<TFakeLogind*>(self);
  if (sd_bus_message_is_method_call(m, kLogin1Manager, "Inhibit")) {
    return logind->HandleInhibit(m);
  }
  if (sd_bus_message_is_method_call(m, kLogin1Manager, "ListInhibitors")) {
    return logind->HandleListInhibitors(m);
  }
  if (sd_bus_message_is_method_call(m, kLogin1Manager, nullptr)) {
    return logind->HandlePowerCall(m, sd_bus_message_get_member(m));
  }
  return 0;
}

int TFakeLogind::HandleInhibit(sd_bus_message* m) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return -errno;
  }
  // The write end goes to the caller in the reply, and the local copy is closed right after, so
  // only the caller's copy keeps the lock held. The read end stays here for LockHeld.
  sd_bus_reply_method_return(m, "h", fds[1]);
  close(fds[1]);
  m_LockReadEnd = fds[0];
  // Loop emits PrepareForShutdown(true) on its next round, after this reply has been queued.
  m_AnnounceShutdown = true;
  TMutexLock lock(m_Lock);
  m_Calls.push_back({"Inhibit", 0, false, false});
  m_CallsChanged.notify_all();
  return 1;
}

int TFakeLogind::HandleListInhibitors(sd_bus_message* m) {
  TMutexLock lock(m_Lock);
  // A configured error name replaces the whole list.
  if (!m_ListInhibitorsError.empty()) {
    return sd_bus_reply_method_errorf(m, m_ListInhibitorsError.c_str(), "Refused by the test");
  }
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(m, &reply);
  if (r >= 0) {
    r = sd_bus_message_open_container(reply, 'a', "(ssssuu)");
  }
  // Each step runs only while r is non-negative, so the first failure skips the remaining steps.
  // The reply is still released, and the failure is returned.
  for (const TFakeInhibitor& inhibitor : m_Inhibitors) {
    if (r >= 0) {
      // The two trailing numbers fill the uid and pid fields with fixed values.
      r = sd_bus_message_append(reply, "(ssssuu)", inhibitor.m_What.c_str(),
                                inhibitor.m_Who.c_str(), inhibitor.m_Why.c_str(),
                                inhibitor.m_Mode.c_str(), 0u, 1u);
    }
  }
  if (r >= 0) {
    r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) {
    // The reply was built by hand, so it is sent explicitly. Returning 1 marks the call as
    // handled.
    r = sd_bus_send(nullptr, reply, nullptr);
  }
  sd_bus_message_unref(reply);
  return r < 0 ? r : 1;
}

int TFakeLogind::HandlePowerCall(sd_bus_message* m, const std::string& member) {
  const TPowerMethod* method = FindPowerMethod(member.c_str());
  if (!method) {
    return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_UNKNOWN_METHOD, "Unknown method %s",
                                      member.c_str());
  }
  // Recorded before any error check, so even calls that get an error answer count for
  // WaitForCalls. If reading the argument fails, m_Flags stays 0 and the interactive argument
  // stays false.
  TLogindCall call{member, 0, false, sd_bus_message_get_allow_interactive_authorization(m) > 0};
  int interactive = 0;
  const int r = method->m_WithFlags ? sd_bus_message_read(m, "t", &call.m_Flags)
                                    : sd_bus_message_read(m, "b", &interactive);
  call.m_InteractiveArgument = interactive != 0;

  TMutexLock lock(m_Lock);
  m_Calls.push_back(call);
  m_CallsChanged.notify_all();
  // The answers are checked in this order: bad arguments, the configured error, missing *WithFlags
  // methods, then flags that are not accepted.
  if (r < 0) {
    return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_INVALID_ARGS, "Bad arguments");
  }
  if (!m_PowerCallError.empty()) {
    return sd_bus_reply_method_errorf(m, m_PowerCallError.c_str(), "Refused by the test");
  }
  if (method->m_WithFlags && !m_WithFlagsMethods) {
    return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_UNKNOWN_METHOD, "Unknown method %s",
                                      member.c_str());
  }
  // E.g. with accepted flags 0x1, the flags 0x3 leave 0x3 & ~0x1 = 0x2, so the call gets
  // InvalidArgs.
  if (method->m_WithFlags && (call.m_Flags & ~m_AcceptedFlags) != 0) {
    return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_INVALID_ARGS, "Invalid flags parameter");
  }
  sd_bus_reply_method_return(m, "");
  // Queued only after a successful reply. The default queue is true and then false, and Loop emits
  // them in that order.
  if (method->m_Sleeps) {
    m_PendingSignals.insert(m_PendingSignals.end(), m_SleepSignals.begin(), m_SleepSignals.end());
  }
  return 1;
}

void TFakeLogind::Loop() {
  while (!m_Quit) {
    // Drains every pending message before any signal is emitted, so the replies queued by the
    // handlers come first.
    while (sd_bus_process(m_Bus, nullptr) > 0) {
    }
    if (m_AnnounceShutdown.exchange(false)) {
      sd_bus_emit_signal(m_Bus, kLogin1Path, kLogin1Manager, "PrepareForShutdown", "b", 1);
    }
    std::vector<bool> signals;
    {
      TMutexLock lock(m_Lock);
      signals.swap(m_PendingSignals);
    }
    for (const bool starting : signals) {
      sd_bus_emit_signal(m_Bus, kLogin1Path, kLogin1Manager, "PrepareForSleep", "b",
                         starting ? 1 : 0);
    }
    sd_bus_flush(m_Bus);
    // sd_bus_wait takes microseconds, so this waits for bus activity or 50 ms. The same 50 ms
    // bounds how late EmitPrepareForSleep and m_Quit are noticed.
    sd_bus_wait(m_Bus, 50'000);
  }
}
