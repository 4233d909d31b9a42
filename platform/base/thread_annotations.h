#pragma once

// Lock annotations for clang's thread-safety analysis (-Wthread-safety). The lint build compiles every
// target with clang and turns a member used without its lock into an error; other compilers see nothing.
// Attributes cannot be spelled by a function, so these stay macros.
#if defined(__clang__)
#define PLAT_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define PLAT_THREAD_ANNOTATION(x)
#endif

// A type that is a lock ("mutex") or a scope that holds one.
#define PLAT_CAPABILITY(x) PLAT_THREAD_ANNOTATION(capability(x))
#define PLAT_SCOPED_CAPABILITY PLAT_THREAD_ANNOTATION(scoped_lockable)

// A member read or written only with the lock held; PT_ for what a pointer member points at.
#define PLAT_GUARDED_BY(x) PLAT_THREAD_ANNOTATION(guarded_by(x))
#define PLAT_PT_GUARDED_BY(x) PLAT_THREAD_ANNOTATION(pt_guarded_by(x))

// A function called with the lock held, or that must not be called with it.
#define PLAT_REQUIRES(...) PLAT_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define PLAT_EXCLUDES(...) PLAT_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// A function that takes or gives back the lock.
#define PLAT_ACQUIRE(...) PLAT_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define PLAT_RELEASE(...) PLAT_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define PLAT_TRY_ACQUIRE(...) PLAT_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define PLAT_RETURN_CAPABILITY(x) PLAT_THREAD_ANNOTATION(lock_returned(x))

// For the few functions whose locking the analysis cannot follow (a condition variable's wait, a lock
// handed between scopes); each use says why in a comment.
#define PLAT_NO_THREAD_SAFETY_ANALYSIS PLAT_THREAD_ANNOTATION(no_thread_safety_analysis)
