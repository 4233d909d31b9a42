// The console control router.
//
// SIGINT and SIGHUP are received by one thread of the platform ("kdx-console"), which keeps both blocked
// and reads them from a signalfd, then calls the handlers there; nothing but forwarding happens in signal
// context. The signals are process-directed, so the kernel gives each one to any thread that does not
// block it, and threads that existed before the first handler was added (or that are started by code
// that knows nothing of this) do not block them. Changing another thread's mask is impossible, so every
// thread is covered by a disposition instead: the router installs a signal action for both signals whose
// only work is tgkill to the router's thread. Wherever the kernel delivers the signal, it ends up pending
// on the router's thread (where it is blocked), and when every thread blocks it, it stays pending for the
// process, which the signalfd reads as well. The router's own mask is set before its thread starts (the
// creating thread blocks both around the creation and then restores its own mask), so no signal can reach
// it unblocked. The action is installed only once the thread's id is known.
//
// When every handler answers FALSE the router restores the default action and raises the signal on its
// own thread, then unblocks it: the default action ends the whole process with the signal's status.
#include "platform/kernel/console_control.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <deque>
#include <future>
#include <memory>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/mutex.h"
#include "platform/base/named_thread.h"
#include "platform/base/unique_fd.h"
#include "platform/base/win32_error.h"

namespace plat {
namespace {

constexpr int kSignals[] = {SIGINT, SIGHUP};

DWORD controlTypeOf(int signal) {
    return signal == SIGINT ? CTRL_C_EVENT : CTRL_CLOSE_EVENT;
}

sigset_t signalSet() {
    sigset_t set;
    ::sigemptyset(&set);
    for (int signal : kSignals)
        ::sigaddset(&set, signal);
    return set;
}

std::atomic<pid_t> routerThreadId{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read in signal context");

// Signal context: async-signal-safe calls only.
void forwardToRouter(int signal) {
    const int saved = errno;
    ::syscall(SYS_tgkill, ::getpid(), routerThreadId.load(std::memory_order_relaxed), signal);
    errno = saved;
}

class ConsoleControlRouter final {
  public:
    // The router of this process, started on first use; never destroyed, since a signal may arrive while
    // static destructors run.
    static ConsoleControlRouter& instance() {
        static ConsoleControlRouter* router = new ConsoleControlRouter;
        return *router;
    }

    BOOL add(PHANDLER_ROUTINE handler) {
        MutexLock lock(mutex_);
        handlers_.push_back(handler);
        return TRUE;
    }

    BOOL remove(PHANDLER_ROUTINE handler) {
        MutexLock lock(mutex_);
        for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it) {
            if (*it != handler) continue;
            handlers_.erase(std::next(it).base());
            return TRUE;
        }
        return FALSE;
    }

    bool raise(DWORD type) {
        auto request = std::make_shared<Request>(Request{type, {}});
        std::future<bool> answer = request->answer.get_future();
        {
            MutexLock lock(mutex_);
            requests_.push_back(request);
        }
        const std::uint64_t one = 1;
        if (::write(wake_.get(), &one, sizeof one) != sizeof one) return false;
        return answer.get();
    }

  private:
    struct Request {
        DWORD type;
        std::promise<bool> answer;
    };

    ConsoleControlRouter()
        : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), signals_(signalFdFor(signalSet())) {
        const sigset_t set = signalSet();
        sigset_t previous;
        ::pthread_sigmask(SIG_BLOCK, &set, &previous);
        thread_ = startNamedThread("kdx-console", [this] { run(); });
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        started_.wait(0);  // the thread has published its id

        struct sigaction action {};
        action.sa_handler = forwardToRouter;
        action.sa_flags = SA_RESTART;
        ::sigfillset(&action.sa_mask);
        for (int signal : kSignals)
            ::sigaction(signal, &action, nullptr);
    }

    static UniqueFd signalFdFor(const sigset_t& set) {
        return UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    }

    // The router's thread; runs for the life of the process.
    void run() {
        routerThreadId.store(static_cast<pid_t>(::syscall(SYS_gettid)));
        started_.store(1);
        started_.notify_one();
        pollfd fds[] = {{signals_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) continue;  // EINTR
            if (fds[0].revents & POLLIN) takeSignals();
            if (fds[1].revents & POLLIN) takeRequests();
        }
    }

    void takeSignals() {
        signalfd_siginfo info;
        while (::read(signals_.get(), &info, sizeof info) == sizeof info) {
            const int signal = static_cast<int>(info.ssi_signo);
            if (!dispatch(controlTypeOf(signal))) endAsTheSignalWould(signal);
        }
    }

    void takeRequests() {
        std::uint64_t count;
        while (::read(wake_.get(), &count, sizeof count) == sizeof count) {
        }
        for (;;) {
            std::shared_ptr<Request> request;
            {
                MutexLock lock(mutex_);
                if (requests_.empty()) return;
                request = std::move(requests_.front());
                requests_.pop_front();
            }
            request->answer.set_value(dispatch(request->type));
        }
    }

    // Calls the handlers, the last added first, until one answers TRUE. Without the lock, so a handler may
    // add or remove handlers; those take effect from the next type.
    bool dispatch(DWORD type) {
        std::vector<PHANDLER_ROUTINE> handlers;
        {
            MutexLock lock(mutex_);
            handlers = handlers_;
        }
        for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
            try {
                if ((*it)(type)) return true;
            } catch (...) {
                std::fprintf(stderr, "kdx: a console control handler threw for type %u\n", type);
            }
        }
        return false;
    }

    [[noreturn]] static void endAsTheSignalWould(int signal) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        ::sigaction(signal, &action, nullptr);
        ::raise(signal);  // pending on this thread, where it is blocked
        sigset_t set;
        ::sigemptyset(&set);
        ::sigaddset(&set, signal);
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // delivered here: the default action ends the process
        ::_exit(128 + signal);                          // not reached
    }

    Mutex mutex_;
    std::vector<PHANDLER_ROUTINE> handlers_ PLAT_GUARDED_BY(mutex_);
    std::deque<std::shared_ptr<Request>> requests_ PLAT_GUARDED_BY(mutex_);
    UniqueFd wake_;
    UniqueFd signals_;
    std::atomic<int> started_{0};
    std::thread thread_;
};

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    if (handler && (add ? ConsoleControlRouter::instance().add(handler)
                        : ConsoleControlRouter::instance().remove(handler)))
        return TRUE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL raiseConsoleControl(DWORD ctrlType) {
    return ConsoleControlRouter::instance().raise(ctrlType) ? TRUE : FALSE;
}

}  // namespace plat
