#pragma once
#include <atomic>
#include <filesystem>
#include <thread>
#include "platform/base/unique_fd.h"
#include "platform/ipc/unix_listener.h"

namespace plat {

// The prefix's service manager: holds the prefix's manager lock, listens on the owner-only socket and
// admits connections of its own account only.
class ManagerDaemon final {
  public:
    ManagerDaemon() = default;
    ManagerDaemon(const ManagerDaemon&) = delete;
    ManagerDaemon& operator=(const ManagerDaemon&) = delete;
    ~ManagerDaemon();

    // Takes the prefix: 0, EBUSY when another daemon serves it, EPERM when the prefix belongs to another
    // account, or an errno value. Main thread only.
    int start();
    // Serves connections until stop(). Main thread only.
    void run();
    // Makes run() return. Safe in a signal handler (it writes to an eventfd).
    void stop() noexcept;

    const std::filesystem::path& socketPath() const { return socket_; }

  private:
    void admit();

    std::filesystem::path socket_;
    UniqueFd lock_;
    UniqueFd wake_;
    UnixListener listener_;
};

}  // namespace plat
