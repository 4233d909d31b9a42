/*
 * Keeps the scan owner and active flag shared by the process behind one mutex; each method takes
 * that lock for its single read or write.
 */
#include "hal/scanner/scan_session.h"

ScanSession& ScanSession::Instance() {
    static ScanSession session;
    return session;
}

void ScanSession::Start(plat::LONG owner) {
    plat::MutexLock lock(m_lock);
    m_lOwner = owner;
    m_bActive = true;
}

void ScanSession::ClearFor(plat::LONG processId) {
    plat::MutexLock lock(m_lock);
    // A zero id never ends a scan, and the owner stays recorded after clearing.
    if (m_lOwner == processId && m_lOwner != 0) m_bActive = false;
}

bool ScanSession::Active() {
    plat::MutexLock lock(m_lock);
    return m_bActive;
}

plat::LONG ScanSession::Owner() {
    plat::MutexLock lock(m_lock);
    return m_lOwner;
}
