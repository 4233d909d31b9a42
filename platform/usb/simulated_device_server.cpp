/*
 * Serves a simulated USB device over a Unix socket. An accept thread waits on the listener and an
 * eventfd, and starts one worker thread per peer, each running a Connection as one device session.
 * A Connection answers the Open handshake, then turns Submit and Cancel bodies into device calls.
 * Completions come back through finished on whatever thread the device uses. unlisten stops new
 * opens while sessions go on; the destructor cuts every session and joins its thread.
 */
#include "platform/usb/simulated_device_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <set>
#include "platform/usb/sim_cable.h"

namespace plat {
namespace cable = detail::cable;

// One device file's connection: a session of the device. Completions hold the connection, so a
// completion arriving after the peer left still writes to a live descriptor (and fails harmlessly).
class SimulatedDeviceServer::Connection final : public std::enable_shared_from_this<Connection> {
  public:
    Connection(std::shared_ptr<SimulatedUsbDevice> device, UnixConnection connection)
        : device_(std::move(device)), connection_(std::move(connection)), session_(newSimulatedSession()) {}

    void cut() { connection_.shutdown(); }

    void run() {
        SharedBytes body;
        if (cable::readBody(connection_, body) != 0) return;  // a presence probe, or a peer gone at once
        const auto open = cable::decode(body);
        if (!open || open->type != cable::Type::Open) return;
        cable::Message reply;
        reply.type = cable::Type::OpenReply;
        // A version other than kVersion is refused with IoError without opening the device, so
        // there is no session to close.
        reply.result.status = open->version == cable::kVersion ? device_->open(session_) : UsbStatus::IoError;
        const bool opened = reply.result.status == UsbStatus::Completed;
        // A session that opened but whose reply could not be sent is closed at once.
        if (send(reply) != 0 || !opened) {
            if (opened) device_->close(session_);
            return;
        }
        while (cable::readBody(connection_, body) == 0) {
            const auto m = cable::decode(body);
            if (!m) break;
            if (m->type == cable::Type::Submit) {
                {
                    MutexLock lock(mutex_);
                    // The id goes into running_ before submit, so a completion that runs at any
                    // time after submit finds it there to erase.
                    if (!running_.insert(m->id).second) break;  // an id in use: the peer is confused
                }
                auto self = shared_from_this();
                const std::uint64_t id = m->id;
                device_->submit(session_, id, m->transfer,
                                [self, id](UsbResult result) { self->finished(id, std::move(result)); });
            } else if (m->type == cable::Type::Cancel) {
                device_->cancel(session_, m->id);
            } else {
                break;
            }
        }
        // The peer closed or broke the protocol: end what still runs, then the session.
        std::set<std::uint64_t> left;
        {
            MutexLock lock(mutex_);
            // The ids are copied so the cancels run without mutex_ held, since finished takes
            // mutex_ too.
            left = running_;
        }
        for (std::uint64_t id : left)
            device_->cancel(session_, id);
        device_->close(session_);
        // Shutting the socket down lets a completion that arrives later fail its write instead of
        // reaching the peer.
        cut();
    }

  private:
    void finished(std::uint64_t id, UsbResult result) {
        {
            MutexLock lock(mutex_);
            running_.erase(id);
        }
        cable::Message m;
        m.type = cable::Type::Complete;
        m.id = id;
        m.result = std::move(result);
        send(m);
    }

    // Replies come from the run thread and completions from device threads; writeMutex_ keeps
    // their frames from interleaving, and being apart from mutex_ keeps running_ updates from
    // waiting on socket writes.
    int send(const cable::Message& m) {
        MutexLock lock(writeMutex_);
        return cable::writeMessage(connection_, m);
    }

    std::shared_ptr<SimulatedUsbDevice> device_;
    UnixConnection connection_;
    std::uint64_t session_;
    Mutex writeMutex_;
    Mutex mutex_;
    std::set<std::uint64_t> running_ PLAT_GUARDED_BY(mutex_);
};

struct SimulatedDeviceServer::Worker {
    std::shared_ptr<Connection> connection;
    // Shared with the thread's lambda, so the flag outlives neither side; the accept loop reads it
    // to know the thread can be joined without blocking.
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread;
};

SimulatedDeviceServer::SimulatedDeviceServer(std::shared_ptr<SimulatedUsbDevice> device)
    : device_(std::move(device)) {
    const SimulatedDeviceIdentity identity = device_->identity();
    if (auto path = simulatedDeviceSocket({identity.vendorId, identity.productId, identity.instance}))
        socket_ = *path;
}

SimulatedDeviceServer::~SimulatedDeviceServer() {
    unlisten();
    std::vector<std::unique_ptr<Worker>> workers;
    {
        MutexLock lock(mutex_);
        // Shutting each socket down makes its run loop's read fail, so every thread ends and the
        // joins below return; they run after the lock is dropped.
        for (auto& w : workers_)
            w->connection->cut();
        workers.swap(workers_);
    }
    for (auto& w : workers)
        w->thread.join();
}

int SimulatedDeviceServer::listen() {
    // The path is empty when the constructor got none for the device's identity.
    if (socket_.empty()) return EINVAL;
    MutexLock lock(mutex_);
    // A live eventfd means an accept thread is already running.
    if (wake_) return 0;
    if (int err = createSimulatedDeviceFolder()) return err;
    UnixListener listener;
    if (int err = UnixListener::listen(socket_, 16, listener)) return err;
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    if (!wake) return errno;
    if (acceptor_.joinable()) acceptor_.join();
    acceptor_ = startNamedThread("kdx-sim-accept",
                                 [this, l = std::move(listener), w = wake.get()] { acceptLoop(l, w); });
    wake_ = std::move(wake);
    return 0;
}

void SimulatedDeviceServer::unlisten() {
    std::thread acceptor;
    UniqueFd wakeFd;
    {
        MutexLock lock(mutex_);
        if (!wake_) return;
        ::unlink(socket_.c_str());
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof(one));
        acceptor.swap(acceptor_);
        // The eventfd moves out but stays open until the join, because the loop polls its raw
        // descriptor.
        wakeFd = std::move(wake_);
    }
    acceptor.join();  // after the lock: the loop takes it for each connection; the listener closes with it
}

void SimulatedDeviceServer::acceptLoop(const UnixListener& listener, int wakeFd) {
    for (;;) {
        pollfd fds[2] = {{listener.descriptor(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake is checked first, so a pending connection does not keep the loop from stopping.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        UnixConnection peer;
        // A failed accept skips only that peer; the loop keeps listening.
        if (listener.accept(peer) != 0) continue;
        auto worker = std::make_unique<Worker>();
        worker->connection = std::make_shared<Connection>(device_, std::move(peer));
        worker->thread = startNamedThread("kdx-sim-device", [c = worker->connection, done = worker->done] {
            c->run();
            done->store(true);
        });
        MutexLock lock(mutex_);
        // Joins the workers whose peers have left, so a long-running daemon keeps only live ones.
        std::erase_if(workers_, [](std::unique_ptr<Worker>& w) {
            if (!w->done->load()) return false;
            w->thread.join();
            return true;
        });
        workers_.push_back(std::move(worker));
    }
}

}  // namespace plat
