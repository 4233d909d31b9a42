#include "support/diagnostics.h"

// Design note. Each start makes one run: its stop event, its lock and its sink, shared by the starter and
// the diagnostics thread. The thread publishes the sink, waits for the stop event or the sink's change
// event, and on the way out withdraws the sink (only if the holder still has it) and puts it back into
// the module's pool of disconnected sinks, where the next run finds it. Nothing a run uses is shared
// with another run except the holder and that pool, so a run whose thread was left running after a
// time-out cannot disturb the next one.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include "platform/base/debug_output.h"
#include "platform/base/mutex.h"
#include "platform/base/named_thread.h"
#include "platform/files/module.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
#include "support/diag_change_event.h"
#include "support/message_pump.h"
#include "support/quv_diag_sink.h"

namespace {

constexpr DWORD kStopTimeout = 10000;

// The sinks of ended runs. Sinks are only ever freed with the module (see quv_diag_sink.h).
struct SinkPool {
    plat::Mutex lock;
    std::vector<std::unique_ptr<_QuvDiagSink>> idle PLAT_GUARDED_BY(lock);

    std::unique_ptr<_QuvDiagSink> take() {
        plat::MutexLock guard(lock);
        if (idle.empty()) return std::make_unique<_QuvDiagSink>();
        std::unique_ptr<_QuvDiagSink> sink = std::move(idle.back());
        idle.pop_back();
        return sink;
    }
    void giveBack(std::unique_ptr<_QuvDiagSink> sink) {
        plat::MutexLock guard(lock);
        idle.push_back(std::move(sink));
    }
};

// One start of diagnostics.
struct DiagRun {
    std::shared_ptr<SinkPool> pool;  // kept by a thread left running, after the module state is gone
    std::u16string application;
    std::u16string module;
    plat::UniqueHandle stopEvent;
    std::atomic<HANDLE> readyEvent{nullptr};  // the starter's; the thread takes it to set it, once
    plat::Mutex diagLock;                     // publishing, withdrawing and reloads of this run
    std::unique_ptr<_QuvDiagSink> sink PLAT_GUARDED_BY(diagLock);
    std::atomic<CLogInterface*> published{nullptr};  // the sink while it is in the holder
};

// The state StartDiagnostics and StopDiagnostics share.
struct ModuleDiagnostics {
    // Recursive: the starter pumps messages while it waits, and a call run by the pump may stop.
    std::recursive_mutex lock;
    std::shared_ptr<SinkPool> pool = std::make_shared<SinkPool>();
    std::shared_ptr<DiagRun> run;  // guarded by lock
    plat::UniqueHandle thread;     // guarded by lock; present while diagnostics are started
    plat::HMODULE pin = nullptr;   // guarded by lock; this module's reference for the thread
    std::u16string application;    // guarded by lock
    std::u16string module;         // guarded by lock
};

ModuleDiagnostics& Diagnostics() {
    static ModuleDiagnostics state;
    return state;
}

// Withdraws the sink from the holder unless something else was published since.
void Withdraw(CLogInterface* sink) {
    if (!sink) return;
    CLogInterface* expected = sink;
    GetLogObjectHolder()->m_pLogger.compare_exchange_strong(expected, nullptr);
}

// Tells the starter that the thread is past its start; later calls do nothing.
void SetReady(DiagRun& run) {
    if (HANDLE ready = run.readyEvent.exchange(nullptr)) plat::SetEvent(ready);
}

void RunDiagnostics(DiagRun& run) {
    std::optional<CDiagChangeEvent> change;
    bool published = false;
    {
        plat::MutexLock guard(run.diagLock);
        run.sink = run.pool->take();
        if (run.sink->Connect(run.application, run.module)) {
            // Listening before the first read, so a change made during that read is not lost.
            change.emplace();
            run.sink->OnConfigChanged();
            run.published.store(run.sink.get());
            GetLogObjectHolder()->m_pLogger.store(run.sink.get());
            published = true;
        }
    }
    SetReady(run);

    if (published) {
        const HANDLE handles[2] = {run.stopEvent.get(), change->Handle()};
        const std::span<const HANDLE> waitOn(handles, handles[1] ? 2 : 1);
        while (WaitAnyWithMessagePump(waitOn, INFINITE) == plat::WAIT_OBJECT_0 + 1) {
            plat::MutexLock guard(run.diagLock);
            run.sink->OnConfigChanged();
        }
    }

    plat::MutexLock guard(run.diagLock);
    Withdraw(run.published.exchange(nullptr));
    change.reset();
    run.sink->Disconnect();
    run.pool->giveBack(std::move(run.sink));
}

DWORD DiagnosticsThread(void* parameter) {
    plat::nameCurrentThread("kdx-diagnostics");
    std::unique_ptr<std::shared_ptr<DiagRun>> owned(static_cast<std::shared_ptr<DiagRun>*>(parameter));
    const std::shared_ptr<DiagRun> run = std::move(*owned);
    owned.reset();
    try {
        RunDiagnostics(*run);
    } catch (...) {
        plat::OutputDebugStringW(u"Unhandled exception in the diagnostics thread\n");
        SetReady(*run);
    }
    return 0;
}

// This module's handle with one more reference, so it stays loaded while the thread runs its code.
plat::HMODULE PinModule() {
    plat::HMODULE module = nullptr;
    if (!plat::GetModuleHandleExW(plat::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                  reinterpret_cast<const char16_t*>(&DiagnosticsThread), &module))
        return nullptr;
    return module;
}

}  // namespace

