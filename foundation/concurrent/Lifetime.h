#pragma once

#include <condition_variable>
#include <functional>
#include <memory>

#include "foundation/runtime/Mutex.h"

// Ties callbacks that run on other threads (tasks, actors, timers) to the
// life of the object whose code they run, their owner. A callback keeps a
// TLifetime::THandle instead of relying on the owner's pointer alone and runs
// the owner's code only inside a use (Enter). Revoke refuses new uses and
// waits for the uses in progress, so no callback ever runs against a
// destroyed owner; one that comes later finds the handle revoked and leaves.
//
// The rule for owners: the TLifetime is the owner's last member, so it is
// destroyed first, and its destructor revokes and waits before any other
// member goes (whatever a running callback uses is still there). The owner's
// destructor body runs before that: one that stops tasks or threads there
// needs no revocation of its own. An owner revokes earlier only when it must
// shut its callbacks out before doing something else (a public Shutdown).
//
// Threading: any thread may Enter; Revoke must not be called inside a use of
// the same lifetime (it would wait for itself). Uses are not re-entrant
// either: a callback enters once.
class TLifetime {
  struct TState;

 public:
  // One use: the owner stays alive while it is held. Empty when the owner
  // is revoked (or being revoked).
  class TUse {
   public:
    TUse() = default;
    ~TUse();
    TUse(TUse&& other) noexcept : m_State(std::move(other.m_State)) {}
    TUse& operator=(TUse&&) = delete;
    explicit operator bool() const { return m_State != nullptr; }

   private:
    friend class TLifetime;
    explicit TUse(std::shared_ptr<TState> state) : m_State(std::move(state)) {}
    std::shared_ptr<TState> m_State;
  };

  // What a callback keeps: it never keeps the owner alive by itself.
  class THandle {
   public:
    TUse Enter() const;

   private:
    friend class TLifetime;
    explicit THandle(std::shared_ptr<TState> state) : m_State(std::move(state)) {}
    std::shared_ptr<TState> m_State;
  };

  // beforeWaiting runs (outside the lock) when a revocation has to wait for
  // a use in progress, so the owner can say why its end is delayed; it may
  // use every member of the owner, as the lifetime goes first.
  explicit TLifetime(std::function<void()> beforeWaiting = nullptr);
  // Revokes, if the owner has not done so.
  ~TLifetime();
  TLifetime(const TLifetime&) = delete;
  TLifetime& operator=(const TLifetime&) = delete;

  THandle Handle() const { return THandle(m_State); }
  // Refuses new uses and waits for the uses in progress to end. Idempotent.
  void Revoke();

 private:
  struct TState {
    TMutex m_Lock;
    std::condition_variable m_Ended;  // a use ended
    int m_Uses NODRIX_GUARDED_BY(m_Lock) = 0;
    bool m_Revoked NODRIX_GUARDED_BY(m_Lock) = false;
  };

  const std::shared_ptr<TState> m_State;
  const std::function<void()> m_BeforeWaiting;
};
