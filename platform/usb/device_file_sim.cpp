// The simulator back end of the device file: a simulated device attached in this process, or one that a
// daemon of the prefix serves over the simulated cable.

#include <poll.h>
#include <algorithm>
#include <cerrno>
#include <map>
#include <thread>
#include "platform/base/mutex.h"
#include "platform/base/named_thread.h"
#include "platform/base/win32_error.h"
#include "platform/devices/simulated_usb_device.h"
#include "platform/ipc/unix_connection.h"
#include "platform/usb/device_file.h"
#include "platform/usb/sim_cable.h"
#include "platform/usb/usb_connection.h"

namespace plat::detail {
namespace {

class InProcessConnection final : public UsbConnection {
  public:
    InProcessConnection(std::shared_ptr<SimulatedUsbDevice> device, std::uint64_t session)
        : device_(std::move(device)), session_(session) {}
    ~InProcessConnection() override { device_->close(session_); }

    void submit(std::uint64_t id, const UsbTransfer& transfer, UsbCompletion done) override {
        device_->submit(session_, id, transfer, std::move(done));
    }
    void cancel(std::uint64_t id) override { device_->cancel(session_, id); }

  private:
    std::shared_ptr<SimulatedUsbDevice> device_;
    std::uint64_t session_;
};

// One connection to a daemon per open. A reader thread delivers the completions; when the daemon goes away
// every transfer still running ends as on an unplugged device. The reader receives a completion of any
// running transfer in one buffer of its size: an image read's answer is large, and a buffer that grows as
// it arrives would copy most of it again before the caller's own copy.
class SocketConnection final : public UsbConnection {
  public:
    explicit SocketConnection(UnixConnection connection) : connection_(std::move(connection)) {
        reader_ = startNamedThread("kdx-sim-reader", [this] { readLoop(); });
    }

    ~SocketConnection() override {
        connection_.shutdown();
        reader_.join();
    }

    void submit(std::uint64_t id, const UsbTransfer& transfer, UsbCompletion done) override {
        {
            MutexLock lock(mutex_);
            if (!broken_) {
                running_.emplace(id, Running{std::move(done), transfer.inLength});
                done = nullptr;
            }
        }
        if (done) {
            done(UsbResult{UsbStatus::Gone, {}, 0});
            return;
        }
        cable::Message m;
        m.type = cable::Type::Submit;
        m.id = id;
        m.transfer = transfer;
        if (send(m) != 0) {
            // Whoever takes the completion out of the list calls it: this thread or the reader ending.
            UsbCompletion mine = take(id);
            if (mine) mine(UsbResult{UsbStatus::Gone, {}, 0});
        }
    }

    void cancel(std::uint64_t id) override {
        cable::Message m;
        m.type = cable::Type::Cancel;
        m.id = id;
        send(m);  // a broken cable ends the transfer from the reader
    }

    // A daemon that does not complete a cancel is stopped or hung: the transfer ends here, a completion
    // that still comes from it is ignored, and nothing more is sent to it.
    bool abandon(std::uint64_t id) override {
        UsbCompletion done;
        {
            MutexLock lock(mutex_);
            broken_ = true;
            const auto it = running_.find(id);
            if (it != running_.end()) {
                done = std::move(it->second.done);
                running_.erase(it);
            }
        }
        if (done) done(UsbResult{UsbStatus::Cancelled, {}, 0});
        return true;
    }

  private:
    int send(const cable::Message& m) {
        MutexLock lock(writeMutex_);
        return cable::writeMessage(connection_, m);
    }

    UsbCompletion take(std::uint64_t id) {
        MutexLock lock(mutex_);
        const auto it = running_.find(id);
        if (it == running_.end()) return nullptr;
        UsbCompletion done = std::move(it->second.done);
        running_.erase(it);
        return done;
    }

    // The largest completion body a running transfer can bring.
    std::uint32_t expectedBody() {
        MutexLock lock(mutex_);
        std::uint32_t most = 0;
        for (const auto& entry : running_)
            most = std::max(most, cable::completeBodySize(entry.second.inLength));
        return most;
    }

    // Until the next frame starts (or the stream ends): a completion is only sent for a transfer that
    // was submitted, so the transfers running then include the one it completes.
    bool waitForFrame() {
        pollfd ready{connection_.descriptor(), POLLIN, 0};
        int n;
        do {
            n = ::poll(&ready, 1, -1);
        } while (n < 0 && errno == EINTR);
        return n > 0;
    }

    void readLoop() {
        SharedBytes body;
        while (waitForFrame() && cable::readBody(connection_, body, expectedBody()) == 0) {
            const auto m = cable::decode(body);
            if (!m || m->type != cable::Type::Complete)
                break;  // a daemon that breaks the protocol is cut off
            if (UsbCompletion done = take(m->id)) done(std::move(m->result));
        }
        std::map<std::uint64_t, Running> left;
        {
            MutexLock lock(mutex_);
            broken_ = true;
            left.swap(running_);
        }
        for (auto& entry : left)
            entry.second.done(UsbResult{UsbStatus::Gone, {}, 0});
    }

    struct Running {
        UsbCompletion done;
        std::uint32_t inLength;
    };

    UnixConnection connection_;
    Mutex writeMutex_;  // one message at a time on the stream
    Mutex mutex_;
    std::map<std::uint64_t, Running> running_ PLAT_GUARDED_BY(mutex_);
    bool broken_ PLAT_GUARDED_BY(mutex_) = false;
    std::thread reader_;
};

DWORD connectDaemon(const UsbInterfaceId& id, std::unique_ptr<UsbConnection>& connection) {
    const auto socketPath = simulatedDeviceSocket(id);
    if (!socketPath) return ERROR_FILE_NOT_FOUND;
    UnixConnection daemon;
    if (const int err = UnixConnection::connect(*socketPath, daemon))
        return err == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;

    cable::Message open;
    open.type = cable::Type::Open;
    open.version = cable::kVersion;
    if (cable::writeMessage(daemon, open) != 0) return ERROR_FILE_NOT_FOUND;  // the daemon went away
    // A stopped daemon still has its socket accept the connection, and never answers.
    pollfd answer{daemon.descriptor(), POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&answer, 1, static_cast<int>(deviceEndBound().count()));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return ERROR_SEM_TIMEOUT;
    SharedBytes body;
    if (ready < 0 || cable::readBody(daemon, body) != 0)
        return ERROR_FILE_NOT_FOUND;  // the daemon went away while we knocked
    const auto reply = cable::decode(body);
    if (!reply || reply->type != cable::Type::OpenReply) return ERROR_GEN_FAILURE;
    if (reply->result.status != UsbStatus::Completed) return win32FromUsbStatus(reply->result.status);
    connection = std::make_unique<SocketConnection>(std::move(daemon));
    return ERROR_SUCCESS;
}

}  // namespace

DWORD openSimulatedConnection(const UsbInterfaceId& id, std::unique_ptr<UsbConnection>& connection) {
    if (std::shared_ptr<SimulatedUsbDevice> device = findSimulatedDevice(id)) {
        const std::uint64_t session = newSimulatedSession();
        const UsbStatus status = device->open(session);
        if (status != UsbStatus::Completed) return win32FromUsbStatus(status);
        connection = std::make_unique<InProcessConnection>(std::move(device), session);
        return ERROR_SUCCESS;
    }
    return connectDaemon(id, connection);
}

}  // namespace plat::detail
