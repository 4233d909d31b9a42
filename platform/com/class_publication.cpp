#include "platform/com/class_publication.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <map>
#include <vector>
#include "platform/base/mutex.h"
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/com/call_context.h"
#include "platform/com/rpc_interfaces.h"
#include "platform/com/server_process.h"
#include "platform/files/prefix.h"
#include "platform/ipc/frame_io.h"
#include "platform/kernel/process_info.h"

namespace plat::detail {

struct ClassPublication::Connection {
    Connection(UnixConnection s, const CallContext& c, bool a, ComPtr<IUnknown> f,
               std::shared_ptr<UniqueFd> w)
        : socket(std::move(s)), caller(c), admitted(a), factory(std::move(f)), wake(std::move(w)) {}

    UnixConnection socket;  // the listener receives, the apartment thread sends
    const CallContext caller;
    const bool admitted;
    const ComPtr<IUnknown> factory;
    const std::shared_ptr<UniqueFd> wake;  // the listener's
    std::atomic<bool> busy{false};         // a request is posted or running: its next one is not read
    std::atomic<bool> closed{false};       // dropped: the listener forgets it
    // Listener thread only: the request under way, read as its bytes arrive.
    FrameAssembler incoming{FrameLimits{kMaxRpcMessage, 0}};

    // Apartment thread only.
    ComPtr<IUnknown> object;
    IID iid{};
    std::uint32_t objectId = 0;
    const InterfaceMarshaller* marshaller = nullptr;
    int running = 0;
    bool releaseAfterCall = false;
};

namespace {

using Connection = ClassPublication::Connection;

// The listener's own descriptors ahead of its connections' in its poll: the wake, the listening socket and
// the watch of the class folder.
constexpr std::size_t kFixedFds = 3;

// How long one send of a reply may wait for its client to read. Replies are sent from the apartment
// thread, so a client that stops reading its socket would hold up every other client's calls; past the
// bound its connection is dropped instead.
constexpr timeval kReplySendBound{5, 0};

void wakeListener(int fd) noexcept {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

// Apartment thread: the release a client's last Release would make, or after the call it is in.
void releaseObject(Connection& c) {
    if (c.running) {
        c.releaseAfterCall = true;
        return;
    }
    if (!c.object) return;
    c.object.reset();
    objectReleased();
}

bool activate(Connection& c, const MessageHeader& header, WireReader& request, WireWriter& reply) {
    IID iid;
    if (header.iid != IID_IClassFactory || header.method != kCreateInstance || c.object ||
        !request.guid(iid) || !request.atEnd())
        return false;
    const InterfaceMarshaller* marshaller = findInterface(iid);
    HRESULT hr = E_NOINTERFACE;
    ComPtr<IUnknown> object;
    if (marshaller) {
        ComPtr<IClassFactory> factory;
        hr = c.factory->QueryInterface(IID_IClassFactory, factory.outVoid());
        if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, iid, object.outVoid());
    }
    reply.hresult(hr);
    reply.u32(SUCCEEDED(hr) ? 1 : 0);
    if (FAILED(hr)) return true;
    c.object = std::move(object);
    c.iid = iid;
    c.objectId = 1;
    c.marshaller = marshaller;
    objectCreated();
    return true;
}

// Whether the client has closed its end. A request held back behind other clients' waits may find its
// client gone (it gave up waiting): it is not run, or an open or a lock would take the device for nobody.
bool clientGone(const Connection& c) {
    pollfd fd{c.socket.descriptor(), POLLRDHUP, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Apartment thread: runs one request of `c` and sends the reply; a malformed request drops the connection.
void runRequest(const std::shared_ptr<Connection>& c, const ReceivedFrame& frame,
                std::chrono::milliseconds heldBack) {
    if (c->closed) return;
    bool ok = false;
    if (!clientGone(*c)) {
        CallContextScope scope(&c->caller);
        WireReader request(frame.bytes());
        MessageHeader header;
        if (request.header(header)) {
            WireWriter reply({MessageKind::Reply, header.objectId, header.iid, header.method});
            ++c->running;
            try {
                if (header.objectId == kClassObjectId)
                    ok = activate(*c, header, request, reply);
                else if (c->object && header.objectId == c->objectId && header.iid == c->iid)
                    ok = c->marshaller->invoke(c->object.get(), header.method, request, reply, {heldBack});
            } catch (...) {
                ok = false;  // nothing thrown crosses a stub
            }
            --c->running;
            const std::span<const std::uint8_t> parts[] = {reply.bytes()};
            ok = ok && c->socket.sendFrame(parts) == 0;
        }
    }
    if (!ok || c->releaseAfterCall) {
        c->closed = true;
        c->socket.shutdown();
        c->releaseAfterCall = false;
        releaseObject(*c);
    }
    c->busy = false;
    wakeListener(c->wake->get());
}

}  // namespace

std::filesystem::path classFolder() {
    return prefixRoot() / "com-classes";
}

std::filesystem::path classSocketPath(const CLSID& clsid) {
    return classFolder() / toUtf8(guidToString(clsid));
}

ClassPublication::ClassPublication(const CLSID& clsid, IUnknown* factory, bool suspended)
    : clsid_(clsid),
      path_(classSocketPath(clsid)),
      factory_(factory),
      scheduler_(CallScheduler::forThread(GetCurrentThreadId())),
      suspended_(suspended) {}

HRESULT ClassPublication::publish(const CLSID& clsid, IUnknown* factory, bool suspended,
                                  std::unique_ptr<ClassPublication>& out) {
    std::unique_ptr<ClassPublication> p(new ClassPublication(clsid, factory, suspended));
    if (p->socketTaken()) return CO_E_OBJISREG;  // a live server has it
    if (p->bindSocket() != 0) return E_ACCESSDENIED;
    p->wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!p->wake_) return E_OUTOFMEMORY;
    p->watch_.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!p->watch_) return E_OUTOFMEMORY;
    p->watchFolder();
    ClassPublication* self = p.get();
    p->thread_ = std::make_unique<StoppableThread>("kdx-com-listen", [self] { self->run(); });
    out = std::move(p);
    return S_OK;
}

ClassPublication::~ClassPublication() {
    if (thread_) {
        stopping_ = true;
        wake();
        thread_->join(std::chrono::seconds(5));
    }
    if (listener_ && socketIsOurs()) ::unlink(path_.c_str());
}

bool ClassPublication::socketTaken() const {
    UnixConnection probe;
    return UnixConnection::connect(path_, probe) == 0;
}

int ClassPublication::bindSocket() {
    if (::mkdir(classFolder().c_str(), 0700) != 0 && errno != EEXIST) return errno;
    // Nobody listens at the path (a dead server's socket, a file left there, or nothing): ours replaces it.
    UnixListener listener;
    if (const int err = UnixListener::listen(path_, SOMAXCONN, listener)) return err;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0) return errno;
    listener_ = std::move(listener);
    socketDevice_ = st.st_dev;
    socketInode_ = st.st_ino;
    // The file appeared at bind, before it listened: a client that tried then was refused. Touching it
    // now tells the clients that watch the folder to try again.
    ::chmod(path_.c_str(), S_IRUSR | S_IWUSR);
    return 0;
}

