#pragma once
#include "platform/base/mutex.h"
#include "platform/base/types.h"

// The scan-session marker of the process: which client process runs a scan, shared by every scanner
// object. While it is active no scanner object connects. Its lock nests inside a scanner's own lock,
// never around it. Any thread.
class ScanSession final {
  public:
    static ScanSession& Instance();

    // Marks a scan of `owner` as running.
    void Start(plat::LONG owner);
    // Ends the marked scan when `processId` owns it and is not 0; only the flag is cleared.
    void ClearFor(plat::LONG processId);
    bool Active();
    plat::LONG Owner();

    // The lock itself, for the service module, which guards its scan flag with it.
    plat::Mutex& Lock() PLAT_RETURN_CAPABILITY(m_lock) { return m_lock; }

  private:
    plat::Mutex m_lock;
    plat::LONG m_lOwner PLAT_GUARDED_BY(m_lock) = 0;
    bool m_bActive PLAT_GUARDED_BY(m_lock) = false;
};
