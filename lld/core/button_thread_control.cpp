#include "lld/core/button_thread_control.h"

#include "lld/contract/result_codes.h"
#include "lld/core/buttons_thread.h"
#include "platform/base/last_error.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
#include "support/message_pump.h"

namespace {

// How long a control that is destroyed waits for its thread.
constexpr DWORD kDestroyWaitMs = 1000;

// A second handle to the object behind `handle`, with the same access, so the thread's hold on the token
// does not depend on the caller keeping its handle open.
plat::UniqueHandle CopyHandle(HANDLE handle) {
    DWORD access = 0;
    plat::detail::ObjectPtr object = plat::detail::lookupHandle(handle, &access);
    if (!object) return plat::UniqueHandle();
    return plat::UniqueHandle(plat::detail::insertHandle(std::move(object), access));
}

plat::UniqueHandle MakeAutoResetEvent() {
    return plat::UniqueHandle(plat::CreateEventW(nullptr, FALSE, FALSE, nullptr));
}

}  // namespace

ButtonThreadControl::ButtonThreadControl(std::shared_ptr<ButtonTable> table) : m_pTable(std::move(table)) {}

ButtonThreadControl::~ButtonThreadControl() {
    std::shared_ptr<ThreadRecord> started;
    {
        plat::MutexLock guard(m_lock);
        started = std::move(m_pStarted);
    }
    if (!started) return;
    plat::SetEvent(started->thread->EndEvent());
    Join(*started, kDestroyWaitMs);
}

ButtonThreadControl::Start ButtonThreadControl::StartThread(LoggingMixin& logging,
                                                            const std::u16string& devicePath, HANDLE hToken,
                                                            DWORD dwWaitMs) {
    std::shared_ptr<ThreadRecord> started;
    {
        plat::MutexLock guard(m_lock);
        if (m_pStarted) {
            if (!m_pStarted->thread->Finished()) return Start::AlreadyRuns;
            // It ended on a device failure and gave the token back.
            m_pStarted.reset();
        }
        if (plat::WaitForSingleObject(hToken, 0) != plat::WAIT_OBJECT_0) return Start::TokenHeld;
        m_dwThreadError = 0;
        plat::UniqueHandle endEvent = MakeAutoResetEvent();
        if (!endEvent) {
            logging.LogError(u"OpenScanner failed to create m_hThreadEndEvent");
            return Fail(ZRNLLD_ERR_LLD_FAILURE, hToken);
        }
        plat::UniqueHandle startEvent = MakeAutoResetEvent();
        if (!startEvent) {
            logging.LogError(u"OpenScanner failed to create m_hThreadStartEvent");
            return Fail(ZRNLLD_ERR_LLD_FAILURE, hToken);
        }
        plat::UniqueHandle token = CopyHandle(hToken);
        if (!token) return Fail(ZRNLLD_ERR_OUT_OF_MEMORY, hToken);
        auto thread = std::make_shared<ButtonsThread>(devicePath, std::move(token), std::move(startEvent),
                                                      std::move(endEvent), m_pTable, logging);
        auto* parameter = new std::shared_ptr<ButtonsThread>(thread);
        const HANDLE handle =
            plat::CreateThread(nullptr, 0, &ButtonsThread::ThreadProc, parameter, 0, nullptr);
        if (!handle) {
            const DWORD dwError = plat::GetLastError();
            delete parameter;
            logging.LogError(u"OpenScanner failed because CreateThread failed with %d", dwError);
            return Fail(ZRNLLD_ERR_OUT_OF_MEMORY, hToken);
        }
        plat::SetThreadDescription(handle, u"kdx-buttons");
        started = std::make_shared<ThreadRecord>(ThreadRecord{std::move(thread), plat::UniqueHandle(handle)});
        m_pStarted = started;
    }

    const bool answered = WaitWithMessagePump(started->thread->StartEvent(), dwWaitMs) == plat::WAIT_OBJECT_0;
    {
        plat::MutexLock guard(m_lock);
        if (answered && started->thread->ThreadError() == 0 && m_pStarted == started) return Start::Started;
    }
    // The thread signals its start event with an error only as it ends; no answer means it hangs or keeps
    // failing.
    DWORD dwError = started->thread->ThreadError();
    if (!answered) {
        logging.LogError(u"OpenScanner failed because button thread is not responding for %dmS", dwWaitMs);
        dwError = ZRNLLD_ERR_LLD_FAILURE;
    }
    plat::SetEvent(started->thread->EndEvent());
    Join(*started, dwWaitMs);
    plat::MutexLock guard(m_lock);
    if (m_pStarted == started) {
        m_pStarted.reset();
        m_dwThreadError = dwError;
    }
    return Start::Failed;
}

DWORD ButtonThreadControl::StopThread(LoggingMixin& logging, DWORD dwWaitMs) {
    std::shared_ptr<ThreadRecord> started;
    {
        plat::MutexLock guard(m_lock);
        started = std::move(m_pStarted);
    }
    if (!started) return 0;
    plat::SetEvent(started->thread->EndEvent());
    DWORD dwResult = 0;
    if (!Join(*started, dwWaitMs)) {
        // Left to end on its own: it owns what it uses, and gives the token back when it ends.
        logging.LogError(u"UnlockScanner failed because button thread was terminated after %dmS", dwWaitMs);
        dwResult = ZRNLLD_ERR_LLD_FAILURE;
    }
    plat::MutexLock guard(m_lock);
    m_dwThreadError = started->thread->ThreadError();
    return dwResult;
}

bool ButtonThreadControl::Running() const {
    plat::MutexLock guard(m_lock);
    return m_pStarted != nullptr;
}

DWORD ButtonThreadControl::ThreadError() const {
    plat::MutexLock guard(m_lock);
    return m_pStarted ? m_pStarted->thread->ThreadError() : m_dwThreadError;
}

// Called with m_lock held, after the token was taken and before a thread runs: gives the token back.
ButtonThreadControl::Start ButtonThreadControl::Fail(DWORD dwError, HANDLE hToken) {
    m_dwThreadError = dwError;
    plat::SetEvent(hToken);
    return Start::Failed;
}

bool ButtonThreadControl::Join(ThreadRecord& started, DWORD dwWaitMs) {
    return plat::WaitForSingleObject(started.handle.get(), dwWaitMs) == plat::WAIT_OBJECT_0;
}

ButtonThreadControl& ProcessButtonThread() {
    // Destroyed when the process ends or the library is unloaded, stopping a thread that still runs:
    // its code lives in this library.
    static ButtonThreadControl control;
    return control;
}
