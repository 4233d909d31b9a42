#pragma once
#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/mutex.h"
#include "platform/base/unique_fd.h"
#include "platform/ipc/unix_connection.h"
#include "platform/service/service_bounds.h"
#include "platform/service/service_control.h"

namespace plat::detail {

// The manager's services: each started process with the status it reports, its channel and its pending
// controls. Client threads ask for starts, controls and deletions; the manager's main thread starts the
// processes (see spawnServiceProcess for why only it may), reads their channels and reaps them.
//
// Design note: one lock guards the whole table and one condition tells every waiter (a start waiting
// for RUNNING, a control waiting for its handler) that something changed; a waiter re-checks its own
// condition. Frames to a service are sent under the lock, so controls reach it in the order they were
// decided; frames from it are read by the main thread alone.
class ServiceTable final {
  public:
    struct Run;
    ServiceTable();
    ~ServiceTable();

    // How long a control waits for the handler; kServiceHandlerBound unless a test of the time-out sets
    // it. Before any control is sent.
    void setHandlerBound(DWORD milliseconds) { handlerBound_ = milliseconds; }

    // ---- any thread
    // The service's status (a service that never ran here reads stopped): 0 or 1060.
    DWORD query(std::u16string_view name, SERVICE_STATUS_PROCESS& status);
    // Has the main thread start it and waits for the process: 0 with the run, or 1060, 1056, 1058, 1072, 2,
    // 5, or 1722 when the manager is closing.
    DWORD start(std::u16string_view name, std::vector<std::u16string> arguments, std::shared_ptr<Run>& run);
    // Waits, at most kServiceStartBound, until the run reports RUNNING (0) or stops (its Win32 exit code,
    // 1067 for none); 1053 after the bound.
    DWORD waitRunning(const std::shared_ptr<Run>& run);
    // Sends a control and waits for the handler's result: 0 with the result and status, or 1060, 1062,
    // 1061, 1052, 1053.
    DWORD control(std::u16string_view name, DWORD control, DWORD eventType,
                  std::span<const std::uint8_t> data, DWORD& result, SERVICE_STATUS_PROCESS& status);
    // Deletes the record, or marks it while the service runs: 0 or 1060, 1072.
    DWORD remove(std::u16string_view name);
    // Records that the service was not started at boot because of `error` (1068).
    void recordFailure(std::u16string_view name, DWORD error);
    // Ends every wait with the manager's end (starts answer 1722, controls the status at hand).
    void close();
    bool closing();

    // ---- main thread only
    // Readable when starts are waiting for the main thread.
    int spawnDescriptor() const { return spawnWake_.get(); }
    void spawnWaiting();
    // The descriptors to watch: every live run's channel and process descriptor.
    struct Watch {
        int fd;
        std::shared_ptr<Run> run;
        bool process;  // the process descriptor, else the channel
    };
    std::vector<Watch> watches();
    void channelReadable(const std::shared_ptr<Run>& run);
    void processEnded(const std::shared_ptr<Run>& run);
    // Sends shutdown (5) to every running service that accepts it; then true while any of them has neither
    // answered nor ended.
    void sendShutdown();
    bool shutdownPending();
    // Sends stop (1) to every service still running; true while any process lives.
    void sendStop();
    bool anyAlive();
    // Kills and reaps every process left.
    void killAll();

  private:
    DWORD sendControl(Run& run, std::uint32_t sequence, DWORD control, DWORD eventType,
                      std::span<const std::uint8_t> data) PLAT_REQUIRES(mutex_);
    void ended(Run& run) PLAT_REQUIRES(mutex_);

    Mutex mutex_;
    CondVar changed_;
    std::map<std::u16string, std::shared_ptr<Run>> latest_ PLAT_GUARDED_BY(mutex_);  // by lower-case name
    std::vector<std::shared_ptr<Run>> live_ PLAT_GUARDED_BY(mutex_);  // processes not reaped yet
    std::vector<std::shared_ptr<Run>> toSpawn_ PLAT_GUARDED_BY(mutex_);
    std::uint32_t nextSequence_ PLAT_GUARDED_BY(mutex_) = 0;
    bool closing_ PLAT_GUARDED_BY(mutex_) = false;
    UniqueFd spawnWake_;
    DWORD handlerBound_ = kServiceHandlerBound;
};

}  // namespace plat::detail
