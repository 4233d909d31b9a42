#pragma once
#include "platform/base/mutex.h"
#include "platform/base/types.h"
#include "platform/kernel/handle.h"

// The end of a local server that no client needs any more: once the process's server count (COM-lite's
// CoAddRefServerProcess and CoReleaseServerProcess, one reason per live object) has stayed at 0 for the
// time-out, its event is signalled. It starts counting from its start, so a server that no client reaches
// ends too. Any thread, unless a member says otherwise.
class DelayedShutdown final {
  public:
    explicit DelayedShutdown(plat::DWORD dwTimeOut);
    // Stops its timer and waits for it; the event is closed with it.
    ~DelayedShutdown();
    DelayedShutdown(const DelayedShutdown&) = delete;
    DelayedShutdown& operator=(const DelayedShutdown&) = delete;

    // Starts the timer; false when no thread could be made or there is no event. Once.
    bool Start();
    // From the server's object hooks: one reason more, one less.
    void ObjectCreated();
    void ObjectReleased();
    // Signalled once the server may end (manual reset). Null when it could not be made.
    plat::HANDLE Event() const { return m_hShutdown.get(); }
    plat::DWORD TimeOut() const { return m_dwTimeOut; }

  private:
    static plat::DWORD TimerProc(void* self);
    void Timer();
    void Changed(bool idle);

    const plat::DWORD m_dwTimeOut;
    plat::UniqueHandle m_hShutdown;
    plat::UniqueHandle m_hThread;
    plat::Mutex m_mutex;
    plat::CondVar m_changed;
    bool m_bIdle PLAT_GUARDED_BY(m_mutex) = true;
    bool m_bStop PLAT_GUARDED_BY(m_mutex) = false;
    // Counts the changes, so the timer tells a new idle spell from the one it waits out.
    unsigned m_nChanges PLAT_GUARDED_BY(m_mutex) = 0;
};
