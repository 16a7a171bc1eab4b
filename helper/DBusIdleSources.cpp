/*
 * Reads the user's idle time over D-Bus in two ways: GNOME's idle monitor on the session bus, and
 * logind's idle hint for this process's session on the system bus. Each query builds a fresh Qt
 * interface and bounds its calls by kCallTimeoutMs. Any failed step returns nullopt, so no answer
 * stays apart from an idle time of 0. The logind source keeps its session path once found.
 */
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <ctime>

#include "helper/DesktopIdleSources.h"
#include "helper/IdleSource.h"

namespace {

// A bus that does not answer must not hold up the user-interface thread.
constexpr int kCallTimeoutMs = 1000;

class TMutterIdleSource : public IIdleSource {
 public:
  std::string Name() const override { return "GNOME idle monitor"; }

  std::optional<uint32_t> IdleMillis() override {
    QDBusInterface monitor("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                           "org.gnome.Mutter.IdleMonitor", QDBusConnection::sessionBus());
    if (!monitor.isValid()) {
      return std::nullopt;
    }
    monitor.setTimeout(kCallTimeoutMs);
    const QDBusReply<qulonglong> reply = monitor.call("GetIdletime");
    if (!reply.isValid()) {
      return std::nullopt;
    }
    // Mutter replies with 64-bit milliseconds; ClampIdleMillis narrows them to the 32-bit result.
    return ClampIdleMillis(reply.value());
  }
};

class TLogindIdleSource : public IIdleSource {
 public:
  std::string Name() const override { return "logind idle hint"; }

  std::optional<uint32_t> IdleMillis() override {
    const QString session = SessionPath();
    if (session.isEmpty()) {
      return std::nullopt;
    }
    QDBusInterface properties("org.freedesktop.login1", session, "org.freedesktop.DBus.Properties",
                              QDBusConnection::systemBus());
    properties.setTimeout(kCallTimeoutMs);
    const QString sessionInterface = "org.freedesktop.login1.Session";
    // Both properties must come back; one failed call empties the whole answer.
    const QDBusReply<QVariant> hint = properties.call("Get", sessionInterface, "IdleHint");
    const QDBusReply<QVariant> since =
        properties.call("Get", sessionInterface, "IdleSinceHintMonotonic");
    if (!hint.isValid() || !since.isValid()) {
      return std::nullopt;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Same clock and unit as IdleSinceHintMonotonic. For example, tv_sec 100 and tv_nsec 5,000,000
    // give 100,005,000 microseconds.
    const uint64_t nowMicros =
        static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
    return IdleFromSinceHint(hint.value().toBool(), since.value().toULongLong(), nowMicros);
  }

 private:
  // The session of this process, else the one named by $XDG_SESSION_ID.
  QString SessionPath() {
    // A failed lookup leaves m_Session empty, so the next query looks again.
    if (!m_Session.isEmpty()) {
      return m_Session;
    }
    QDBusInterface manager("org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", QDBusConnection::systemBus());
    if (!manager.isValid()) {
      return {};
    }
    manager.setTimeout(kCallTimeoutMs);
    QDBusReply<QDBusObjectPath> path =
        manager.call("GetSessionByPID", static_cast<quint32>(QCoreApplication::applicationPid()));
    // XDG_SESSION_ID is tried only when the lookup by PID failed.
    if (!path.isValid() && qEnvironmentVariableIsSet("XDG_SESSION_ID")) {
      path = manager.call("GetSession", qEnvironmentVariable("XDG_SESSION_ID"));
    }
    if (path.isValid()) {
      m_Session = path.value().path();
    }
    return m_Session;
  }

  QString m_Session;
};

}  // namespace

std::unique_ptr<IIdleSource> CreateMutterIdleSource() {
  return std::make_unique<TMutterIdleSource>();
}

std::unique_ptr<IIdleSource> CreateLogindIdleSource() {
  return std::make_unique<TLogindIdleSource>();
}
