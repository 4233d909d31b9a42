/*
 * Runs a service process against the manager daemon over the channel socket the daemon handed it.
 * StartServiceCtrlDispatcherW checks the descriptor and claims the process-wide Dispatcher, whose
 * run reads the Begin frame and starts the reader thread and the main function's thread. It then
 * delivers the queued controls to the handler on the caller's thread. The reader feeds the queue
 * from manager frames and SIGTERM and counts status acknowledgements. SetServiceStatus sends a
 * report and blocks until the reader has counted its acknowledgement, the channel is gone or ten
 * seconds pass. Every field is shared under one mutex and condition variable.
 */
#include "platform/service/service_dispatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/mutex.h"
#include "platform/base/named_thread.h"
#include "platform/base/win32_error.h"
#include "platform/ipc/unix_connection.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
#include "platform/service/service_protocol.h"
#include "platform/service/service_record.h"

struct plat::SERVICE_STATUS_HANDLE__ {};  // only its address is used

// Design note: three threads. The reader ("kdx-svc-channel") takes the manager's frames and SIGTERM (by
// a pipe its handler writes to) and puts controls on the one queue; the calling thread of
// StartServiceCtrlDispatcherW takes them off in order and calls the handler; the service main function
// has a thread of its own. Status reports wait for the manager's acknowledgement, which the reader hands
// over.
namespace plat {
namespace {

using detail::ChannelOp;
using detail::MessageReader;
using detail::MessageWriter;

// How long a status report waits for the manager's acknowledgement before it counts as given.
constexpr auto kAcknowledgeBound = std::chrono::seconds(10);

// One entry of the dispatch queue, filled either from a Control frame of the manager or by
// postServiceControl and the SIGTERM path, both of which use sequence 0.
struct QueuedControl {
    std::uint32_t sequence;  // 0: nobody waits for the result
    DWORD control;
    DWORD eventType;
    std::vector<std::uint8_t> data;
    std::function<bool()> stillWanted;  // empty: always delivered
};

// The SIGTERM handler cannot take locks, so run publishes the pipe's write end here before
// installing the handler.
int g_signalPipe = -1;  // the write end; written by the SIGTERM handler only

// Only write is used here because it is async-signal-safe; errno is saved and restored so the
// interrupted code does not see the value the write may leave behind.
void onTerminate(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe, &byte, 1);
    errno = saved;
}

class Dispatcher final {
  public:
    // False when one already ran in this process.
    bool claim() {
        MutexLock lock(mutex_);
        if (claimed_) return false;
        claimed_ = true;
        return true;
    }

    DWORD run(const SERVICE_TABLE_ENTRYW& entry, UnixConnection channel);
    SERVICE_STATUS_HANDLE registerHandler(std::u16string_view name, LPHANDLER_FUNCTION_EX handler,
                                          void* context);
    BOOL report(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS& status);
    bool post(QueuedControl control);
    // A handle only counts while run is in progress; after run ends the same address is no longer
    // accepted here.
    bool owns(SERVICE_STATUS_HANDLE handle) {
        MutexLock lock(mutex_);
        return running_ && handle == &handle_;
    }

  private:
    struct Main {
        LPSERVICE_MAIN_FUNCTIONW function;
        std::vector<std::u16string> arguments;
        std::vector<LPWSTR> pointers;
        Dispatcher* dispatcher;
    };
    static DWORD runMain(void* parameter);
    void readChannel();
    void send(const MessageWriter& message);

