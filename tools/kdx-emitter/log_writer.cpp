/*
 * Hands formatted records from any thread to one background thread that appends them to the log
 * file. Post adds to a shared pending string and wakes run; run takes the whole string, writes it
 * unlocked, then marks its batch done. posted_ and done_ count batches, which is what Flush waits
 * on.
 */
#include "tools/kdx-emitter/log_writer.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>
#include "platform/base/format.h"
#include "platform/base/mutex.h"
#include "platform/base/named_thread.h"
#include "platform/base/process_ids.h"
#include "platform/base/unique_fd.h"
#include "platform/files/native_file.h"
#include "platform/files/virtual_path.h"
#include "tools/kdx-emitter/log_record.h"

namespace kdx::diag {
namespace {

// The local time in the form the suite's lines carry, for the writer's own record.
std::u16string localTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return plat::FormatWC(u"%04d-%02d-%02d %02d:%02d:%02d:%03d", local.tm_year + 1900, local.tm_mon + 1,
                          local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
}

}  // namespace

LogWriter::LogWriter(std::u16string virtualFile) : file_(std::move(virtualFile)) {
    thread_ = plat::startNamedThread("kdx-emitter", [this] { run(); });
}

LogWriter::~LogWriter() {
    {
        plat::MutexLock guard(mutex_);
        // Set under the lock so run cannot miss it between its check and its wait; run drains what
        // is pending before it returns.
        stop_ = true;
    }
    wake_.notifyOne();
    thread_.join();
}

bool LogWriter::Post(std::string record) {
    {
        plat::MutexLock guard(mutex_);
        // Drops after stop_ are counted too. Example: with 4,194,000 bytes pending, a 500-byte
        // record makes 4,194,500, above the 4,194,304 limit, and is refused.
        if (stop_ || pending_.size() + record.size() > kMaxPending) {
            ++dropped_;
            return false;
        }
        // Only the first record of a batch takes a new number; later ones share it until run takes
        // the string.
        if (pending_.empty()) ++posted_;
        pending_ += record;
    }
    wake_.notifyOne();
    return true;
}

void LogWriter::Flush() {
    plat::MutexLock lock(mutex_);
    const std::uint64_t target = posted_;
    while (done_ < target)
        written_.wait(lock);
}

void LogWriter::run() {
    plat::MutexLock lock(mutex_);
    for (;;) {
        // A dropped count alone also wakes the thread, so the loss note is written even with
        // nothing else queued.
        while (!stop_ && pending_.empty() && dropped_ == 0)
            wake_.wait(lock);
        if (pending_.empty() && dropped_ == 0) return;  // stopping, with nothing left
        std::string batch = std::move(pending_);
        pending_.clear();
        const std::uint64_t dropped = std::exchange(dropped_, 0);
        const std::uint64_t through = posted_;
        lock.unlock();
        if (dropped != 0) {
            const std::u16string note =
                plat::FormatWC(u"%I64u lines were dropped because the log writer fell behind", dropped);
            batch +=
                FormatLogRecord(u"kdx-emitter", 2, plat::GetCurrentProcessId(), plat::GetCurrentThreadId(),
                                localTimestamp().c_str(), u"kdx-emitter", note.c_str());
        }
        write(batch);
        lock.lock();
        // Set even when write found no path or could not open the file, so Flush never waits on an
        // unwritable log.
        done_ = through;
        written_.notifyAll();
    }
}

void LogWriter::write(const std::string& batch) const {
    const auto native = plat::nativePath(file_);
    if (!native) return;
    std::error_code ec;
    std::filesystem::create_directories(native->parent_path(), ec);
    plat::UniqueFd fd;
    if (plat::openForWrite(*native, plat::WriteMode::Append, fd) != 0) return;
    // One write per batch: whole records, so several processes appending to the file never interleave
    // inside a record.
    plat::writeAll(fd.get(), batch);
}

}  // namespace kdx::diag
