#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Ties callbacks that run on other threads (tasks, actors, timers) to the
// life of the object whose code they run, their owner. The owner keeps a
// TLifetime and revokes it first thing in its destructor; a callback keeps a
// TLifetime::THandle instead of relying on the owner's pointer alone and runs
// the owner's code only inside a use (Enter). Revoke refuses new uses and
// waits for the uses in progress, so no callback ever runs against a
// destroyed owner; one that comes later finds the handle revoked and leaves.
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

  TLifetime();
  // Revokes, if the owner has not done so.
  ~TLifetime();
  TLifetime(const TLifetime&) = delete;
  TLifetime& operator=(const TLifetime&) = delete;

  THandle Handle() const { return THandle(m_State); }
  // Refuses new uses and waits for the uses in progress to end. When it has
  // to wait, beforeWaiting runs first (outside the lock), so the owner can
  // say why its end is delayed.
  void Revoke(const std::function<void()>& beforeWaiting = nullptr);

 private:
  struct TState {
    std::mutex m_Lock;
    std::condition_variable m_Ended;  // a use ended
    int m_Uses = 0;                   // guarded by m_Lock
    bool m_Revoked = false;           // guarded by m_Lock
  };

  const std::shared_ptr<TState> m_State;
};
