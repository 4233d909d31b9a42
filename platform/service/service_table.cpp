/*
 * Tracks each service's latest run and drives its process through start, controls and end. A
 * client thread queues a Run in toSpawn_ and wakes the main thread through an eventfd;
 * spawnWaiting forks the process, sends it Begin over a socket pair and adds it to live_. The main
 * thread then reads its channel frames, status reports and control answers, and reaps it through
 * its process descriptor. latest_ keeps the newest run per lower-case name, so queries and
 * controls still find a stopped one; ended clears the run, drops it from live_ and deletes a
 * record marked for deletion.
 */
#include "platform/service/service_table.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/service/service_bounds.h"
#include "platform/service/service_protocol.h"
#include "platform/service/service_record.h"
#include "platform/service/service_spawn.h"

namespace plat::detail {

// Shared by latest_, live_, toSpawn_ and any client holding it, so it lives as long as any of them
// keeps it.
struct ServiceTable::Run {
    std::u16string name;
    std::u16string imagePath;
    std::vector<std::u16string> arguments;
    // What the service last reported, or the manager's own start-pending and stopped states.
    SERVICE_STATUS_PROCESS status{};
    bool spawned = false;  // the main thread has dealt with the start
    bool ended = false;    // the process has been reaped (or never ran)
    DWORD spawnError = 0;
    pid_t pid = 0;
    UniqueFd pidfd;
    UnixConnection channel;
    bool channelOpen = false;
    // Keyed by control sequence; the value stays empty until a ControlDone for that sequence
    // brings the result.
    std::map<std::uint32_t, std::optional<DWORD>> pending;  // controls waiting for the handler
    // Sequence of the shutdown control sent to this run; 0 when none was sent.
    std::uint32_t shutdownSequence = 0;
};

namespace {

// Folds A to Z as sameServiceName does, so names that compare equal share one latest_ entry.
std::u16string key(std::u16string_view name) {
    std::u16string lower(name);
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return lower;
}

// States in which a start counts as done; start-pending and stop-pending are excluded.
bool runningState(DWORD state) {
    return state == SERVICE_RUNNING || state == SERVICE_PAUSED || state == SERVICE_PAUSE_PENDING ||
           state == SERVICE_CONTINUE_PENDING;
}

// A stop with no exit code reports process-aborted, so a stopped run never reads as a successful
// start.
DWORD exitCodeOf(const SERVICE_STATUS_PROCESS& status) {
    return status.dwWin32ExitCode ? status.dwWin32ExitCode : ERROR_PROCESS_ABORTED;
}

// Adds 1 to the eventfd counter; a failed write is ignored.
void wake(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof(one));
}

}  // namespace

// Close-on-exec keeps the wake descriptor out of service processes; nonblocking keeps its reads
// and writes from blocking.
ServiceTable::ServiceTable() : spawnWake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
ServiceTable::~ServiceTable() = default;

// A run in latest_ answers with its status even after it stopped; otherwise the record decides
// whether the name exists, and the answer is a stopped status of its type.
DWORD ServiceTable::query(std::u16string_view name, SERVICE_STATUS_PROCESS& status) {
    {
        MutexLock lock(mutex_);
        const auto found = latest_.find(key(name));
        if (found != latest_.end()) {
            status = found->second->status;
            return 0;
        }
    }
    // Reached with the lock released, so the registry read holds up no other caller.
    ServiceRecord record;
    if (const DWORD error = readServiceRecord(name, record)) return error;
    status = {};
    status.dwServiceType = record.type;
    status.dwCurrentState = SERVICE_STOPPED;
    return 0;
}

DWORD ServiceTable::start(std::u16string_view name, std::vector<std::u16string> arguments,
                          std::shared_ptr<Run>& started) {
    ServiceRecord record;
    // The registry checks run before the lock is taken.
    if (const DWORD error = readServiceRecord(name, record)) return error;
    if (record.markedForDeletion) return ERROR_SERVICE_MARKED_FOR_DELETE;
    if (record.start == SERVICE_DISABLED) return ERROR_SERVICE_DISABLED;
    MutexLock lock(mutex_);
    if (closing_) return RPC_S_SERVER_UNAVAILABLE;
    // Keyed by the record's own spelling lower-cased, so starts in any case share one slot.
    std::shared_ptr<Run>& slot = latest_[key(record.name)];
    // A slot whose run ended or stopped is replaced; the old Run stays alive for clients that
    // still hold it.
    if (slot && !slot->ended && slot->status.dwCurrentState != SERVICE_STOPPED)
        return ERROR_SERVICE_ALREADY_RUNNING;
    auto run = std::make_shared<Run>();
    run->name = record.name;
    run->imagePath = record.imagePath;
    run->arguments = std::move(arguments);
    run->status.dwServiceType = record.type;
    run->status.dwCurrentState = SERVICE_START_PENDING;
    slot = run;
    toSpawn_.push_back(run);
    wake(spawnWake_.get());
    // spawnWaiting sets spawned and notifies; close ends the wait, yet a run spawned at the same
    // moment still counts.
    while (!run->spawned && !closing_)
        changed_.wait(lock);
    if (!run->spawned) return RPC_S_SERVER_UNAVAILABLE;
    // A failed spawn stays in latest_ as stopped with the error as exit code.
    if (run->spawnError) return run->spawnError;
    started = run;
    return 0;
}

