#pragma once

// Which lock guards which member, and which functions need it held, in a form
// clang checks at compile time (-Wthread-safety, on in the clang build). The
// attributes follow clang's thread safety analysis; g++ ignores them, so the
// macros are empty there.
#if defined(__clang__)
#define NODRIX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define NODRIX_THREAD_ANNOTATION(x)
#endif

// A class that is a lock (TMutex), and an object that holds one for its scope.
#define NODRIX_CAPABILITY(name) NODRIX_THREAD_ANNOTATION(capability(name))
#define NODRIX_SCOPED_CAPABILITY NODRIX_THREAD_ANNOTATION(scoped_lockable)

// Members: the member, or what the pointer member points at, is read and
// written only with the lock held.
#define NODRIX_GUARDED_BY(lock) NODRIX_THREAD_ANNOTATION(guarded_by(lock))
#define NODRIX_PT_GUARDED_BY(lock) NODRIX_THREAD_ANNOTATION(pt_guarded_by(lock))

// Functions: called with the locks held, or not held.
#define NODRIX_REQUIRES(...) NODRIX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define NODRIX_EXCLUDES(...) NODRIX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// Functions that take or give back a lock (of the lock class itself when
// none is named), or take it only when they return the given value.
#define NODRIX_ACQUIRE(...) NODRIX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define NODRIX_RELEASE(...) NODRIX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define NODRIX_TRY_ACQUIRE(...) NODRIX_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

// A function that returns a reference to a lock.
#define NODRIX_RETURN_CAPABILITY(lock) NODRIX_THREAD_ANNOTATION(lock_returned(lock))

// Turns the analysis off for one function; always say why next to it.
#define NODRIX_NO_THREAD_SAFETY_ANALYSIS NODRIX_THREAD_ANNOTATION(no_thread_safety_analysis)
