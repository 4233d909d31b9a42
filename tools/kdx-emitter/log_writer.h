#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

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
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::string pending_;        // guarded by mutex_
    std::uint64_t posted_ = 0;   // guarded by mutex_: batches of records handed in
    std::uint64_t done_ = 0;     // guarded by mutex_: of those, the ones written
    std::uint64_t dropped_ = 0;  // guarded by mutex_
    bool stop_ = false;          // guarded by mutex_
    std::thread thread_;
};

}  // namespace kdx::diag
