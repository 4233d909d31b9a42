/*
 * Runs the prefix's service manager: start() checks the prefix owner, takes an exclusive lock and
 * opens the listening socket, and run() drives everything from one poll loop on the main thread.
 * step() wakes on the stop eventfd, the service table's spawn descriptor, the listener and each
 * watched service process or channel, handing each event to the table or to admit(). Each admitted
 * client gets its own thread running serve(), which turns framed requests into ServiceTable calls.
 * A separate boot thread starts the automatic services in dependency order, and shutdown() winds
 * the services down under one shared deadline before joining every thread.
 */
#include "platform/service/manager_daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <set>
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/files/prefix.h"
#include "platform/service/manager_socket.h"
#include "platform/service/service_bounds.h"
#include "platform/service/service_protocol.h"
#include "platform/service/service_record.h"
#include "platform/service/start_order.h"

namespace plat {

// One admitted connection. Its thread sets `finished` only after serving ends, and the main thread
// reads it to reap the client. The Client lives on the heap under a unique_ptr, so the reference
// the thread holds stays valid while the list changes.
struct ManagerDaemon::Client {
    UnixConnection connection;
    std::atomic<bool> finished{false};
    std::unique_ptr<StoppableThread> thread;
};

namespace {

using detail::ManagerOp;
using detail::MessageReader;
using detail::MessageWriter;

// Returns the errno-style result of sendFrame, 0 when the whole message went out.
int reply(UnixConnection& connection, const MessageWriter& message) {
    const std::span<const std::uint8_t> parts[] = {message.data()};
    return connection.sendFrame(parts);
}

// Lowercases A–Z only by adding 32, so "NetSvc" becomes "netsvc" and other characters stay as they
// are; boot() uses the set to match dependency names without regard to case.
std::set<std::u16string> lowerNames(const std::vector<detail::ServiceRecord>& records) {
    std::set<std::u16string> names;
    for (const detail::ServiceRecord& r : records) {
        std::u16string lower = r.name;
        for (char16_t& c : lower)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        names.insert(lower);
    }
    return names;
}

}  // namespace

ManagerDaemon::ManagerDaemon() = default;

// lock_ is set only after flock succeeds, and listener_ only once listen succeeds, so the socket
// file is removed only by the daemon that owned the prefix and served on it.
ManagerDaemon::~ManagerDaemon() {
    if (lock_ && listener_) ::unlink(socket_.c_str());  // a daemon that never served leaves it alone
}

int ManagerDaemon::start() {
    const std::filesystem::path root = prefixRoot();
    if (root.empty()) return ENOENT;
    if (int err = createPrefix(root)) return err;
    // The driver trusts only kernel objects made by the prefix's account, so a daemon of any other
    // account (root included) would start services nobody may rely on.
    struct stat owner {};
    if (::stat(root.c_str(), &owner) != 0) return errno;
    // Compared with the effective uid, so a process running under another account is turned away
    // before any lock or socket is created.
    if (owner.st_uid != ::geteuid()) return EPERM;

    std::error_code ec;
    std::filesystem::create_directories(serviceManagerLockPath().parent_path(), ec);
    if (ec) return ec.value();
    // O_NOFOLLOW makes the open fail if the lock path is a symlink; 0600 keeps a newly created
    // file private to the owner.
    UniqueFd lock(::open(serviceManagerLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) return errno;
    // Held for the daemon's life (the kernel drops it with the process): a second daemon would otherwise
    // take over this one's socket.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? EBUSY : errno;
    // Kept only after the lock is won, so a daemon that got EBUSY has no lock_ and its destructor
    // leaves the winner's socket alone.
    lock_ = std::move(lock);

    // Non-blocking eventfd: stop() adds to its counter and step() sees it become readable.
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_) return errno;
    // socket_ is set before listen so the destructor knows which path to unlink.
    socket_ = serviceManagerSocketPath();
    return UnixListener::listen(socket_, 16, listener_);
}

void ManagerDaemon::stop() noexcept {
    const std::uint64_t one = 1;
    // Each write adds 1 to the eventfd counter; the result is ignored because a failed wake has no
    // one to report to.
    [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof(one));
}

void ManagerDaemon::run() {
    // A record deleted while its service ran, left by a manager that ended first, goes now: nothing runs.
    for (const detail::ServiceRecord& record : detail::readServiceRecords())
        if (record.markedForDeletion) detail::deleteServiceRecord(record.name);
    // Boot runs on its own thread because it blocks in waitRunning for each service, and the main
    // loop must keep polling so spawns, process ends and client requests are handled meanwhile.
    boot_ = std::make_unique<StoppableThread>("kdx-scmd-boot", [this] { boot(); });
    while (step(-1)) {
    }
    shutdown();
}

bool ManagerDaemon::step(int timeoutMs) {
    // The watch list is copied before the poll so that fds[3 + i] and watches[i] keep matching
    // even if the table changes while the poll waits.
    const std::vector<detail::ServiceTable::Watch> watches = table_.watches();
    std::vector<pollfd> fds{{wake_.get(), POLLIN, 0},
                            {table_.spawnDescriptor(), POLLIN, 0},
                            {table_.closing() ? -1 : listener_.descriptor(), POLLIN, 0}};
    for (const auto& watch : watches)
        fds.push_back({watch.fd, POLLIN, 0});
    // A failed poll counts as a turn that ran: EINTR is expected and passes silently, any other
    // error is logged, and the loop goes on.
    if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
        if (errno != EINTR) std::fprintf(stderr, "kdx-scmd: poll failed (errno %d)\n", errno);
        return true;
    }
    if (fds[1].revents) table_.spawnWaiting();
    // A process watch reports that the service's process ended; any other watch reports that its
    // channel has data.
    for (std::size_t i = 0; i < watches.size(); ++i) {
        if (fds[3 + i].revents == 0) continue;
        if (watches[i].process)
            table_.processEnded(watches[i].run);
        else
            table_.channelReadable(watches[i].run);
    }
    if (fds[2].revents & POLLIN) admit();
    // The wake is handled last, so events returned by the same poll are still dispatched; reading
    // the eventfd resets its counter to zero before returning false.
    if (fds[0].revents) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake_.get(), &count, sizeof(count));
        return false;
    }
    return true;
}

