/*
 * Reaps ended children through their pidfds so that none stays a zombie. add reaps a child at once
 * when it has already ended. Otherwise it stores the pidfd under the mutex, starts the single
 * reaper thread the first time one is needed, and writes the eventfd. Each round, the thread reaps
 * whatever has ended, rebuilds its poll set from the remaining list, and sleeps until a child's
 * pidfd turns readable or the eventfd is written. The destructor of the function-local singleton
 * sets stopping_, wakes the thread and joins it.
 */
#include "platform/kernel/child_reaper.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <memory>
#include <vector>
#include "platform/base/mutex.h"
#include "platform/base/named_thread.h"

namespace plat::detail {
namespace {

// True when the child has ended and is now reaped.
bool reapIfEnded(int pidfd) {
    siginfo_t info{};
    int rc;
    // With WNOHANG, waitid returns 0 and leaves si_pid at 0 while the child still runs; an
    // interrupted call is retried.
    do
        rc = ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG);
    while (rc != 0 && errno == EINTR);
    // ECHILD: someone else reaped it (or it is not our child); nothing is left to wait for.
    return rc != 0 || info.si_pid != 0;
}

class ChildReaper final {
  public:
    static ChildReaper& instance() {
        static ChildReaper reaper;
        return reaper;
    }

    void add(UniquePidfd pidfd) {
        // A child that has already ended never enters the list, so it alone does not start the
        // thread.
        if (reapIfEnded(pidfd.get())) return;
        MutexLock lock(mutex_);
        children_.push_back(std::move(pidfd));
        // The thread is created under the lock, so two concurrent adds cannot both start one.
        if (!thread_) thread_ = std::make_unique<StoppableThread>("kdx-reaper", [this] { run(); });
        // The write makes the thread's poll return, so the new pidfd joins the next poll set.
        wakeLocked();
    }

    ~ChildReaper() {
        std::unique_ptr<StoppableThread> thread;
        {
            MutexLock lock(mutex_);
            stopping_ = true;
            wakeLocked();
            thread = std::move(thread_);
        }
        // The join happens after the lock is released, because run takes the same mutex on each
        // round; the wait is bounded at two seconds.
        if (thread) thread->join(std::chrono::seconds(2));
    }

  private:
    // The nonblocking flag lets run's read return at once when the counter is 0, for example when
    // only a child's pidfd woke the poll.
    ChildReaper() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    void wakeLocked() PLAT_REQUIRES(mutex_) {
        const std::uint64_t one = 1;
        // eventfd adds the writes to one counter, so several writes before a read still give a
        // single wake-up.
        [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
    }

    void run() {
        for (;;) {
            // The wake descriptor is slot 0 and is rebuilt each round along with the children.
            std::vector<pollfd> watched{{wake_.get(), POLLIN, 0}};
            {
                MutexLock lock(mutex_);
                if (stopping_) return;
                // Ended children are reaped and removed before polling, so a pidfd that stays
                // readable is not polled again.
                std::erase_if(children_, [](const UniquePidfd& c) { return reapIfEnded(c.get()); });
                for (const UniquePidfd& c : children_)
                    watched.push_back({c.get(), POLLIN, 0});
            }
            // The descriptors stay open meanwhile: only this thread removes them from the list.
            if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) return;
            std::uint64_t count;
            // Draining the counter lets the next poll block again.
            [[maybe_unused]] const ssize_t n = ::read(wake_.get(), &count, sizeof count);
        }
    }

    UniqueFd wake_;
    Mutex mutex_;
    std::vector<UniquePidfd> children_ PLAT_GUARDED_BY(mutex_);
    bool stopping_ PLAT_GUARDED_BY(mutex_) = false;
    std::unique_ptr<StoppableThread> thread_ PLAT_GUARDED_BY(mutex_);
};

}  // namespace

void reapWhenEnded(UniquePidfd pidfd) {
    ChildReaper::instance().add(std::move(pidfd));
}

}  // namespace plat::detail
