#pragma once

#include <mutex>
#include <optional>

#include "platform/PlatformSocketOwner.h"

// Socket owners for tests: every connection belongs to the user the test set
// last (none: to nobody). A request is looked up when it arrives, so a test
// that sets the user before each request speaks as that user. Safe to use
// from any thread.
class TFakeSocketOwners : public ISocketOwners {
 public:
  explicit TFakeSocketOwners(std::optional<TLocalUser> user) : m_User(std::move(user)) {}

  void Set(std::optional<TLocalUser> user) {
    std::lock_guard lock(m_Lock);
    m_User = std::move(user);
  }
  std::optional<TLocalUser> OwnerOf(const TSocketEndpoint& /*local*/,
                                    const TSocketEndpoint& /*remote*/) const override {
    std::lock_guard lock(m_Lock);
    return m_User;
  }

 private:
  mutable std::mutex m_Lock;
  std::optional<TLocalUser> m_User;  // guarded by m_Lock
};