// Finished clients are reaped before each accept, each join waiting up to 1000 ms, so the list
// grows only with connections still being served.
void ManagerDaemon::admit() {
    clients_.remove_if([](const std::unique_ptr<Client>& c) {
        if (!c->finished) return false;
        c->thread->join(std::chrono::milliseconds(1000));
        return true;
    });
    auto client = std::make_unique<Client>();
    if (int err = listener_.accept(client->connection)) {
        std::fprintf(stderr, "kdx-scmd: accept failed (errno %d)\n", err);
        return;
    }
    // Only connections whose peer runs as the daemon's own effective uid are served.
    if (client->connection.peer().uid != ::geteuid()) {
        std::fprintf(stderr, "kdx-scmd: refused a connection of uid %u (pid %d)\n",
                     static_cast<unsigned>(client->connection.peer().uid),
                     static_cast<int>(client->connection.peer().pid));
        MessageWriter refusal;
        refusal.word(ERROR_ACCESS_DENIED);
        // The refusal word is sent before the Client is destroyed on return, so a refused caller
        // reads 5 rather than just finding the connection closed.
        reply(client->connection, refusal);
        return;  // closing it ends the refused connection
    }
    Client& served = *client;
    // Shutting the connection down after serve() lets a client still waiting in receive see the
    // end; `finished` is set last so that admit() joins only a thread that is done.
    client->thread = std::make_unique<StoppableThread>("kdx-scmd-client", [this, &served] {
        serve(served);
        served.connection.shutdown();  // the client reads the end of its call
        served.finished = true;
    });
    clients_.push_back(std::move(client));
}

// Every request starts with an op word and a service name. Query and Delete must end there, Start
// carries an argument count and the arguments, and Control carries control, event type and data. A
// malformed or unknown request leaves the loop and drops the connection, so a reply is never sent
// for it.
void ManagerDaemon::serve(Client& client) {
    for (;;) {
        ReceivedFrame frame;
        // EPIPE marks a normal close by the client and is not logged; any other receive failure is
        // logged before the thread ends.
        if (const int err = client.connection.receiveFrame(detail::kManagerFrameLimits, frame)) {
            if (err != EPIPE)
                std::fprintf(stderr, "kdx-scmd: dropped a connection of pid %d: bad frame (errno %d)\n",
                             static_cast<int>(client.connection.peer().pid), err);
            return;
        }
        MessageReader request(frame.bytes());
        std::uint32_t op = 0;
        std::u16string name;
        bool ok = request.word(op) && request.text(name);
        MessageWriter answer;
        if (ok && op == static_cast<std::uint32_t>(ManagerOp::Query) && request.complete()) {
            SERVICE_STATUS_PROCESS status{};
            const DWORD error = table_.query(name, status);
            answer.word(error).status(status);
            reply(client.connection, answer);
        } else if (ok && op == static_cast<std::uint32_t>(ManagerOp::Start)) {
            std::uint32_t count = 0;
            std::vector<std::u16string> arguments;
            // The count is checked against kMaxArguments before any argument is read, so a huge
            // count cannot make the loop allocate without bound.
            ok = request.word(count) && count <= detail::kMaxArguments;
            for (std::uint32_t i = 0; ok && i < count; ++i)
                ok = request.text(arguments.emplace_back());
            if (!ok || !request.complete()) break;
            std::shared_ptr<detail::ServiceTable::Run> run;
            const DWORD error = table_.start(name, std::move(arguments), run);
            answer.word(error);
            // If the first reply cannot be sent or the start was refused, no outcome follows, and
            // the caller's call() already has its answer.
            if (reply(client.connection, answer) != 0 || error) continue;
            MessageWriter outcome;
            // waitRunning blocks this client's thread until the service runs or fails; its value
            // is the second reply, which the caller reads with next().
            outcome.word(table_.waitRunning(run));
            reply(client.connection, outcome);
        } else if (ok && op == static_cast<std::uint32_t>(ManagerOp::Control)) {
            std::uint32_t control = 0, eventType = 0;
            std::vector<std::uint8_t> data;
            if (!request.word(control) || !request.word(eventType) ||
                !request.bytes(data, detail::kMaxEventData) || !request.complete())
                break;
            DWORD result = 0;
            SERVICE_STATUS_PROCESS status{};
            const DWORD error = table_.control(name, control, eventType, data, result, status);
            answer.word(error).word(result).status(status);
            reply(client.connection, answer);
        } else if (ok && op == static_cast<std::uint32_t>(ManagerOp::Delete) && request.complete()) {
            answer.word(table_.remove(name));
            reply(client.connection, answer);
        } else {
            break;
        }
    }
    // Reached only through a break, meaning a malformed or unknown request.
    std::fprintf(stderr, "kdx-scmd: dropped a connection of pid %d: malformed request\n",
                 static_cast<int>(client.connection.peer().pid));
}

