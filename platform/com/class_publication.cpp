#include "platform/com/class_publication.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <map>
#include <span>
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
               std::shared_ptr<UniqueFd> w, std::shared_ptr<UniqueFd> p, std::uint64_t k)
        : socket(std::move(s)),
          caller(c),
          admitted(a),
          factory(std::move(f)),
          wake(std::move(w)),
          poller(std::move(p)),
          key(k) {}

    UnixConnection socket;  // the listener receives, the apartment thread sends
    const CallContext caller;
    const bool admitted;
    const ComPtr<IUnknown> factory;
    const std::shared_ptr<UniqueFd> wake;    // the listener's
    const std::shared_ptr<UniqueFd> poller;  // the listener's epoll set, which watches the socket
    const std::uint64_t key;                 // the connection's in the set
    std::atomic<bool> closed{false};         // dropped: the listener forgets it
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

// The keys of the listener's own descriptors in its epoll set; its connections' keys come after them.
constexpr std::uint64_t kWakeKey = 0;
constexpr std::uint64_t kListenerKey = 1;
constexpr std::uint64_t kWatchKey = 2;
constexpr std::uint64_t kFirstConnectionKey = 3;

// How long one send of a reply may wait for its client to read. Replies are sent from the apartment
// thread, so a client that stops reading its socket would hold up every other client's calls; past the
// bound its connection is dropped instead.
constexpr timeval kReplySendBound{5, 0};

void wakeListener(int fd) noexcept {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

// Adds `fd` to the listener's epoll set under `key`, or changes how it is watched.
int watch(int poller, int operation, int fd, std::uint64_t key, std::uint32_t events) noexcept {
    epoll_event event{};
    event.events = events;
    event.data.u64 = key;
    return ::epoll_ctl(poller, operation, fd, &event);
}

// A connection's socket is watched for one request at a time: once it has one, the listener hears no more
// of it until it is armed again, by the listener while the request is still arriving and by the apartment
// thread once the reply has been sent. So the listener never reads a request while one of the same
// connection is posted or running, and it need not be woken to take the connection back.
int watchConnection(int poller, int operation, const Connection& c) noexcept {
    return watch(poller, operation, c.socket.descriptor(), c.key, EPOLLIN | EPOLLONESHOT);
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
        wakeListener(c->wake->get());  // it forgets the connection
        return;
    }
    watchConnection(c->poller->get(), EPOLL_CTL_MOD, *c);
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
    p->poller_ = std::make_shared<UniqueFd>(::epoll_create1(EPOLL_CLOEXEC));
    if (!*p->poller_) return E_OUTOFMEMORY;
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

bool ClassPublication::keepPublished() {
    alignas(inotify_event) char events[4096];
    while (::read(watch_.get(), events, sizeof events) > 0) {
    }
    if (socketIsOurs() || socketTaken()) return false;
    // The socket was removed or replaced (by a file, or with the whole folder): clients could reach the
    // class no more while this server runs and waits for them. It is published again, and the folder
    // watched anew in case it was made again.
    if (bindSocket() != 0) return false;
    watchFolder();
    return true;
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
    const int poller = poller_->get();
    const auto watchOwn = [poller](int fd, std::uint64_t key) {
        return watch(poller, EPOLL_CTL_ADD, fd, key, EPOLLIN);
    };
    if (watchOwn(wake_.get(), kWakeKey) != 0 || watchOwn(watch_.get(), kWatchKey) != 0) return;
    const auto wakeShared = std::make_shared<UniqueFd>(::dup(wake_.get()));
    std::map<std::uint64_t, std::shared_ptr<Connection>> connections;
    std::uint64_t nextKey = kFirstConnectionKey;
    bool listening = false;  // the listening socket is in the set
    while (!stopping_) {
        std::erase_if(connections, [poller](const auto& entry) {
            if (!entry.second->closed) return false;
            ::epoll_ctl(poller, EPOLL_CTL_DEL, entry.second->socket.descriptor(), nullptr);
            return true;
        });
        if (!suspended_ && !listening) listening = watchOwn(listener_.descriptor(), kListenerKey) == 0;
        epoll_event events[16];
        const int ready = ::epoll_wait(poller, events, static_cast<int>(std::size(events)), -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (const epoll_event& event : std::span(events, static_cast<std::size_t>(ready))) {
            const std::uint64_t key = event.data.u64;
            if (key == kWakeKey) {
                std::uint64_t count;
                [[maybe_unused]] const ssize_t n = ::read(wake_.get(), &count, sizeof count);
            } else if (key == kWatchKey) {
                // A socket bound anew is another one, whatever its number (closing the old one took
                // that out of the set): it joins the set.
                if (keepPublished()) listening = false;
            } else if (key == kListenerKey) {
                UnixConnection accepted;
                if (listener_.accept(accepted) != 0 ||
                    ::setsockopt(accepted.descriptor(), SOL_SOCKET, SO_SNDTIMEO, &kReplySendBound,
                                 sizeof kReplySendBound) != 0)
                    continue;
                const PeerCredentials peer = accepted.peer();
                std::uint64_t started = 0;
                processStartTime(static_cast<DWORD>(peer.pid), started);
                const bool admitted = callerAdmitted(peer.uid);
                auto c = std::make_shared<Connection>(
                    std::move(accepted), CallContext(static_cast<DWORD>(peer.pid), peer.uid, started),
                    admitted, factory_, wakeShared, poller_, nextKey++);
                if (watchConnection(poller, EPOLL_CTL_ADD, *c) == 0)
                    connections.emplace(c->key, std::move(c));
            } else if (const auto found = connections.find(key); found != connections.end()) {
                // Only what has arrived is read: a connection that sent part of a request waits for the
                // rest on its own, and every other connection is served meanwhile.
                const std::shared_ptr<Connection>& c = found->second;
                if (c->closed) continue;
                ReceivedFrame frame;
                bool complete = false;
                if (c->incoming.receive(c->socket.descriptor(), FrameAssembler::Wait::No, frame, complete) !=
                    0)
                    release(c);
                else if (complete)
                    dispatch(c, std::move(frame));
                else
                    watchConnection(poller, EPOLL_CTL_MOD, *c);
            }
        }
    }
    for (const auto& entry : connections)
        release(entry.second);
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
