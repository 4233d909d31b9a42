// kdx-emitter: the emitter library the diagnostics sinks hand their lines to. Each line becomes one
// record of the diagnostics log file (log_record.h), written by a thread of the library, so Emit only
// queues and returns.
#include <pthread.h>
#include "platform/base/types.h"
#include "tools/kdx-emitter/log_record.h"
#include "tools/kdx-emitter/log_writer.h"

namespace {

using kdx::diag::LogWriter;

// Never destroyed, so an Emit that races with the library's unloading or the process's end finds either
// the writer or null, never a destroyed lock.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
LogWriter* g_writer = nullptr;  // guarded by g_lock
bool g_closed = false;          // guarded by g_lock

class Locked {
  public:
    Locked() { ::pthread_mutex_lock(&g_lock); }
    ~Locked() { ::pthread_mutex_unlock(&g_lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Called with g_lock held.
LogWriter* writer() {
    if (!g_writer && !g_closed) g_writer = new LogWriter(kdx::diag::kLogFile);
    return g_writer;
}

// On unloading (and at the process's end): what is queued is written, then the thread ends.
[[gnu::destructor]] void CloseWriter() {
    LogWriter* closing = nullptr;
    {
        Locked lock;
        closing = g_writer;
        g_writer = nullptr;
        g_closed = true;
    }
    delete closing;
}

}  // namespace

// Any thread; never waits for the disk. A line that cannot be queued is dropped.
extern "C" [[gnu::visibility("default")]] void Emit(const char16_t* application, plat::DWORD level,
                                                    plat::DWORD processId, plat::DWORD threadId,
                                                    const char16_t* timestamp, const char16_t* feature,
                                                    const char16_t* text) noexcept {
    try {
        std::string record =
            kdx::diag::FormatLogRecord(application, level, processId, threadId, timestamp, feature, text);
        Locked lock;
        if (LogWriter* w = writer()) w->Post(std::move(record));
    } catch (...) {
    }
}

// Returns once every line emitted before the call is in the file: for tools and tests that read it.
extern "C" [[gnu::visibility("default")]] void Flush() noexcept {
    // The writer lives until the library is unloaded, which cannot happen under a call into it.
    LogWriter* w = nullptr;
    {
        Locked lock;
        w = g_writer;
    }
    if (w) w->Flush();
}