void ManagerDaemon::boot() {
    const std::vector<detail::ServiceRecord> records = detail::readServiceRecords();
    const std::set<std::u16string> recorded = lowerNames(records);
    std::set<std::u16string> failed;
    auto lower = [](std::u16string name) {
        for (char16_t& c : name)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        return name;
    };
    for (const std::u16string& name : detail::automaticStartOrder(records)) {
        // Stops between services once shutdown has closed the table, so boot does not try to start
        // services while they are being stopped.
        if (table_.closing()) return;
        const auto record = std::find_if(records.begin(), records.end(),
                                         [&](const detail::ServiceRecord& r) { return r.name == name; });
        // A dependency counts as failed only if it names a recorded service that failed earlier in
        // this boot; a dependency with no record is not counted here.
        const bool dependencyFailed = std::any_of(
            record->dependencies.begin(), record->dependencies.end(), [&](const std::u16string& d) {
                return recorded.count(lower(d)) != 0 && failed.count(lower(d)) != 0;
            });
        DWORD error = 0;
        if (dependencyFailed) {
            error = ERROR_SERVICE_DEPENDENCY_FAIL;
            table_.recordFailure(name, error);
        } else {
            std::shared_ptr<detail::ServiceTable::Run> run;
            error = table_.start(name, {}, run);
            // Success means the start was accepted and the service reached running.
            if (error == 0) error = table_.waitRunning(run);
            // A service already running counts as started, for instance when a client started it
            // before boot reached it.
            if (error == ERROR_SERVICE_ALREADY_RUNNING) error = 0;
        }
        if (error) {
            // Stored lowercased so that later dependents match it whatever the case of their
            // dependency lists.
            failed.insert(lower(name));
            std::fprintf(stderr, "kdx-scmd: %s did not start (error %u)\n", toUtf8(name).c_str(),
                         static_cast<unsigned>(error));
        }
    }
}

void ManagerDaemon::shutdown() {
    using Clock = std::chrono::steady_clock;
    // One deadline covers every phase: time spent waiting for shutdown is taken from the stop
    // phase.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kServiceShutdownBound);
    // Rounds up so a remaining fraction of a millisecond still gives a 1 ms poll, and clamps at 0
    // once the deadline has passed.
    auto left = [&] {
        return static_cast<int>(std::max<long long>(
            0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    };
    table_.close();  // no new starts; waiting clients answer now
    table_.sendShutdown();
    // step() keeps running the loop so service exits and channel replies are handled; its return
    // value is ignored because stop() was already seen.
    while (table_.shutdownPending() && left() > 0)
        step(left());
    table_.sendStop();
    while (table_.anyAlive() && left() > 0)
        step(left());
    // Whatever is still alive after the deadline is killed.
    table_.killAll();
    // Shutting each connection down first makes the receive blocked in serve() fail, so the joins
    // below can finish.
    for (const auto& client : clients_)
        client->connection.shutdown();
    for (const auto& client : clients_)
        client->thread->join(std::chrono::milliseconds(2000));
    clients_.clear();
    if (boot_) boot_->join(std::chrono::milliseconds(2000));
}

}  // namespace plat
