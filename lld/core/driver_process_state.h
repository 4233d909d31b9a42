#pragma once
#include <vector>
#include "platform/base/mutex.h"
#include "support/suite_types.h"

// What every driver object of the process shares besides the device data: how many objects are open and
// the scanner's LCD strings, read at the first exclusive open and kept until the last close. The HAL
// calls the driver from more than one thread, so all of it is reached only through a DriverProcessLock,
// which also orders the start and stop decisions of the button thread. It lives for the whole process.
struct DriverProcessValues {
    DWORD openCount = 0;
    bool lcdStringsCached = false;
    std::vector<BYTE> lcdStrings;  // count x 260 + 7 bytes, as the device sent them (host order)
    DWORD lcdStringValue = 0;      // the information header's second DWORD
};

// Holds the process-wide mutex for its lifetime. Never held across a wait on the button thread.
class DriverProcessLock final {
  public:
    DriverProcessLock();
    DriverProcessLock(const DriverProcessLock&) = delete;
    DriverProcessLock& operator=(const DriverProcessLock&) = delete;

    DriverProcessValues* operator->() { return &Values(); }
    DriverProcessValues& operator*() { return Values(); }

  private:
    // Reached only through a held lock; the analysis does not follow a lock an object holds into calls of
    // its members, so this is not checked.
    static DriverProcessValues& Values() PLAT_NO_THREAD_SAFETY_ANALYSIS;
    plat::MutexLock m_lock;
};
