// The start and stop of the service scanner's thread. Both run on the service thread and wait pumping
// its messages, so the apartment keeps serving its clients meanwhile. Nothing ends a thread from outside:
// one that does not answer in time is told to stop and left running with the connection, the driver and
// the events it uses, and the scanner goes without a driver from then on.
#include <array>
#include "hal/scanner/zrn_hal_scanner_base.h"
#include "platform/base/last_error.h"
#include "platform/files/module.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
#include "support/message_pump.h"

void CZRNHALScannerBase::StartThread() {
    m_hStopEvent = plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, nullptr);
    m_hReadyEvent = plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, nullptr);
    if (!m_hStopEvent || !m_hReadyEvent || !OpenScanner()) {
        CloseThreadEvents();
        return;
    }
    plat::ResetEvent(m_hStopEvent);
    plat::ResetEvent(m_hReadyEvent);
    m_bThreadRunning = 1;
    m_hThread = plat::CreateThread(nullptr, 0, &ScannerThreadProc, this, 0, nullptr);
    if (!m_hThread) {
        LogError(u"Failed to create the scanner thread, GetLastError=%d", plat::GetLastError());
        UnloadDriverAfterFailedStart();
        return;
    }
    plat::SetThreadDescription(m_hThread, u"kdx-scanner");
    // The thread's end wakes the wait too, so a thread that gives up early is not waited for in vain.
    const std::array<plat::HANDLE, 2> ready{m_hReadyEvent, m_hThread};
    const plat::DWORD wait = WaitAnyWithMessagePump(ready, m_dwThreadStartStopTimeout);
    if (wait == plat::WAIT_OBJECT_0 && m_bThreadRunning == 1) return;
    bool ended = plat::WaitForSingleObject(m_hThread, 0) == plat::WAIT_OBJECT_0;
    // Ready without running: the thread is on its way out.
    if (!ended && wait == plat::WAIT_OBJECT_0)
        ended = WaitWithMessagePump(m_hThread, m_dwThreadStartStopTimeout) == plat::WAIT_OBJECT_0;
    if (!ended) {
        AbandonThread();
        return;
    }
    LogError(u"The scanner thread ended before it was ready");
    plat::CloseHandle(m_hThread);
    m_hThread = nullptr;
    UnloadDriverAfterFailedStart();
}

void CZRNHALScannerBase::StopThread() {
    plat::SetEvent(m_hStopEvent);
    if (WaitWithMessagePump(m_hThread, m_dwThreadStartStopTimeout) != plat::WAIT_OBJECT_0) {
        AbandonThread();
        return;
    }
    plat::CloseHandle(m_hThread);
    m_hThread = nullptr;
    CloseThreadEvents();
    CloseScanner();
}

void CZRNHALScannerBase::CloseThreadEvents() {
    for (plat::HANDLE* event : {&m_hStopEvent, &m_hReadyEvent}) {
        if (*event) plat::CloseHandle(*event);
        *event = nullptr;
    }
}

void CZRNHALScannerBase::AbandonThread() {
    // The handle stays open: the owner's StopScannerThread then still sees the thread and keeps this
    // object while it runs.
    plat::SetEvent(m_hStopEvent);
    m_bThreadAbandoned = 1;
    LogError(u"The scanner thread did not answer in %d ms; it is left running", m_dwThreadStartStopTimeout);
    LogError(u"The service scanner has no driver until the service restarts");
}

void CZRNHALScannerBase::UnloadDriverAfterFailedStart() {
    CloseScanner();
    m_pfnControl = nullptr;
    m_pfnRead = nullptr;
    if (m_hLLD) plat::FreeLibrary(m_hLLD);
    m_hLLD = nullptr;
    LogError(u"The service scanner has no driver until the service restarts");
    CloseThreadEvents();
}
