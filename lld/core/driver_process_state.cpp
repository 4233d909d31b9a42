/*
 * Keeps one mutex and one value set per process, made on first use; a DriverProcessLock holds the
 * mutex and reaches the values.
 */
#include "lld/core/driver_process_state.h"

namespace {

struct ProcessState {
    plat::Mutex mutex;
    DriverProcessValues values PLAT_GUARDED_BY(mutex);
};

ProcessState& State() {
    static ProcessState state;
    return state;
}

}  // namespace

DriverProcessLock::DriverProcessLock() : m_lock(State().mutex) {}

DriverProcessValues& DriverProcessLock::Values() {
    return State().values;
}
