/*
 * Routes futexSleep calls through one swappable function pointer, which holds the direct
 * futex_waitv system call at start and again whenever null is installed.
 */
#include "platform/kernel/futex_sleep.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>

namespace plat::detail {
namespace {

int systemFutexSleep(futex_waitv* waiters, unsigned count, const timespec* deadline) {
    // The deadline is absolute, on the monotonic clock named in the last argument.
    if (::syscall(SYS_futex_waitv, waiters, count, 0, deadline, CLOCK_MONOTONIC) < 0) return errno;
    return 0;
}

std::atomic<FutexSleep> g_sleep{systemFutexSleep};

}  // namespace

FutexSleep replaceFutexSleep(FutexSleep sleep) {
    return g_sleep.exchange(sleep ? sleep : systemFutexSleep);
}

int futexSleep(futex_waitv* waiters, unsigned count, const timespec* deadline) {
    return g_sleep.load(std::memory_order_relaxed)(waiters, count, deadline);
}

}  // namespace plat::detail