DWORD ServiceTable::waitRunning(const std::shared_ptr<Run>& run) {
    // One deadline for the whole wait, so wake-ups for other changes do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServiceStartBound);
    MutexLock lock(mutex_);
    for (;;) {
        // Checked before closing_, so a run that already ended or is running answers that even
        // while closing.
        if (run->ended || run->status.dwCurrentState == SERVICE_STOPPED) return exitCodeOf(run->status);
        if (runningState(run->status.dwCurrentState)) return 0;
        if (closing_) return RPC_S_SERVER_UNAVAILABLE;
        if (!changed_.waitUntil(lock, deadline)) return ERROR_SERVICE_REQUEST_TIMEOUT;
    }
}

DWORD ServiceTable::control(std::u16string_view name, DWORD control, DWORD eventType,
                            std::span<const std::uint8_t> data, DWORD& result,
                            SERVICE_STATUS_PROCESS& status) {
    MutexLock lock(mutex_);
    const auto found = latest_.find(key(name));
    // Unknown, ended, channel closed or stopped: the record then decides between no such service
    // and not active, and a known run's status is still returned.
    if (found == latest_.end() || found->second->ended || !found->second->channelOpen ||
        found->second->status.dwCurrentState == SERVICE_STOPPED) {
        if (found != latest_.end()) status = found->second->status;
        lock.unlock();
        ServiceRecord record;
        if (const DWORD error = readServiceRecord(name, record)) return error;
        return ERROR_SERVICE_NOT_ACTIVE;
    }
    const std::shared_ptr<Run> run = found->second;
    status = run->status;
    const DWORD state = run->status.dwCurrentState;
    // Pending states refuse every control, before the accepted-bits check.
    if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING)
        return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    const DWORD bit = acceptedBit(control);
    if (bit != 0 && (run->status.dwControlsAccepted & bit) == 0) return ERROR_INVALID_SERVICE_CONTROL;

    // Sequences start at 1 and are never reused while the counter lasts, so 0 marks a control
    // whose answer nobody waits for.
    const std::uint32_t sequence = ++nextSequence_;
    // Created before the wait releases the lock, so channelReadable can store the answer there.
    run->pending[sequence];
    if (const DWORD error = sendControl(*run, sequence, control, eventType, data)) {
        run->pending.erase(sequence);
        return error;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(handlerBound_);
    while (!run->pending[sequence] && !run->ended && !closing_) {
        // A time-out that races with an answer still takes the answer.
        if (!changed_.waitUntil(lock, deadline) && !run->pending[sequence]) {
            // The handler goes on; its late answer finds no waiter and is dropped.
            run->pending.erase(sequence);
            return ERROR_SERVICE_REQUEST_TIMEOUT;
        }
    }
    // An ended or closing run leaves no answer, so result reads 0 with the final status.
    result = run->pending[sequence].value_or(0);
    run->pending.erase(sequence);
    status = run->status;
    return 0;
}

DWORD ServiceTable::remove(std::u16string_view name) {
    ServiceRecord record;
    if (const DWORD error = readServiceRecord(name, record)) return error;
    if (record.markedForDeletion) return ERROR_SERVICE_MARKED_FOR_DELETE;
    MutexLock lock(mutex_);
    const auto found = latest_.find(key(name));
    // Every unreaped run of the name counts, including one whose latest_ slot already holds a
    // newer run.
    const bool running = std::any_of(live_.begin(), live_.end(), [&](const std::shared_ptr<Run>& run) {
        return sameServiceName(run->name, name);
    });
    // A live process or a start still queued only marks the record; ended deletes it once the
    // process is reaped.
    if (running || (found != latest_.end() && !found->second->spawned))
        return markServiceForDeletion(record.name);
    return deleteServiceRecord(record.name);
}

// A stopped run with the error as exit code goes into latest_ so queries report it; it never
// enters live_.
void ServiceTable::recordFailure(std::u16string_view name, DWORD error) {
    MutexLock lock(mutex_);
    auto run = std::make_shared<Run>();
    run->name = name;
    run->spawned = run->ended = true;
    run->status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    run->status.dwCurrentState = SERVICE_STOPPED;
    run->status.dwWin32ExitCode = error;
    latest_[key(name)] = run;
}

