#pragma once

#include <string>
#include <vector>

#include "platform/PlatformPower.h"

class TLogger;

// The block locks of logind (ListInhibitors on org.freedesktop.login1.Manager):
// those whose mode is "block" and whose colon-separated "what" names the
// operation's kind. Delay locks only delay an operation a few seconds, so
// they are not counted. A connection per call; a failure is logged at debug
// level and reads as no lock.
class TLogindInhibitorLocks : public IInhibitorLocks {
 public:
  // busAddress: the D-Bus address of the bus where logind is, empty for the
  // system bus. The logger must outlive the object.
  TLogindInhibitorLocks(std::string busAddress, TLogger& logger);

  std::vector<TInhibitorLock> BlockingLocks(TPowerKind kind) override;

 private:
  const std::string m_BusAddress;
  TLogger& m_Logger;
};
