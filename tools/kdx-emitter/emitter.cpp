// kdx-emitter: the emitter library the diagnostics sinks hand their lines to. Each line becomes one
// record of the diagnostics log file (log_record.h), written by a thread of the library, so Emit only
// queues and returns.
#include <type_traits>
#include "platform/base/mutex.h"
#include "platform/base/types.h"
#include "tools/kdx-emitter/log_record.h"
#include "tools/kdx-emitter/log_writer.h"

namespace {

using kdx::diag::LogWriter;

// Never destroyed (nothing to destroy, which the assertion holds to), so an Emit that races with the
// library's unloading or the process's end finds either the writer or null, never a destroyed lock.
constinit plat::Mutex g_lock;
static_assert(std::is_trivially_destructible_v<plat::Mutex>);
LogWriter* g_writer PLAT_GUARDED_BY(g_lock) = nullptr;
bool g_closed PLAT_GUARDED_BY(g_lock) = false;

// Called with g_lock held.
LogWriter* writer() PLAT_REQUIRES(g_lock) {
    if (!g_writer && !g_closed) g_writer = new LogWriter(kdx::diag::kLogFile);
    return g_writer;
}

// On unloading (and at the process's end): what is queued is written, then the thread ends.
[[gnu::destructor]] void CloseWriter() {
    LogWriter* closing = nullptr;
    {
        plat::MutexLock lock(g_lock);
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
        plat::MutexLock lock(g_lock);
        if (LogWriter* w = writer()) w->Post(std::move(record));
    } catch (...) {
    }
}

// Returns once every line emitted before the call is in the file: for tools and tests that read it.
extern "C" [[gnu::visibility("default")]] void Flush() noexcept {
    // The writer lives until the library is unloaded, which cannot happen under a call into it.
    LogWriter* w = nullptr;
    {
        plat::MutexLock lock(g_lock);
        w = g_writer;
    }
    if (w) w->Flush();
}
