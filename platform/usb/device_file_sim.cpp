// The simulator back end of the device file: a simulated device attached in this process, or one that a
// daemon of the prefix serves over the simulated cable.

#include <poll.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <span>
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

    // The device's answer shares its own buffer: the device file copies from it.
    void submit(std::uint64_t id, const UsbTransfer& transfer, std::span<std::uint8_t> /*landing*/,
                UsbCompletion done) override {
        device_->submit(session_, id, transfer, std::move(done));
    }
    void cancel(std::uint64_t id) override { device_->cancel(session_, id); }

  private:
    std::shared_ptr<SimulatedUsbDevice> device_;
    std::uint64_t session_;
};

// One connection to a daemon per open. The thread that submits a transfer receives the answers itself
// while it waits a short while for its own: a scan's transfers go one after the other and most answers
// come within that time, so each one wakes the caller straight from the socket, not through a second
// thread. Only one thread receives at a time. A transfer still running past that time (an interrupt read
// with nothing due, a device that is slow or stopped) is left to a reader thread, which receives while
// transfers run that no submitter receives for and sleeps while none do. When the daemon goes away every
// transfer still running ends as on an unplugged device. The in bytes of a completion are received
// straight into the caller's memory (the transfer's landing): an image read's answer is large, and
// receiving it into a buffer first would copy every image byte once more.
class SocketConnection final : public UsbConnection {
  public:
    explicit SocketConnection(UnixConnection connection) : connection_(std::move(connection)) {
        reader_ = startNamedThread("kdx-sim-reader", [this] { readLoop(); });
    }

    ~SocketConnection() override {
        {
            MutexLock lock(mutex_);
            stopping_ = true;
        }
        work_.notifyAll();
        connection_.shutdown();
        reader_.join();
    }

