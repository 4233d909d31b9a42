/*
 * Holds the process's USB device match behind a mutex; it is set and cleared by the process and
 * read by listings and the device-event sources, and processDeviceMatch is empty while none is
 * set.
 */
#include "platform/devices/process_device_match.h"

#include "platform/base/mutex.h"

namespace plat {
namespace {

struct Slot {
    Mutex mutex;
    std::optional<UsbDeviceMatch> match PLAT_GUARDED_BY(mutex);
};

Slot& slot() {
    static Slot* s = new Slot;  // never destroyed: listings may run during exit
    return *s;
}

}  // namespace

void setProcessDeviceMatch(const UsbDeviceMatch& match) {
    Slot& s = slot();
    MutexLock lock(s.mutex);
    s.match = match;
}

void clearProcessDeviceMatch() {
    Slot& s = slot();
    MutexLock lock(s.mutex);
    s.match.reset();
}

// Returns a copy, so callers use it after the lock is released.
std::optional<UsbDeviceMatch> processDeviceMatch() {
    Slot& s = slot();
    MutexLock lock(s.mutex);
    return s.match;
}

}  // namespace plat
