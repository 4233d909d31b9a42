#include "platform/kernel/death_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include "platform/base/mutex.h"
#include "platform/base/named_thread.h"

namespace plat::detail {
namespace {

// The thread answers its wake descriptor at once; the bound only matters for a thread stuck elsewhere.
constexpr std::chrono::milliseconds kStopTimeout{2000};

std::atomic<DeathWatcher*> made{nullptr};

// Stops the thread when this library unloads or the process exits normally. It is constructed when the
// library loads, before any static that a later module or the program makes, so it is destroyed after
// them: a static destructor elsewhere that still waits on a process is served until then.
struct StopAtExit {
    ~StopAtExit() {
        if (DeathWatcher* watcher = made.load()) watcher->stop();
    }
} stopAtExit;

}  // namespace

struct DeathWatcher::Registration {
    std::vector<UniquePidfd> fds;
    std::vector<bool> fired;  // ended already: not polled again (a pidfd stays readable)
};

struct DeathWatcher::State {
    Mutex mutex;
    std::map<std::uint64_t, Registration> registrations PLAT_GUARDED_BY(mutex);
    // Closed by the watcher thread once its poll is over, so a descriptor number is not reused under it.
    std::vector<UniquePidfd> retired PLAT_GUARDED_BY(mutex);
    std::uint64_t next PLAT_GUARDED_BY(mutex) = 0;
    std::uint64_t generation PLAT_GUARDED_BY(mutex) = 0;  // a thread of an older one returns
    std::unique_ptr<StoppableThread> thread PLAT_GUARDED_BY(mutex);
    int startedBy PLAT_GUARDED_BY(mutex) = 0;  // the process the thread runs in
    UniqueFd wake;                             // eventfd that interrupts the poll when the set changes
};

DeathWatcher& DeathWatcher::instance() {
    static DeathWatcher* watcher = [] {
        auto* w = new DeathWatcher;  // never destroyed: see the class comment
        made.store(w);
        return w;
    }();
    return *watcher;
}

DeathWatcher::DeathWatcher() : state_(new State) {
    state_->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

void DeathWatcher::wake() noexcept {
    const std::uint64_t one = 1;
    (void)!::write(state_->wake.get(), &one, sizeof one);
}

std::uint64_t DeathWatcher::add(std::vector<UniquePidfd> pidfds) {
    std::uint64_t id;
    {
        MutexLock lock(state_->mutex);
        id = ++state_->next;
        Registration& r = state_->registrations[id];
        r.fired.assign(pidfds.size(), false);
        r.fds = std::move(pidfds);
        if (!state_->thread) {
            const std::uint64_t generation = state_->generation;
            state_->startedBy = ::getpid();
            state_->thread =
                std::make_unique<StoppableThread>("kdx-death", [this, generation] { run(generation); });
        }
    }
    wake();
    return id;
}

void DeathWatcher::remove(std::uint64_t registration) {
    {
        MutexLock lock(state_->mutex);
        const auto it = state_->registrations.find(registration);
        if (it == state_->registrations.end()) return;
        for (UniquePidfd& fd : it->second.fds)
            state_->retired.push_back(std::move(fd));
        state_->registrations.erase(it);
        if (!state_->thread) state_->retired.clear();  // nothing polls them
    }
    wake();
}

bool DeathWatcher::stop() {
    std::unique_ptr<StoppableThread> thread;
    {
        MutexLock lock(state_->mutex);
        // In a child made by fork the thread stayed in the parent, and so may a lock it held: leave it all.
        if (!state_->thread || state_->startedBy != ::getpid()) return !state_->thread;
        ++state_->generation;
        thread = std::move(state_->thread);
    }
    wake();
    const bool joined = thread->join(kStopTimeout);
    if (joined) {
        MutexLock lock(state_->mutex);
        state_->retired.clear();
    }
    return joined;
}

void DeathWatcher::run(std::uint64_t generation) {
    std::vector<pollfd> polled;
    for (;;) {
        polled.clear();
        polled.push_back({state_->wake.get(), POLLIN, 0});
        {
            MutexLock lock(state_->mutex);
            if (state_->generation != generation) return;
            state_->retired.clear();
            for (const auto& [id, r] : state_->registrations)
                for (std::size_t i = 0; i < r.fds.size(); ++i)
                    if (!r.fired[i]) polled.push_back({r.fds[i].get(), POLLIN, 0});
        }
        if (::poll(polled.data(), polled.size(), -1) < 0) continue;  // EINTR: poll again
        if (polled[0].revents & POLLIN) {
            std::uint64_t count;
            (void)!::read(state_->wake.get(), &count, sizeof count);
        }
        bool ended = false;
        {
            MutexLock lock(state_->mutex);
            for (std::size_t p = 1; p < polled.size(); ++p) {
                if (!polled[p].revents) continue;
                for (auto& [id, r] : state_->registrations)
                    for (std::size_t i = 0; i < r.fds.size(); ++i)
                        if (r.fds[i].get() == polled[p].fd) r.fired[i] = true;
                ended = true;
            }
        }
        if (ended) bumpAndWake(futex());
    }
}

}  // namespace plat::detail