    void submit(std::uint64_t id, const UsbTransfer& transfer, std::span<std::uint8_t> landing,
                UsbCompletion done) override {
        bool receiveHere = false;
        {
            MutexLock lock(mutex_);
            if (!broken_) {
                running_.emplace(id, Running{std::move(done), landing});
                done = nullptr;
                receiveHere = receiver_ == Receiver::None;
                if (receiveHere) receiver_ = Receiver::Submitter;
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
            // Whoever takes the completion out of the list calls it: this thread or the stream's end.
            UsbCompletion mine = take(id);
            if (mine) mine(UsbResult{UsbStatus::Gone, {}, 0});
        }
        if (receiveHere) receiveUntilDone(id);
    }

    void cancel(std::uint64_t id) override {
        cable::Message m;
        m.type = cable::Type::Cancel;
        m.id = id;
        send(m);  // a broken cable ends the transfer where its answers are received
    }

    // A daemon that does not complete a cancel is stopped or hung: the transfer ends here, a completion
    // that still comes from it is ignored, and nothing more is sent to it.
    bool abandon(std::uint64_t id) override {
        UsbCompletion done;
        {
            MutexLock lock(mutex_);
            broken_ = true;
            if (landing_ == id) {
                // Its answer was arriving into the caller's memory when the daemon stopped: the stream is
                // cut, so the receive ends and writes there no more, and the transfer ends as gone.
                lock.unlock();
                connection_.shutdown();
                lock.lock();
                while (landing_ == id)
                    landed_.wait(lock);
            }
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
    // Who receives from the stream now; at most one thread does.
    enum class Receiver { None, Submitter, Reader };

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

    // Until the next frame starts, the stream ends or `timeout` (null: none) has passed; true when there is
    // something to receive.
    bool waitForFrame(const timespec* timeout) {
        pollfd ready{connection_.descriptor(), POLLIN, 0};
        int n;
        do {
            n = ::ppoll(&ready, 1, timeout, nullptr);
        } while (n < 0 && errno == EINTR);
        return n > 0;
    }

    // Receives one frame and calls the completion it brings: false once the stream has ended or broken
    // the protocol, when every transfer still running has ended as gone. A completion is only sent for a
    // transfer that was submitted, so the transfers running then include the one it completes.
    bool receiveOne() {
        cable::CompletionHead head;
        if (cable::readCompletionHead(connection_, head) != 0) {
            endStream();  // a daemon that breaks the protocol is cut off
            return false;
        }
        std::span<std::uint8_t> landing;
        {
            MutexLock lock(mutex_);
            const auto it = running_.find(head.id);
            if (it != running_.end() && !it->second.landing.empty()) {
                landing = it->second.landing;
                landing_ = head.id;
            }
        }
        SharedBytes in;
        const int err = cable::readCompletionBytes(connection_, head.inLength, landing, in);
        if (!landing.empty()) {
            {
                MutexLock lock(mutex_);
                landing_ = 0;
            }
            landed_.notifyAll();
        }
        if (err != 0) {
            endStream();
            return false;
        }
        if (UsbCompletion done = take(head.id)) done(UsbResult{head.status, std::move(in), head.transferred});
        return true;
    }

    // The submitter's receiving: the answers that come while transfer `id` runs, for as long as
    // kReceiveHere, then the stream is the reader's again.
    void receiveUntilDone(std::uint64_t id) {
        const auto until = std::chrono::steady_clock::now() + kReceiveHere;
        for (;;) {
            {
                MutexLock lock(mutex_);
                if (!running_.count(id) || ended_) break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            const timespec timeout{static_cast<time_t>(left.count() / 1000000000),
                                   static_cast<long>(left.count() % 1000000000)};
            if (!waitForFrame(&timeout) || !receiveOne()) break;
        }
        bool leftRunning = false;
        {
            MutexLock lock(mutex_);
            receiver_ = Receiver::None;
            leftRunning = !running_.empty();
        }
        // The transfers still running, this one or those submitted meanwhile, are the reader's now.
        if (leftRunning) work_.notifyOne();
    }

    void readLoop() {
        for (;;) {
            {
                MutexLock lock(mutex_);
                if (receiver_ == Receiver::Reader) receiver_ = Receiver::None;
                while (!stopping_ && !ended_ && (running_.empty() || receiver_ != Receiver::None))
                    work_.wait(lock);
                if (stopping_ || ended_) break;
                receiver_ = Receiver::Reader;
            }
            if (!waitForFrame(nullptr) || !receiveOne()) break;
        }
        endStream();
    }

    // The stream has ended (or is given up): every transfer still running ends as on an unplugged device.
    void endStream() {
        std::map<std::uint64_t, Running> left;
        {
            MutexLock lock(mutex_);
            broken_ = true;
            ended_ = true;
            left.swap(running_);
        }
        work_.notifyAll();
        for (auto& entry : left)
            entry.second.done(UsbResult{UsbStatus::Gone, {}, 0});
    }

    struct Running {
        UsbCompletion done;
        std::span<std::uint8_t> landing;
    };

    // How long a submitter receives for its own transfer before it leaves it to the reader: longer than
    // most answers of a scan take, short enough that a caller whose wait would pump its messages is not
    // kept from them for long.
    static constexpr std::chrono::milliseconds kReceiveHere{2};

    UnixConnection connection_;
    Mutex writeMutex_;  // one message at a time on the stream
    Mutex mutex_;
    CondVar work_;    // the reader's: a transfer left to it, or the end
    CondVar landed_;  // a receive into a caller's memory has ended
    std::map<std::uint64_t, Running> running_ PLAT_GUARDED_BY(mutex_);
    Receiver receiver_ PLAT_GUARDED_BY(mutex_) = Receiver::None;
    std::uint64_t landing_ PLAT_GUARDED_BY(mutex_) = 0;  // whose bytes go into its caller's memory now
    bool broken_ PLAT_GUARDED_BY(mutex_) = false;        // nothing more is sent
    bool ended_ PLAT_GUARDED_BY(mutex_) = false;         // nothing more is received
    bool stopping_ PLAT_GUARDED_BY(mutex_) = false;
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
