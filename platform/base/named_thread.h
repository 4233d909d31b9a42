#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include "platform/base/export.h"

// Thread names, as /proc/<pid>/task/<tid>/comm and debuggers show them (the kernel keeps 15 bytes), and a
// thread that is stopped cooperatively and joined with a time-out.
namespace plat {

// `name` cut to what the kernel keeps of a thread's name (15 bytes), never inside a UTF-8 character.
PLAT_API std::string threadName(std::string_view name);

// Names the calling thread. Any thread.
PLAT_API void nameCurrentThread(std::string_view name) noexcept;

// Starts `body` on a new thread that has named itself before this call returns (and before the body
// runs, so a body may rename its thread for its own work).
template <class Body>
std::thread startNamedThread(std::string_view name, Body body) {
    auto named = std::make_shared<std::atomic<bool>>(false);  // shared: the thread may touch it last
    std::thread thread([name = std::string(name), named, body = std::move(body)]() mutable {
        nameCurrentThread(name);
        named->store(true);
        named->notify_one();
        body();
    });
    named->wait(false);
    return thread;
}

// A named thread whose body runs until its owner asks it to return, by a flag and a wake descriptor of the
// owner's, and is then joined with a time-out. A body that does not return in time is logged and left
// detached, its memory in place: nothing is killed. In a child made by fork the thread does not exist, so
// it is left alone there.
class PLAT_API StoppableThread final {
  public:
    StoppableThread(std::string_view name, std::function<void()> body);
    StoppableThread(const StoppableThread&) = delete;
    StoppableThread& operator=(const StoppableThread&) = delete;
    ~StoppableThread();  // a thread not joined by then is left detached

    // Once the owner has asked the body to return: waits up to `timeout` for it and joins the thread. True
    // when it was joined. Any thread but this one.
    bool join(std::chrono::milliseconds timeout);

  private:
    struct Finish;
    std::string name_;
    std::shared_ptr<Finish> finish_;
    std::thread thread_;
    int startedBy_;  // the process that started it
};

}  // namespace plat