    Mutex mutex_;
    CondVar changed_;
    // Set by the first claim and kept for the life of the process.
    bool claimed_ PLAT_GUARDED_BY(mutex_) = false;
    // True between the Begin frame and the end of run; post, registerHandler and report refuse
    // while it is false.
    bool running_ PLAT_GUARDED_BY(mutex_) = false;
    // Set by runMain once the service main function returns; the dispatch loop ends when this is
    // set and the queue is empty.
    bool mainDone_ PLAT_GUARDED_BY(mutex_) = false;
    // Set by the reader when a frame fails to read or parse, so reports stop waiting for
    // acknowledgements.
    bool channelGone_ PLAT_GUARDED_BY(mutex_) = false;
    std::deque<QueuedControl> queue_ PLAT_GUARDED_BY(mutex_);
    std::u16string name_ PLAT_GUARDED_BY(mutex_);
    LPHANDLER_FUNCTION_EX handler_ PLAT_GUARDED_BY(mutex_) = nullptr;
    void* context_ PLAT_GUARDED_BY(mutex_) = nullptr;
    // Reports are numbered by sent_, and acknowledged_ counts StatusAck frames; a report is
    // acknowledged once acknowledged_ reaches its number, so the daemon's acks are matched by
    // count, not by content.
    std::uint64_t sent_ PLAT_GUARDED_BY(mutex_) = 0;
    std::uint64_t acknowledged_ PLAT_GUARDED_BY(mutex_) = 0;
    // The state of the latest report, which decides whether run still has to report STOPPED
    // itself.
    DWORD lastState_ PLAT_GUARDED_BY(mutex_) = 0;
    // Never read; its address is the one status handle handed out.
    SERVICE_STATUS_HANDLE__ handle_;
    UnixConnection channel_;
    // An eventfd that run writes to make the reader return.
    UniqueFd stopReader_;
    // The read end of the SIGTERM pipe, polled by the reader.
    UniqueFd signalRead_;
};

Dispatcher& dispatcher() {
    // Deliberately leaked, so the object stays valid for a reader thread still running during
    // static destruction.
    static Dispatcher* instance = new Dispatcher;  // the reader may outlive static destruction
    return *instance;
}

// The first frame must be a complete Begin: op, service name, an argument count of at most
// kMaxArguments, then that many texts. Anything else, or a failed read, returns 1063 before any
// thread starts.
DWORD Dispatcher::run(const SERVICE_TABLE_ENTRYW& entry, UnixConnection channel) {
    ReceivedFrame frame;
    if (channel.receiveFrame(detail::kManagerFrameLimits, frame) != 0)
        return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
    MessageReader begin(frame.bytes());
    std::uint32_t op = 0, count = 0;
    auto main = std::make_unique<Main>();
    main->function = entry.lpServiceProc;
    main->dispatcher = this;
    std::u16string name;
    bool ok = begin.word(op) && op == static_cast<std::uint32_t>(ChannelOp::Begin) && begin.text(name) &&
              begin.word(count) && count <= detail::kMaxArguments;
    // The service name goes first, so a Begin for "svc" with two arguments "a" and "b" yields argc
    // 3 and argv {svc, a, b, nullptr}.
    main->arguments.push_back(name);
    for (std::uint32_t i = 0; ok && i < count; ++i)
        ok = begin.text(main->arguments.emplace_back());
    if (!ok || !begin.complete()) return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
    // Pointers are taken only after every string is in place, because a later emplace_back could
    // reallocate the vector and leave earlier data() pointers dangling.
    for (std::u16string& argument : main->arguments)
        main->pointers.push_back(argument.data());
    main->pointers.push_back(nullptr);

    int ends[2];
    // Non-blocking, so the signal handler's write never blocks and the reader's drain loop stops
    // when the pipe is empty.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return win32FromErrno(errno);
    signalRead_.reset(ends[0]);
    g_signalPipe = ends[1];
    stopReader_.reset(::eventfd(0, EFD_CLOEXEC));
    channel_ = std::move(channel);
    {
        MutexLock lock(mutex_);
        name_ = name;
        running_ = true;
        // Until the service reports otherwise, it counts as starting and not yet stopped.
        lastState_ = SERVICE_START_PENDING;
    }
    struct sigaction action {};
    action.sa_handler = onTerminate;
    ::sigaction(SIGTERM, &action, nullptr);
    // The reader starts before the main thread so that the acknowledgement of the main function's
    // first report can be received.
    StoppableThread reader("kdx-svc-channel", [this] { readChannel(); });

    DWORD threadId = 0;
    // main stays owned by run and outlives the thread, because run waits for the thread before
    // returning. If the thread cannot be created, run skips dispatching and returns 8.
    HANDLE thread = CreateThread(nullptr, 0, &Dispatcher::runMain, main.get(), 0, &threadId);
    if (thread) {
        SetThreadDescription(thread, u"kdx-svc-main");
        MutexLock lock(mutex_);
        for (;;) {
            // The loop keeps delivering controls queued before the main function returned, and
            // leaves only when both the queue is empty and the main function is done.
            while (queue_.empty() && !mainDone_)
                changed_.wait(lock);
            if (queue_.empty()) break;
            QueuedControl next = std::move(queue_.front());
            queue_.pop_front();
            // Handler and context are copied under the lock so the handler runs unlocked; a later
            // RegisterServiceCtrlHandlerExW affects only the controls after it.
            const LPHANDLER_FUNCTION_EX handler = handler_;
            void* const context = context_;
            lock.unlock();
            if (next.stillWanted && !next.stillWanted()) {
                lock.lock();
                continue;
            }
            // Without a registered handler, every control answers 1061.
            const DWORD result = handler ? handler(next.control, next.eventType,
                                                   next.data.empty() ? nullptr : next.data.data(), context)
                                         : ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
            if (next.sequence) {
                MessageWriter done;
                done.word(static_cast<std::uint32_t>(ChannelOp::ControlDone))
                    .word(next.sequence)
                    .word(result);
                send(done);
            }
            lock.lock();
        }
        // If the service never reported STOPPED, the dispatcher reports it so the manager sees the
        // end; the report may wait up to kAcknowledgeBound.
        const bool stopped = lastState_ == SERVICE_STOPPED;
        lock.unlock();
        if (!stopped) {
            const SERVICE_STATUS last{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
            report(&handle_, last);
        }
        WaitForSingleObject(thread, 0xFFFFFFFF);
        CloseHandle(thread);
    }
    const std::uint64_t one = 1;
    // Wakes the reader's poll on the eventfd; join then waits at most five seconds for it.
    [[maybe_unused]] const ssize_t n = ::write(stopReader_.get(), &one, sizeof(one));
    reader.join(std::chrono::seconds(5));
    {
        MutexLock lock(mutex_);
        running_ = false;
    }
    // 0 means success to the caller; the only failure past the Begin frame is the thread that
    // could not be created.
    return thread ? 0 : ERROR_NOT_ENOUGH_MEMORY;
}

DWORD Dispatcher::runMain(void* parameter) {
    auto* main = static_cast<Main*>(parameter);
    main->function(static_cast<DWORD>(main->arguments.size()), main->pointers.data());
    Dispatcher& self = *main->dispatcher;
    MutexLock lock(self.mutex_);
    self.mainDone_ = true;
    self.changed_.notifyAll();
    return 0;
}

void Dispatcher::readChannel() {
    bool channelOpen = true;
    for (;;) {
        // Once the channel is closed its slot holds -1, which poll ignores, so only the stop and
        // signal descriptors stay watched.
        pollfd fds[3] = {{stopReader_.get(), POLLIN, 0},
                         {signalRead_.get(), POLLIN, 0},
                         {channelOpen ? channel_.descriptor() : -1, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A stop request takes priority over any pending signal or frame.
        if (fds[0].revents) return;
        if (fds[1].revents) {
            char bytes[16];
            // Several SIGTERMs that arrived before one wake are drained together and become a
            // single stop control.
            while (::read(signalRead_.get(), bytes, sizeof bytes) > 0) {
            }
            // The result is ignored: after the main function returns, the stop is dropped.
            post({0, SERVICE_CONTROL_STOP, 0, {}});
        }
        if (fds[2].revents == 0) continue;
        ReceivedFrame frame;
        MessageReader reader({});
        std::uint32_t op = 0;
        bool ok = channel_.receiveFrame(detail::kManagerFrameLimits, frame) == 0;
        if (ok) {
            reader = MessageReader(frame.bytes());
            ok = reader.word(op);
        }
        // An acknowledgement carries nothing but its op; one with extra bytes falls through and
        // closes the channel.
        if (ok && op == static_cast<std::uint32_t>(ChannelOp::StatusAck) && reader.complete()) {
            MutexLock lock(mutex_);
            ++acknowledged_;
            changed_.notifyAll();
            continue;
        }
        // A Control frame needs sequence, control, event type and at most kMaxEventData bytes of
        // data, with nothing left over.
        QueuedControl control{};
        if (ok && op == static_cast<std::uint32_t>(ChannelOp::Control) && reader.word(control.sequence) &&
            reader.word(control.control) && reader.word(control.eventType) &&
            reader.bytes(control.data, detail::kMaxEventData) && reader.complete()) {
            post(std::move(control));
            continue;
        }
        // The manager has gone (or is out of step): the service goes on without it.
        channelOpen = false;
        MutexLock lock(mutex_);
        channelGone_ = true;
        changed_.notifyAll();
    }
}

// Controls are refused while no dispatcher runs and once the main function has returned, so
// nothing is queued that the loop would never deliver.
bool Dispatcher::post(QueuedControl control) {
    MutexLock lock(mutex_);
    if (!running_ || mainDone_) return false;
    queue_.push_back(std::move(control));
    changed_.notifyAll();
    return true;
}

// Send errors are ignored; a lost channel shows up through the reader instead.
void Dispatcher::send(const MessageWriter& message) {
    const std::span<const std::uint8_t> parts[] = {message.data()};
    // Frames of two threads never interleave: sendFrame writes one frame in one call of the lock's holder.
    static Mutex sending;
    MutexLock lock(sending);
    [[maybe_unused]] const int err = channel_.sendFrame(parts);
}

// Only the service named in Begin can register, with names compared by detail::sameServiceName;
// each call replaces the previous handler and context.
SERVICE_STATUS_HANDLE Dispatcher::registerHandler(std::u16string_view name, LPHANDLER_FUNCTION_EX handler,
                                                  void* context) {
    MutexLock lock(mutex_);
    if (!running_) {
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return nullptr;
    }
    if (!detail::sameServiceName(name, name_)) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    handler_ = handler;
    context_ = context;
    SetLastError(0);
    return &handle_;
}

// The handle and state are checked before the lock; states outside 1 to 7 are refused with 87.
BOOL Dispatcher::report(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS& status) {
    if (handle != &handle_) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (status.dwCurrentState < SERVICE_STOPPED || status.dwCurrentState > SERVICE_PAUSED) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MessageWriter message;
    message.word(static_cast<std::uint32_t>(ChannelOp::Status))
        .word(status.dwServiceType)
        .word(status.dwCurrentState)
        .word(status.dwControlsAccepted)
        .word(status.dwWin32ExitCode)
        .word(status.dwServiceSpecificExitCode)
        .word(status.dwCheckPoint)
        .word(status.dwWaitHint);
    MutexLock lock(mutex_);
    if (!running_) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Recorded even if the acknowledgement never comes, so the STOPPED report in run is skipped
    // once the service itself reported it.
    lastState_ = status.dwCurrentState;
    // Reports go out in the order they were given, each counted before the lock is given up.
    const std::uint64_t mine = ++sent_;
    lock.unlock();
    send(message);
    lock.lock();
    // TRUE is returned whether the acknowledgement came, the channel went away or the ten seconds
    // passed. With two reports numbered 1 and 2, the second waits until two acks are counted.
    const auto deadline = std::chrono::steady_clock::now() + kAcknowledgeBound;
    while (acknowledged_ < mine && !channelGone_)
        if (!changed_.waitUntil(lock, deadline)) break;
    SetLastError(0);
    return TRUE;
}

}  // namespace

// Only the first entry of the table is used; a null table, name or main function answers 87.
BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table) {
    if (!table || !table[0].lpServiceName || !table[0].lpServiceProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const char* variable = std::getenv(detail::kServiceChannelVariable);
    char* end = nullptr;
    const long fd = variable ? std::strtol(variable, &end, 10) : -1;
    // The variable must be all decimal digits naming an open descriptor from 3 to 1048576. For
    // example, "7" passes if descriptor 7 is open, while "7x" fails on the trailing character and
    // answers 1063.
    if (!variable || *end != '\0' || fd < 3 || fd > 1 << 20 || ::fcntl(static_cast<int>(fd), F_GETFD) < 0) {
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return FALSE;
    }
    // Claiming comes before the descriptor is taken over, so a second call leaves the environment
    // and descriptor untouched and answers 1056.
    if (!dispatcher().claim()) {
        SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
        return FALSE;
    }
    // The service's own children are no services of the manager.
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    ::unsetenv(detail::kServiceChannelVariable);
    UnixConnection channel;
    if (UnixConnection::fromDescriptor(UniqueFd(static_cast<int>(fd)), channel) != 0) {
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return FALSE;
    }
    if (const DWORD error = dispatcher().run(table[0], std::move(channel))) {
        SetLastError(error);
        return FALSE;
    }
    SetLastError(0);
    return TRUE;
}

// A null name or handler answers 87; everything else is decided by the running dispatcher.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR serviceName, LPHANDLER_FUNCTION_EX handler,
                                                    void* context) {
    if (!serviceName || !handler) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return dispatcher().registerHandler(serviceName, handler, context);
}

// A null status answers 87 before the handle is checked.
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS* status) {
    if (!status) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return dispatcher().report(handle, *status);
}

// The event data is copied into the queued control, so the caller's buffer need not outlive the
// call. Sequence 0 means no result is sent back.
bool detail::postServiceControl(DWORD control, DWORD eventType, std::span<const BYTE> eventData,
                                std::function<bool()> stillWanted) {
    return dispatcher().post({0, control, eventType,
                              std::vector<std::uint8_t>(eventData.begin(), eventData.end()),
                              std::move(stillWanted)});
}

// A null handle is never a status handle and is rejected without asking the dispatcher.
bool detail::isServiceStatusHandle(SERVICE_STATUS_HANDLE handle) {
    return handle && dispatcher().owns(handle);
}

}  // namespace plat
