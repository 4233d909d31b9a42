#include "platform/base/named_thread.h"

#include <pthread.h>
#include <unistd.h>
#include <cstdio>
#include "platform/base/mutex.h"

namespace plat {

std::string threadName(std::string_view name) {
    constexpr std::size_t kNameBytes = 15;  // the kernel's limit, without the terminator
    if (name.size() <= kNameBytes) return std::string(name);
    std::size_t end = kNameBytes;
    // Never half a character: back off over UTF-8 continuation bytes to the start of the cut one.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return std::string(name.substr(0, end));
}

void nameCurrentThread(std::string_view name) noexcept {
    ::pthread_setname_np(::pthread_self(), threadName(name).c_str());
}

// Shared with the thread, so a thread left running after a time-out still has it.
struct StoppableThread::Finish {
    Mutex mutex;
    CondVar ended;
    bool done PLAT_GUARDED_BY(mutex) = false;
};

StoppableThread::StoppableThread(std::string_view name, std::function<void()> body)
    : name_(threadName(name)), finish_(std::make_shared<Finish>()), startedBy_(::getpid()) {
    thread_ = startNamedThread(name_, [finish = finish_, body = std::move(body)] {
        body();
        MutexLock lock(finish->mutex);
        finish->done = true;
        finish->ended.notifyAll();
    });
}

StoppableThread::~StoppableThread() {
    if (thread_.joinable()) thread_.detach();
}

bool StoppableThread::join(std::chrono::milliseconds timeout) {
    if (!thread_.joinable()) return true;
    if (::getpid() != startedBy_) {  // forked: the thread stayed in the parent
        thread_.detach();
        return false;
    }
    bool done;
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        MutexLock lock(finish_->mutex);
        while (!finish_->done)
            if (!finish_->ended.waitUntil(lock, deadline)) break;
        done = finish_->done;
    }
    if (!done) {
        std::fprintf(stderr, "kdx: thread %s did not end within %lld ms; left running\n", name_.c_str(),
                     static_cast<long long>(timeout.count()));
        thread_.detach();
        return false;
    }
    thread_.join();
    return true;
}

}  // namespace plat
