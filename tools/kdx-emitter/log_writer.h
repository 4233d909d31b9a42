#pragma once
#include <cstdint>
#include <string>
#include <thread>
#include "platform/base/mutex.h"

namespace kdx::diag {

// Appends records to the diagnostics log file on a thread of its own, so whoever posts never waits for
// the disk. Records queue up to kMaxPending bytes; beyond that a record is dropped, and the next write
// adds one record saying how many were lost. The file is opened for each batch (under the prefix of that
// moment, creating its folder when missing, never through a link) and closed again, so a log removed
// or replaced meanwhile is simply started again. Any thread.
class LogWriter final {
  public:
    static constexpr std::size_t kMaxPending = 4 * 1024 * 1024;

    explicit LogWriter(std::u16string virtualFile);
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;
    // Writes what is queued, then ends the thread.
    ~LogWriter();

    // Queues one record; false when it was dropped.
    bool Post(std::string record);
    // Returns once every record posted before the call has been written (or found unwritable).
    void Flush();

  private:
    void run();
    void write(const std::string& batch) const;

    const std::u16string file_;
    plat::Mutex mutex_;
    plat::CondVar wake_;
    plat::CondVar written_;
    std::string pending_ PLAT_GUARDED_BY(mutex_);
    std::uint64_t posted_ PLAT_GUARDED_BY(mutex_) = 0;  // batches of records handed in
    std::uint64_t done_ PLAT_GUARDED_BY(mutex_) = 0;    // of those, the ones written
    std::uint64_t dropped_ PLAT_GUARDED_BY(mutex_) = 0;
    bool stop_ PLAT_GUARDED_BY(mutex_) = false;
    std::thread thread_;
};

}  // namespace kdx::diag
