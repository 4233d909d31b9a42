#pragma once
#include <atomic>
#include <filesystem>
#include <list>
#include <memory>
#include "platform/base/mutex.h"
#include "platform/base/named_thread.h"
#include "platform/base/unique_fd.h"
#include "platform/ipc/unix_listener.h"
#include "platform/service/service_table.h"

namespace plat {

// The prefix's service manager: holds the prefix's manager lock, listens on the owner-only socket, admits
// connections of its own account only, starts the automatic services (the substitute machine's boot),
// serves each client on a thread of its own, and at its end shuts its services down.
class ManagerDaemon final {
  public:
    ManagerDaemon();
    ManagerDaemon(const ManagerDaemon&) = delete;
    ManagerDaemon& operator=(const ManagerDaemon&) = delete;
    ~ManagerDaemon();

    // Takes the prefix: 0, EBUSY when another daemon serves it, EPERM when the prefix belongs to another
    // account, or an errno value. Main thread only.
    int start();
    // Boots, serves until stop(), then shuts the services down: shutdown (5) to those that accept it, stop
    // (1) to those still running, at most kServiceShutdownBound for all to end, then kills what is left.
    // Main thread only (the services' parent-death signal follows it).
    void run();
    // Makes run() return. Safe in a signal handler (it writes to an eventfd).
    void stop() noexcept;
    // Replaces how long a control waits for a service's handler (tests of the time-out). Before run().
    void setHandlerBound(DWORD milliseconds) { table_.setHandlerBound(milliseconds); }

    const std::filesystem::path& socketPath() const { return socket_; }

  private:
    struct Client;
    // One turn of the main loop, waiting at most `timeoutMs` (-1: no limit): false once stop() was asked.
    bool step(int timeoutMs);
    void admit();
    void serve(Client& client);
    void boot();
    void shutdown();

    std::filesystem::path socket_;
    UniqueFd lock_;
    UniqueFd wake_;
    UnixListener listener_;
    detail::ServiceTable table_;
    std::list<std::unique_ptr<Client>> clients_;  // main thread only
    std::unique_ptr<StoppableThread> boot_;
};

}  // namespace plat
