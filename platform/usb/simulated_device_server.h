#pragma once
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/mutex.h"
#include "platform/base/named_thread.h"
#include "platform/base/unique_fd.h"
#include "platform/devices/simulated_usb_device.h"
#include "platform/ipc/unix_listener.h"

namespace plat {

// Serves a simulated device to the processes of the prefix: listens on the device's socket in the prefix
// (simulatedDeviceSocket of its identity), and runs each connection as one session of the device. The
// daemon of the simulated scanner runs one of these; device files of any process of the prefix open it.
class PLAT_API SimulatedDeviceServer final {
  public:
    explicit SimulatedDeviceServer(std::shared_ptr<SimulatedUsbDevice> device);
    SimulatedDeviceServer(const SimulatedDeviceServer&) = delete;
    SimulatedDeviceServer& operator=(const SimulatedDeviceServer&) = delete;
    // Stops listening, cuts every connection (their device files see 1167) and joins the threads.
    ~SimulatedDeviceServer();

    // Starts listening (the device arrives): 0, or an errno value. Listening already is not an error.
    // The socket is made owner-only, so only the prefix's account opens the device. Any thread.
    int listen();
    // Stops listening and removes the socket (the device is gone for new opens; sessions stay). Any thread.
    void unlisten();
    std::filesystem::path socketPath() const { return socket_; }

  private:
    class Connection;
    struct Worker;
    void acceptLoop(const UnixListener& listener, int wakeFd);

    std::shared_ptr<SimulatedUsbDevice> device_;
    std::filesystem::path socket_;
    Mutex mutex_;
    // An eventfd that ends the accept loop, there while listening (the loop owns the listener, so it goes
    // with the loop).
    UniqueFd wake_ PLAT_GUARDED_BY(mutex_);
    std::thread acceptor_ PLAT_GUARDED_BY(mutex_);
    std::vector<std::unique_ptr<Worker>> workers_ PLAT_GUARDED_BY(mutex_);  // one per connection
};

}  // namespace plat
