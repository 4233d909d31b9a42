/*
 * Routes every sleep through one atomic function pointer that starts at plat::Sleep.
 * QZ4ReplaceSleep swaps the pointer, and passing null restores the default.
 */
#include "qz4hal/sleep_seam.h"

#include <atomic>
#include "platform/kernel/wait.h"

namespace {

void platformSleep(plat::DWORD milliseconds) {
    plat::Sleep(milliseconds);
}

std::atomic<QZ4SleepProc> g_sleep{platformSleep};

}  // namespace

void QZ4Sleep(plat::DWORD milliseconds) {
    g_sleep.load()(milliseconds);
}

QZ4SleepProc QZ4ReplaceSleep(QZ4SleepProc proc) {
    return g_sleep.exchange(proc ? proc : platformSleep);
}
