#pragma once

#include <memory>
#include <string>
#include <vector>

class TLogger;

// The four power operations. The numbers are the design's power kinds.
enum class TPowerKind { pkRestart = 0, pkPowerOff = 1, pkSleep = 2, pkHibernate = 3 };

// "restart", "poweroff", "sleep" or "hibernate".
const char* PowerKindName(TPowerKind kind);
// Sleep and hibernate return only after the machine resumed.
bool IsSleepKind(TPowerKind kind);

// "system": the real operations; "dry-run": only recorded, never executed.
enum class TPowerMode { pmSystem, pmDryRun };

// Carries out a power operation. Power off and restart return while the
// system goes down; sleep and hibernate return after the machine resumed.
// Failures are not reported to the caller (backends log them at debug level).
// Any thread may call it; calls do not share state.
class IPowerBackend {
 public:
  virtual ~IPowerBackend() = default;
  virtual void ExecutePowerAction(TPowerKind kind) = 0;
  // What the operations really do: the pages and the event log say so when
  // they are only recorded.
  virtual TPowerMode Mode() const = 0;
};

// "dry-run" or "system" (any case); false for anything else.
bool ParsePowerMode(const std::string& text, TPowerMode& mode);
const char* PowerModeName(TPowerMode mode);

// The backend of a mode: dry-run records into dataDir/"power-actions.log",
// system talks to the operating system. The logger must outlive the backend.
std::unique_ptr<IPowerBackend> CreatePowerBackend(TPowerMode mode, const std::string& dataDir,
                                                  TLogger& logger);

// A block lock a program holds on power operations through logind (as
// "systemd-inhibit --mode=block" takes one): a backup or a system update.
struct TInhibitorLock {
  std::string m_Who;
  std::string m_Why;

  bool operator==(const TInhibitorLock&) const = default;
};

// "Backup (Copying the disks), apt (Upgrading)".
std::string LockHoldersText(const std::vector<TInhibitorLock>& locks);

// The block locks held now on what an operation of a kind does: "shutdown"
// for power off and restart, "sleep" for sleep and hibernate. Any thread may
// ask; calls do not share state.
class IInhibitorLocks {
 public:
  virtual ~IInhibitorLocks() = default;
  // Empty when none is held, and when the locks cannot be read: an
  // operation never waits for a lock nobody can see.
  virtual std::vector<TInhibitorLock> BlockingLocks(TPowerKind kind) = 0;
};

// logind's locks on the system bus. The logger must outlive the object.
std::unique_ptr<IInhibitorLocks> CreateInhibitorLocks(TLogger& logger);
