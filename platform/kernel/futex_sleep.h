#pragma once
#include <linux/futex.h>
#include <ctime>
#include "platform/base/export.h"

// The one system call every blocked wait of the process sleeps in. It can be replaced, so that a test can
// make it fail the way a kernel without it or a seccomp filter does; the suite never replaces it.
namespace plat::detail {

// Sleeps until a word of `waiters` no longer holds its expected value or is woken, or until the absolute
// CLOCK_MONOTONIC `deadline` (null: none): 0 when woken, else the errno of the failure (ETIMEDOUT, EAGAIN
// for a word that had moved already, EINTR, or a refusal such as ENOSYS or EPERM).
using FutexSleep = int (*)(futex_waitv* waiters, unsigned count, const timespec* deadline);

// Makes the waits sleep in `sleep` (null: the system call) and returns the one it replaces. Any thread; a
// wait already asleep finishes its sleep in the one it began with, and every thread that waits from then
// on calls `sleep`, so it must be safe to call from any of them.
PLAT_API FutexSleep replaceFutexSleep(FutexSleep sleep);

// Sleeps in the current one. Any thread.
int futexSleep(futex_waitv* waiters, unsigned count, const timespec* deadline);

}  // namespace plat::detail
