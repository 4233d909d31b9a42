#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include "lld/core/button_table.h"
#include "platform/base/mutex.h"
#include "platform/kernel/handle.h"
#include "support/logging_mixin.h"
#include "support/suite_types.h"

class ButtonsThread;

// Starts and stops the driver's button thread: at most one per process (ProcessButtonThread), and one per
// device across processes through the device's button-thread token.
//
// What callers must know:
// - StartThread and StopThread wait (for the thread's start event, for its end) up to the given time,
//   pumping the calling thread's messages while StartThread waits. Call them without holding a lock that
//   other callers or the polling operations need; the open mutex of the driver's process is released first.
//   The class guards its own state and never holds its lock while it waits, so StartThread, StopThread and
//   the accessors may be called from several threads at once.
// - The thread keeps its own copies of what it needs: the caller may close its token handle and delete
//   the driver object whose logging it borrowed once StartThread has returned.
// - Lines are logged through `logging`, so they appear under the caller's feature.
class ButtonThreadControl final {
  public:
    enum class Start : std::uint8_t {
        Started,      // the thread's wait request stands
        TokenHeld,    // the token could not be taken (another thread, here or in another process, has the
                      // device's buttons; or there is no token): none started
        AlreadyRuns,  // this process's thread runs (for another device): none started
        Failed,       // see ThreadError(); the token is given back (by a thread that was left running, once
                      // it ends)
    };

    explicit ButtonThreadControl(std::shared_ptr<ButtonTable> table = ProcessButtonTable());
    ButtonThreadControl(const ButtonThreadControl&) = delete;
    ButtonThreadControl& operator=(const ButtonThreadControl&) = delete;
    // Stops a thread that still runs.
    ~ButtonThreadControl();

    // Takes the device's button-thread token with a zero-time wait on `hToken` and starts the thread on
    // `devicePath`; waits up to `dwWaitMs` until its wait request stands. A thread that fails, or does not
    // answer in time (thread error ZRNLLD_ERR_LLD_FAILURE), is stopped. A thread that ended on its own
    // since the last start (the device failed) is cleared first.
    Start StartThread(LoggingMixin& logging, const std::u16string& devicePath, HANDLE hToken, DWORD dwWaitMs);

    // Signals the thread's end event and waits up to `dwWaitMs` for it to end. 0, also when no thread runs;
    // ZRNLLD_ERR_LLD_FAILURE when it did not end in time (it is left to end on its own, and gives the
    // token back when it does).
    DWORD StopThread(LoggingMixin& logging, DWORD dwWaitMs);

    // Whether a thread was started and not stopped since (it may have ended on a device failure).
    bool Running() const;
    // The error of the last thread started (ButtonsThread::ThreadError), or of its start.
    DWORD ThreadError() const;

  private:
    struct ThreadRecord {
        std::shared_ptr<ButtonsThread> thread;
        plat::UniqueHandle handle;
    };

    // Called with m_lock held.
    Start Fail(DWORD dwError, HANDLE hToken) PLAT_REQUIRES(m_lock);
    static bool Join(ThreadRecord& started, DWORD dwWaitMs);

    const std::shared_ptr<ButtonTable> m_pTable;
    mutable plat::Mutex m_lock;
    std::shared_ptr<ThreadRecord> m_pStarted PLAT_GUARDED_BY(m_lock);  // the running thread
    DWORD m_dwThreadError PLAT_GUARDED_BY(m_lock) = 0;                 // the error of a failed start
};

// The button thread of this process. Lives as long as the process.
ButtonThreadControl& ProcessButtonThread();
