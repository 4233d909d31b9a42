/*
 * Turns daemon sockets that appear in and vanish from the simulated-device folder into arrival and
 * removal announcements. The constructor sets up an inotify watch and a stop eventfd, records the
 * sockets already there without announcing them, and then starts a thread running run(). run()
 * polls the eventfd, the inotify descriptor and one process descriptor per present device. It
 * feeds appeared and removed, and retries refused sockets kept in pending_ with a doubling delay
 * that pollTimeout turns into poll's timeout. Once the thread runs, only it touches present_ and
 * pending_, and the destructor ends it through the eventfd.
 */
#include "platform/devices/simulated_device_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <vector>
#include "platform/base/debug_output.h"
#include "platform/base/format.h"
#include "platform/base/utf.h"
#include "platform/devices/device_interface_path.h"
#include "platform/devices/device_notification.h"
#include "platform/devices/simulated_usb_device.h"
#include "platform/ipc/unix_connection.h"
#include "platform/kernel/process_info.h"

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;

// A daemon listens microseconds after it binds; a socket that still refuses after these probes (about
// two seconds in all) was left by a daemon that died.
constexpr std::chrono::milliseconds kFirstRetry{2};
// Retries wait 2, 4, 8 … 1024 ms, and a failure at 1024 is final. That makes ten retries over
// about 2046 ms.
constexpr std::chrono::milliseconds kLastRetry{1024};

// IN_ONLYDIR makes the watch fail unless the path is a directory. Creations and moves in count as
// appearances; deletions and moves out count as removals.
constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;

}  // namespace

SimulatedDeviceWatch::SimulatedDeviceWatch(Announce announce) : announce_(std::move(announce)) {
    const std::filesystem::path folder = simulatedDeviceFolder();
    folder_ = folder.native();
    int err = createSimulatedDeviceFolder();
    if (!err) {
        inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        // errno from whichever of inotify_init1 or inotify_add_watch failed is kept as the reason.
        if (!inotify_ || ::inotify_add_watch(inotify_.get(), folder.c_str(), kWatchedEvents) < 0) err = errno;
    }
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // On failure no thread starts, so thread_ stays null, which the destructor checks before
    // waking and joining.
    if (err != 0 || !wake_) {
        OutputDebugStringW(FormatWC(u"kdx: device events: the simulated devices are not watched (errno %d)",
                                    err ? err : errno)
                               .c_str());
        inotify_.reset();
        return;
    }
    // After the watch is in place, so that no socket falls between the two.
    std::error_code ec;
    // Iteration errors land in ec and just end the scan. A socket that refuses here gets no retry,
    // because probe's false result is not acted on.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        probe(entry.path().filename().native());
    thread_ = std::make_unique<StoppableThread>("kdx-dev-sim", [this] { run(); });
}

SimulatedDeviceWatch::~SimulatedDeviceWatch() {
    if (!thread_) return;
    const std::uint64_t one = 1;
    // The eventfd write makes poll in run() report fds[0], which ends the thread. The join waits
    // at most five seconds.
    [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof(one));
    thread_->join(std::chrono::seconds(5));
}

bool SimulatedDeviceWatch::probe(const std::string& name) {
    const auto id = simulatedDeviceOfSocket(name);
    if (!id) return true;  // not a device socket: nothing to wait for
    UnixConnection connection;
    if (UnixConnection::connect(std::filesystem::path(folder_) / name, connection) != 0) return false;
    // The pid comes from this connection's peer credentials. Its descriptor becomes readable when
    // that process ends, and an empty one is stored but never polled.
    UniqueFd pidfd = openProcessDescriptor(static_cast<DWORD>(connection.peer().pid));
    present_[name] = Present{makeDeviceInterfacePath(*id), std::move(pidfd)};
    return true;
}

