#include "platform/kernel/death_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

namespace plat::detail {

struct DeathWatcher::Registration {
    std::vector<UniquePidfd> fds;
    std::vector<bool> fired;  // ended already: not polled again (a pidfd stays readable)
};

struct DeathWatcher::State {
    std::mutex mutex;
    std::map<std::uint64_t, Registration> registrations;  // PLAT_GUARDED_BY(mutex)
    std::vector<UniquePidfd>
        retired;             // PLAT_GUARDED_BY(mutex); closed by the watcher thread once its poll is over
    std::uint64_t next = 0;  // PLAT_GUARDED_BY(mutex)
    int wake = -1;           // eventfd that interrupts the poll when the set changes
};

DeathWatcher& DeathWatcher::instance() {
    static DeathWatcher* watcher =
        new DeathWatcher;  // never destroyed: its thread runs until the process ends
    return *watcher;
}

DeathWatcher::DeathWatcher() : state_(new State) {
    state_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::thread([this] { run(); }).detach();
}

std::uint64_t DeathWatcher::add(std::vector<UniquePidfd> pidfds) {
    std::uint64_t id;
    {
        std::lock_guard lock(state_->mutex);
        id = ++state_->next;
        Registration& r = state_->registrations[id];
        r.fired.assign(pidfds.size(), false);
        r.fds = std::move(pidfds);
    }
    const std::uint64_t one = 1;
    (void)!::write(state_->wake, &one, sizeof one);
    return id;
}

void DeathWatcher::remove(std::uint64_t registration) {
    {
        std::lock_guard lock(state_->mutex);
        const auto it = state_->registrations.find(registration);
        if (it == state_->registrations.end()) return;
        for (UniquePidfd& fd : it->second.fds)
            state_->retired.push_back(std::move(fd));
        state_->registrations.erase(it);
    }
    const std::uint64_t one = 1;
    (void)!::write(state_->wake, &one, sizeof one);
}

void DeathWatcher::run() {
    std::vector<pollfd> polled;
    for (;;) {
        polled.clear();
        polled.push_back({state_->wake, POLLIN, 0});
        {
            std::lock_guard lock(state_->mutex);
            state_->retired.clear();
            for (const auto& [id, r] : state_->registrations)
                for (std::size_t i = 0; i < r.fds.size(); ++i)
                    if (!r.fired[i]) polled.push_back({r.fds[i].get(), POLLIN, 0});
        }
        if (::poll(polled.data(), polled.size(), -1) < 0) continue;  // EINTR: poll again
        if (polled[0].revents & POLLIN) {
            std::uint64_t count;
            (void)!::read(state_->wake, &count, sizeof count);
        }
        bool ended = false;
        {
            std::lock_guard lock(state_->mutex);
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