void ServiceTable::close() {
    MutexLock lock(mutex_);
    closing_ = true;
    changed_.notifyAll();
}

bool ServiceTable::closing() {
    MutexLock lock(mutex_);
    return closing_;
}

void ServiceTable::spawnWaiting() {
    std::uint64_t count = 0;
    // Reading the eventfd resets its counter, so one call handles every start queued so far.
    [[maybe_unused]] const ssize_t n = ::read(spawnWake_.get(), &count, sizeof(count));
    MutexLock lock(mutex_);
    for (const std::shared_ptr<Run>& run : toSpawn_) {
        // Starts still queued at close fail with server-unavailable and are not forked.
        if (closing_) {
            run->spawned = run->ended = true;
            run->spawnError = RPC_S_SERVER_UNAVAILABLE;
            run->status.dwCurrentState = SERVICE_STOPPED;
            continue;
        }
        UnixConnection ours, theirs;
        int err = UnixConnection::pair(ours, theirs);
        DWORD error = err ? win32FromErrno(err) : 0;
        // theirs only lends its descriptor to the child; ours becomes the run's channel.
        if (!error) error = spawnServiceProcess(run->imagePath, theirs.descriptor(), run->pid, run->pidfd);
        run->spawned = true;
        if (error) {
            run->spawnError = error;
            run->ended = true;
            run->status.dwCurrentState = SERVICE_STOPPED;
            run->status.dwWin32ExitCode = error;
            continue;
        }
        run->status.dwProcessId = static_cast<DWORD>(run->pid);
        run->channel = std::move(ours);
        run->channelOpen = true;
        // Begin carries the name, then the argument count and each argument.
        MessageWriter begin;
        begin.word(static_cast<std::uint32_t>(ChannelOp::Begin))
            .text(run->name)
            .word(static_cast<std::uint32_t>(run->arguments.size()));
        for (const std::u16string& argument : run->arguments)
            begin.text(argument);
        const std::span<const std::uint8_t> parts[] = {begin.data()};
        // A service that cannot be told its start has ended already; its reaping says so.
        if (run->channel.sendFrame(parts) != 0) run->channelOpen = false;
        // Added to live_ even when Begin failed to send, so the process is still watched and
        // reaped.
        live_.push_back(run);
    }
    toSpawn_.clear();
    changed_.notifyAll();
}

// A snapshot under the lock; each entry holds its run, so the run outlives removal from live_
// while the main thread polls.
std::vector<ServiceTable::Watch> ServiceTable::watches() {
    MutexLock lock(mutex_);
    std::vector<Watch> list;
    for (const std::shared_ptr<Run>& run : live_) {
        if (run->channelOpen) list.push_back({run->channel.descriptor(), run, false});
        if (run->pidfd) list.push_back({run->pidfd.get(), run, true});
    }
    return list;
}

void ServiceTable::channelReadable(const std::shared_ptr<Run>& run) {
    ReceivedFrame frame;
    // Received without the lock; only the main thread reads the channel, and the lock is taken
    // only to apply the frame.
    const int err = run->channel.receiveFrame(kManagerFrameLimits, frame);
    MutexLock lock(mutex_);
    if (err) {
        // EPIPE is the peer's normal end; other errors are logged.
        if (err != EPIPE)
            std::fprintf(stderr, "kdx-scmd: %s: bad frame on its channel (errno %d)\n",
                         toUtf8(run->name).c_str(), err);
        run->channelOpen = false;  // the process's end is seen on its descriptor
        run->channel.shutdown();
        changed_.notifyAll();
        return;
    }
    MessageReader reader(frame.bytes());
    std::uint32_t op = 0;
    reader.word(op);
    if (op == static_cast<std::uint32_t>(ChannelOp::Status)) {
        // Parsed into a copy, so a report cut short or with extra words leaves the status
        // unchanged.
        SERVICE_STATUS_PROCESS reported = run->status;
        if (reader.word(reported.dwServiceType) && reader.word(reported.dwCurrentState) &&
            reader.word(reported.dwControlsAccepted) && reader.word(reported.dwWin32ExitCode) &&
            reader.word(reported.dwServiceSpecificExitCode) && reader.word(reported.dwCheckPoint) &&
            reader.word(reported.dwWaitHint) && reader.complete()) {
            run->status = reported;
            MessageWriter ack;
            ack.word(static_cast<std::uint32_t>(ChannelOp::StatusAck));
            const std::span<const std::uint8_t> parts[] = {ack.data()};
            if (run->channel.sendFrame(parts) != 0) run->channelOpen = false;
            changed_.notifyAll();
            return;
        }
    } else if (op == static_cast<std::uint32_t>(ChannelOp::ControlDone)) {
        std::uint32_t sequence = 0, result = 0;
        if (reader.word(sequence) && reader.word(result) && reader.complete()) {
            const auto found = run->pending.find(sequence);
            // An answer for a sequence no longer pending, one that timed out, is dropped.
            if (found != run->pending.end()) found->second = result;
            changed_.notifyAll();
            return;
        }
    }
    // An unknown op or bad body closes the channel; the process is left to end and be reaped.
    std::fprintf(stderr, "kdx-scmd: %s: malformed message on its channel\n", toUtf8(run->name).c_str());
    run->channelOpen = false;
    run->channel.shutdown();
    changed_.notifyAll();
}