void SimulatedDeviceWatch::appeared(const std::string& name) {
    // A name already present is skipped, so a repeated creation or move-in never announces twice.
    if (present_.count(name)) return;
    if (!probe(name)) {
        // The first retry is due 2 ms from now; this also restarts any earlier backoff for the
        // name.
        pending_[name] = Pending{Clock::now() + kFirstRetry, kFirstRetry};
        return;
    }
    pending_.erase(name);
    // probe also returns true for names that are not device sockets without recording them, so
    // only recorded names are announced.
    if (const auto it = present_.find(name); it != present_.end())
        announce_(DBT_DEVICEARRIVAL, it->second.path);
}

void SimulatedDeviceWatch::removed(const std::string& name) {
    // Dropping a pending retry means a socket deleted while still refusing is never announced.
    pending_.erase(name);
    const auto it = present_.find(name);
    if (it == present_.end()) return;
    // The path is moved out before erase destroys the entry, and announced after present_ no
    // longer lists it.
    const std::u16string path = std::move(it->second.path);
    present_.erase(it);
    announce_(DBT_DEVICEREMOVECOMPLETE, path);
}

void SimulatedDeviceWatch::readEvents() {
    // Events vary in length: a header plus len name bytes each, which is why the offset advances
    // by both.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
        // The descriptor is non-blocking, so once drained the read fails with EAGAIN and this
        // returns. Any other error returns the same way.
        if (got <= 0) return;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // Events about the watched folder itself carry no name.
            if (event->len == 0) continue;
            const std::string name(event->name);
            if (event->mask & (IN_CREATE | IN_MOVED_TO)) appeared(name);
            if (event->mask & (IN_DELETE | IN_MOVED_FROM)) removed(name);
        }
    }
}

int SimulatedDeviceWatch::pollTimeout() const {
    // -1 makes poll wait without limit when no retry is due.
    if (pending_.empty()) return -1;
    Clock::time_point first = Clock::time_point::max();
    for (const auto& [name, pending] : pending_)
        first = std::min(first, pending.next);
    // Rounding up keeps poll from waking before the retry is due; for example, 1.2 ms left gives
    // 2.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count();
    // An overdue retry gives 0, so poll returns at once.
    return left < 0 ? 0 : static_cast<int>(left);
}

void SimulatedDeviceWatch::run() {
    for (;;) {
        // Rebuilt on every pass because present_ changes. Slot 0 is the stop eventfd, slot 1 the
        // inotify descriptor, and slots from 2 on hold the pidfds in watched's order.
        std::vector<pollfd> fds{{wake_.get(), POLLIN, 0}, {inotify_.get(), POLLIN, 0}};
        std::vector<std::string> watched;
        for (const auto& [name, present] : present_) {
            if (!present.pidfd) continue;
            fds.push_back({present.pidfd.get(), POLLIN, 0});
            watched.push_back(name);
        }
        if (::poll(fds.data(), fds.size(), pollTimeout()) < 0) {
            if (errno == EINTR) continue;
            // Any other poll error ends the thread without a log.
            return;
        }
        // A stop request wins over anything else that is ready.
        if (fds[0].revents) return;
        // Deaths first: a descriptor number may be taken again by a daemon that the folder's events
        // bring in, and a removal read after the death then finds nothing left to announce.
        for (std::size_t i = 0; i < watched.size(); ++i)
            if (fds[i + 2].revents) removed(watched[i]);  // its daemon has ended
        if (fds[1].revents) readEvents();
        const Clock::time_point now = Clock::now();
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->second.next > now) {
                ++it;
                continue;
            }
            const std::string name = it->first;
            // A retry that connects drops its entry and announces the arrival; erase returns the
            // next iterator.
            if (probe(name)) {
                it = pending_.erase(it);
                if (const auto found = present_.find(name); found != present_.end())
                    announce_(DBT_DEVICEARRIVAL, found->second.path);
                continue;
            }
            // When the 1024 ms retry fails, the socket counts as left behind and is dropped with
            // no announcement.
            if (it->second.delay >= kLastRetry) {
                it = pending_.erase(it);
                continue;
            }
            it->second.delay *= 2;
            // The next retry is timed from this pass's now: 2 becomes 4, 4 becomes 8, and so on.
            it->second.next = now + it->second.delay;
            ++it;
        }
    }
}

}  // namespace plat
