#pragma once

#include <optional>

#include "foundation/runtime/Mutex.h"
#include "platform/PlatformSocketOwner.h"

// Socket owners for tests: every connection belongs to the user the test set
// last (none: to nobody). A request is looked up when it arrives, so a test
// that sets the user before each request speaks as that user. Safe to use
// from any thread.
class TFakeSocketOwners : public ISocketOwners {
 public:
  explicit TFakeSocketOwners(std::optional<TLocalUser> user) : m_User(std::move(user)) {}

  void Set(std::optional<TLocalUser> user) {
    TMutexLock lock(m_Lock);
    m_User = std::move(user);
  }
  std::optional<TLocalUser> OwnerOf(const TSocketEndpoint& /*local*/,
                                    const TSocketEndpoint& /*remote*/) const override {
    TMutexLock lock(m_Lock);
    return m_User;
  }

 private:
  mutable TMutex m_Lock;
  std::optional<TLocalUser> m_User NODRIX_GUARDED_BY(m_Lock);
};