bool ClassPublication::socketIsOurs() const {
    struct stat st {};
    return ::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == socketDevice_ &&
           st.st_ino == socketInode_;
}

void ClassPublication::watchFolder() {
    ::inotify_add_watch(
        watch_.get(), classFolder().c_str(),
        IN_DELETE | IN_MOVED_FROM | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF);
}

void ClassPublication::keepPublished() {
    alignas(inotify_event) char events[4096];
    while (::read(watch_.get(), events, sizeof events) > 0) {
    }
    if (socketIsOurs() || socketTaken()) return;
    // The socket was removed or replaced (by a file, or with the whole folder): clients could reach the
    // class no more while this server runs and waits for them. It is published again, and the folder
    // watched anew in case it was made again.
    if (bindSocket() == 0) watchFolder();
}

void ClassPublication::resume() {
    suspended_ = false;
    wake();
}

void ClassPublication::wake() noexcept {
    if (wake_) wakeListener(wake_.get());
}

void ClassPublication::release(const std::shared_ptr<Connection>& connection) {
    connection->closed = true;
    connection->socket.shutdown();
    scheduler_->post([connection] { releaseObject(*connection); });
}

void ClassPublication::dispatch(const std::shared_ptr<Connection>& c, ReceivedFrame frame) {
    WireReader reader(frame.bytes());
    MessageHeader header;
    if (!reader.header(header) || header.kind != MessageKind::Request) return release(c);
    if (!c->admitted) {
        // Nothing runs for a caller of another account: its activation is answered here.
        WireWriter reply({MessageKind::Reply, header.objectId, header.iid, header.method});
        reply.hresult(E_ACCESSDENIED);
        reply.u32(0);
        const std::span<const std::uint8_t> parts[] = {reply.bytes()};
        c->socket.sendFrame(parts);
        return release(c);
    }
    c->busy = true;
    const auto message = std::make_shared<const ReceivedFrame>(std::move(frame));
    const InterfaceMarshaller* marshaller =
        header.objectId == kClassObjectId ? nullptr : findInterface(header.iid);
    const bool posted =
        marshaller && marshaller->waitsForOthers(header.method, reader)
            ? scheduler_->postHeldBack(
                  [c, message](std::chrono::milliseconds held) { runRequest(c, *message, held); })
            : scheduler_->post([c, message] { runRequest(c, *message, std::chrono::milliseconds(0)); });
    if (!posted) release(c);
}