void ServiceTable::processEnded(const std::shared_ptr<Run>& run) {
    int status = 0;
    // Retried only on EINTR; the process descriptor has already said the child ended.
    while (::waitpid(run->pid, &status, 0) < 0 && errno == EINTR) {
    }
    MutexLock lock(mutex_);
    ended(*run);
}

// Called with mutex_ held.
void ServiceTable::ended(Run& run) {
    // A process that ended without reporting stopped reads as aborted; a reported stop keeps its
    // exit code.
    if (run.status.dwCurrentState != SERVICE_STOPPED) {
        run.status.dwCurrentState = SERVICE_STOPPED;
        run.status.dwWin32ExitCode = ERROR_PROCESS_ABORTED;
    }
    run.status.dwProcessId = 0;
    run.status.dwControlsAccepted = 0;
    run.status.dwCheckPoint = 0;
    run.status.dwWaitHint = 0;
    run.ended = true;
    run.channelOpen = false;
    // Dropping the connection and pidfd releases the run's descriptors; the Run itself stays in
    // latest_.
    run.channel = UnixConnection();
    run.pidfd.reset();
    live_.erase(std::remove_if(live_.begin(), live_.end(),
                               [&](const std::shared_ptr<Run>& r) { return r.get() == &run; }),
                live_.end());
    ServiceRecord record;
    // Completes a deletion that remove deferred while the process lived.
    if (readServiceRecord(run.name, record) == 0 && record.markedForDeletion)
        deleteServiceRecord(record.name);
    changed_.notifyAll();
}

// Called with mutex_ held.
DWORD ServiceTable::sendControl(Run& run, std::uint32_t sequence, DWORD control, DWORD eventType,
                                std::span<const std::uint8_t> data) {
    MessageWriter message;
    message.word(static_cast<std::uint32_t>(ChannelOp::Control))
        .word(sequence)
        .word(control)
        .word(eventType)
        .bytes(data);
    const std::span<const std::uint8_t> parts[] = {message.data()};
    // A failed send reads as not active.
    return run.channel.sendFrame(parts) == 0 ? 0 : ERROR_SERVICE_NOT_ACTIVE;
}

void ServiceTable::sendShutdown() {
    MutexLock lock(mutex_);
    for (const std::shared_ptr<Run>& run : live_) {
        if (!run->channelOpen || run->status.dwCurrentState == SERVICE_STOPPED ||
            (run->status.dwControlsAccepted & acceptedBit(SERVICE_CONTROL_SHUTDOWN)) == 0)
            continue;
        const std::uint32_t sequence = ++nextSequence_;
        run->pending[sequence];
        // shutdownSequence is set only on a successful send, so a failed one is not waited for.
        if (sendControl(*run, sequence, SERVICE_CONTROL_SHUTDOWN, 0, {}) == 0)
            run->shutdownSequence = sequence;
    }
}

bool ServiceTable::shutdownPending() {
    MutexLock lock(mutex_);
    return std::any_of(live_.begin(), live_.end(), [](const std::shared_ptr<Run>& run) {
        // A run stops holding up shutdown once it answered, its channel closed or it was reaped
        // and left live_.
        return run->shutdownSequence != 0 && run->channelOpen && !run->pending[run->shutdownSequence];
    });
}

// Uses sequence 0, which is never pending, so any answer to the stop is dropped.
void ServiceTable::sendStop() {
    MutexLock lock(mutex_);
    for (const std::shared_ptr<Run>& run : live_)
        if (run->channelOpen && run->status.dwCurrentState != SERVICE_STOPPED)
            sendControl(*run, 0, SERVICE_CONTROL_STOP, 0, {});
}

bool ServiceTable::anyAlive() {
    MutexLock lock(mutex_);
    return !live_.empty();
}

void ServiceTable::killAll() {
    MutexLock lock(mutex_);
    // ended removes the front run from live_, so the loop ends once each process is killed and
    // reaped.
    while (!live_.empty()) {
        const std::shared_ptr<Run> run = live_.front();
        std::fprintf(stderr, "kdx-scmd: %s did not end in time; killed\n", toUtf8(run->name).c_str());
        ::kill(run->pid, SIGKILL);
        int status = 0;
        while (::waitpid(run->pid, &status, 0) < 0 && errno == EINTR) {
        }
        ended(*run);
    }
}

}  // namespace plat::detail
