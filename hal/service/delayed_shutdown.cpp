/*
 * Implements the shutdown timer. One thread sleeps while the server holds objects and times each
 * idle spell. The object hooks flip the idle flag and bump a change counter under the mutex. The
 * destructor sets the stop flag and joins the thread.
 */
#include "hal/service/delayed_shutdown.h"

#include <chrono>
#include "platform/com/local_server.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"

DelayedShutdown::DelayedShutdown(plat::DWORD dwTimeOut)
    : m_dwTimeOut(dwTimeOut), m_hShutdown(plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr)) {}

// The stop flag is set under the lock and then notified, so a waiting timer wakes. The thread is
// joined before the members it uses are destroyed.
DelayedShutdown::~DelayedShutdown() {
    {
        plat::MutexLock lock(m_mutex);
        m_bStop = true;
    }
    m_changed.notifyAll();
    if (m_hThread) plat::WaitForSingleObject(m_hThread.get(), plat::INFINITE);
}

bool DelayedShutdown::Start() {
    if (!m_hShutdown || m_hThread) return false;
    m_hThread.reset(plat::CreateThread(nullptr, 0, &DelayedShutdown::TimerProc, this, 0, nullptr));
    if (!m_hThread) return false;
    plat::SetThreadDescription(m_hThread.get(), u"kdx-stop-timer");
    return true;
}

void DelayedShutdown::ObjectCreated() {
    plat::CoAddRefServerProcess();
    Changed(false);
}

void DelayedShutdown::ObjectReleased() {
    // Only the release that brings the server count to 0 starts an idle spell.
    if (plat::CoReleaseServerProcess() == 0) Changed(true);
}

void DelayedShutdown::Changed(bool idle) {
    {
        plat::MutexLock lock(m_mutex);
        m_bIdle = idle;
        ++m_nChanges;
    }
    m_changed.notifyAll();
}

plat::DWORD DelayedShutdown::TimerProc(void* self) {
    static_cast<DelayedShutdown*>(self)->Timer();
    return 0;
}

void DelayedShutdown::Timer() {
    plat::MutexLock lock(m_mutex);
    for (;;) {
        if (m_bStop) return;
        if (!m_bIdle) {
            m_changed.wait(lock);
            continue;
        }
        // The wait ends on stop, on any change, or when waitUntil reports the deadline. The event
        // is set only when the counter never moved for the whole time-out; any create, even one
        // followed by a release, starts the count over.
        const unsigned spell = m_nChanges;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_dwTimeOut);
        while (!m_bStop && m_nChanges == spell && m_changed.waitUntil(lock, deadline)) {
        }
        if (m_bStop) return;
        if (m_nChanges == spell) {
            plat::SetEvent(m_hShutdown.get());
            return;
        }
    }
}
