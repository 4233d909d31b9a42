#include "platform/base/named_thread.h"

#include <pthread.h>
#include <unistd.h>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace plat {
namespace {

constexpr std::size_t kNameBytes = 15;  // the kernel's limit, without the terminator

std::string shortened(std::string_view name) {
    return std::string(name.substr(0, kNameBytes));
}

}  // namespace

void nameCurrentThread(std::string_view name) noexcept {
    ::pthread_setname_np(::pthread_self(), shortened(name).c_str());
}

// Shared with the thread, so a thread left running after a time-out still has it.
struct StoppableThread::Finish {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;  // guarded by mutex
};

StoppableThread::StoppableThread(std::string_view name, std::function<void()> body)
    : name_(shortened(name)), finish_(std::make_shared<Finish>()), startedBy_(::getpid()) {
    thread_ = startNamedThread(name_, [finish = finish_, body = std::move(body)] {
        body();
        std::lock_guard lock(finish->mutex);
        finish->done = true;
        finish->ended.notify_all();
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
        std::unique_lock lock(finish_->mutex);
        done = finish_->ended.wait_for(lock, timeout, [&] { return finish_->done; });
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