void StartDiagnostics(const char16_t* application, const char16_t* module) {
    ModuleDiagnostics& state = Diagnostics();
    std::lock_guard guard(state.lock);
    if (state.thread) return;
    try {
        auto run = std::make_shared<DiagRun>();
        run->pool = state.pool;
        run->stopEvent.reset(plat::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        plat::UniqueHandle ready(plat::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!run->stopEvent || !ready) return;
        run->readyEvent = ready.get();
        run->application = application ? application : u"";
        run->module = module ? module : u"";

        state.application = run->application;
        state.module = run->module;
        plat::HMODULE pin = PinModule();
        if (!pin) return;
        auto parameter = std::make_unique<std::shared_ptr<DiagRun>>(run);
        DWORD threadId = 0;
        plat::UniqueHandle thread(
            plat::CreateThread(nullptr, 0, DiagnosticsThread, parameter.get(), 0, &threadId));
        if (!thread) {
            plat::FreeLibrary(pin);
            state.application.clear();
            state.module.clear();
            return;
        }
        (void)parameter.release();  // the thread owns it now
        plat::SetThreadDescription(thread.get(), u"kdx-diagnostics");
        state.pin = pin;
        state.run = run;
        state.thread = std::move(thread);
        WaitWithMessagePump(ready.get(), plat::INFINITE);
    } catch (...) {
        // Out of memory before the thread existed: diagnostics stay off.
    }
}

void StopDiagnostics() {
    ModuleDiagnostics& state = Diagnostics();
    std::lock_guard guard(state.lock);
    if (state.run && state.thread) {
        plat::SetEvent(state.run->stopEvent.get());
        const DWORD waited = WaitWithMessagePump(state.thread.get(), kStopTimeout);
        DWORD exitCode = 0;
        if (waited != plat::WAIT_OBJECT_0 && plat::GetExitCodeThread(state.thread.get(), &exitCode) &&
            exitCode == plat::STILL_ACTIVE) {
            // Left running, never terminated: it keeps its run and this module's reference, so the module
            // stays loaded under it.
            plat::OutputDebugStringW(
                u"StopDiagnostics: the diagnostics thread did not end within 10000 ms\n");
            // Its sink leaves the holder now; the sink itself stays with the thread.
            Withdraw(state.run->published.exchange(nullptr));
            state.pin = nullptr;
        }
    }
    if (state.pin) plat::FreeLibrary(state.pin);
    state.pin = nullptr;
    state.thread.reset();
    state.run.reset();
    state.application.clear();
    state.module.clear();
}