void ClassPublication::run() {
    const auto wakeShared = std::make_shared<UniqueFd>(::dup(wake_.get()));
    std::vector<std::shared_ptr<Connection>> connections;
    while (!stopping_) {
        std::erase_if(connections, [](const auto& c) { return c->closed.load(); });
        std::vector<pollfd> fds{{wake_.get(), POLLIN, 0},
                                {suspended_ ? -1 : listener_.descriptor(), POLLIN, 0},
                                {watch_.get(), POLLIN, 0}};
        std::vector<std::shared_ptr<Connection>> polled;
        for (const auto& c : connections) {
            if (c->busy) continue;
            fds.push_back({c->socket.descriptor(), POLLIN, 0});
            polled.push_back(c);
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        std::uint64_t count;
        [[maybe_unused]] const ssize_t n = ::read(wake_.get(), &count, sizeof count);
        if (fds[2].revents) keepPublished();
        if (fds[1].revents & POLLIN) {
            UnixConnection accepted;
            if (listener_.accept(accepted) == 0 &&
                ::setsockopt(accepted.descriptor(), SOL_SOCKET, SO_SNDTIMEO, &kReplySendBound,
                             sizeof kReplySendBound) == 0) {
                const PeerCredentials peer = accepted.peer();
                std::uint64_t started = 0;
                processStartTime(static_cast<DWORD>(peer.pid), started);
                const bool admitted = callerAdmitted(peer.uid);
                connections.push_back(std::make_shared<Connection>(
                    std::move(accepted), CallContext(static_cast<DWORD>(peer.pid), peer.uid, started),
                    admitted, factory_, wakeShared));
            }
        }
        // Only what has arrived is read: a connection that sent part of a request waits for the rest on
        // its own, and every other connection is served meanwhile.
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (!fds[i + kFixedFds].revents) continue;
            Connection& c = *polled[i];
            ReceivedFrame frame;
            bool complete = false;
            if (c.incoming.receive(c.socket.descriptor(), FrameAssembler::Wait::No, frame, complete) != 0)
                release(polled[i]);
            else if (complete)
                dispatch(polled[i], std::move(frame));
        }
    }
    for (const auto& c : connections)
        release(c);
}

// The process's published classes, by registration cookie.
namespace {
struct Publications {
    Mutex mutex;
    std::map<DWORD, std::unique_ptr<ClassPublication>> byCookie PLAT_GUARDED_BY(mutex);
};
Publications& publications() {
    static Publications p;
    return p;
}
}  // namespace

HRESULT publishClass(const CLSID& clsid, IUnknown* factory, bool suspended, DWORD cookie) {
    std::unique_ptr<ClassPublication> publication;
    if (const HRESULT hr = ClassPublication::publish(clsid, factory, suspended, publication); FAILED(hr))
        return hr;
    Publications& p = publications();
    MutexLock lock(p.mutex);
    p.byCookie[cookie] = std::move(publication);
    return S_OK;
}

void revokePublication(DWORD cookie) {
    std::unique_ptr<ClassPublication> publication;
    {
        Publications& p = publications();
        MutexLock lock(p.mutex);
        const auto it = p.byCookie.find(cookie);
        if (it == p.byCookie.end()) return;
        publication = std::move(it->second);
        p.byCookie.erase(it);
    }
}

void resumePublications() {
    Publications& p = publications();
    MutexLock lock(p.mutex);
    for (auto& [cookie, publication] : p.byCookie)
        publication->resume();
}

}  // namespace plat::detail
