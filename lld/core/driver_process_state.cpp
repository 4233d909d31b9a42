#include "lld/core/driver_process_state.h"

namespace {

std::mutex& ProcessMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

DriverProcessLock::DriverProcessLock() : m_lock(ProcessMutex()) {}

DriverProcessValues& DriverProcessLock::Values() {
    static DriverProcessValues values;
    return values;
}
