#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include "platform/base/named_thread.h"
#include "platform/base/types.h"
#include "platform/base/unique_fd.h"

// The prefix's simulated devices as an event source: an inotify watch of the daemons' socket folder.
//
// A socket that appears and accepts a connection is an arrival. Its daemon binds before it listens, so a
// socket that refuses at first is probed again a few times, more slowly each time, before it counts as a
// file left behind. A present device goes away when its socket is removed (unplug, the daemon's stop) or
// when the daemon that listened on it dies, which a process descriptor of its pid (from the probe
// connection's peer credentials) tells at once, also after SIGKILL, when the socket file stays.
namespace plat {

class SimulatedDeviceWatch final {
  public:
    using Announce = std::function<void(DWORD eventType, std::u16string_view path)>;

    // Starts watching; the sockets present now are known without being announced. When the folder
    // cannot be watched, logs that once and announces nothing. Any thread.
    explicit SimulatedDeviceWatch(Announce announce);
    SimulatedDeviceWatch(const SimulatedDeviceWatch&) = delete;
    SimulatedDeviceWatch& operator=(const SimulatedDeviceWatch&) = delete;
    // Stops and joins the watching thread. Any thread but the watcher's.
    ~SimulatedDeviceWatch();

  private:
    struct Present {
        std::u16string path;
        UniqueFd pidfd;
    };
    struct Pending {
        std::chrono::steady_clock::time_point next;
        std::chrono::milliseconds delay;
    };

    void run();
    // Probes the socket: true with the device recorded when a daemon accepts, else false. Watcher only.
    bool probe(const std::string& name);
    void appeared(const std::string& name);
    void removed(const std::string& name);
    void readEvents();
    int pollTimeout() const;

    Announce announce_;
    UniqueFd inotify_;
    UniqueFd wake_;
    std::string folder_;
    // The watcher thread's own state.
    std::map<std::string, Present> present_;  // by socket file name
    std::map<std::string, Pending> pending_;
    std::unique_ptr<StoppableThread> thread_;
};

}  // namespace plat
