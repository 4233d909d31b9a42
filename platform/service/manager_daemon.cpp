#include "platform/service/manager_daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include "platform/files/prefix.h"
#include "platform/service/manager_socket.h"

namespace plat {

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
    if (owner.st_uid != ::geteuid()) return EPERM;

    std::error_code ec;
    std::filesystem::create_directories(serviceManagerLockPath().parent_path(), ec);
    if (ec) return ec.value();
    UniqueFd lock(::open(serviceManagerLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) return errno;
    // Held for the daemon's life (the kernel drops it with the process): a second daemon would otherwise
    // take over this one's socket.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? EBUSY : errno;
    lock_ = std::move(lock);

    wake_.reset(::eventfd(0, EFD_CLOEXEC));
    if (!wake_) return errno;
    socket_ = serviceManagerSocketPath();
    return UnixListener::listen(socket_, 16, listener_);
}

void ManagerDaemon::stop() noexcept {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof(one));
}

void ManagerDaemon::run() {
    for (;;) {
        pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {listener_.descriptor(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "kdx-scmd: poll failed (errno %d)\n", errno);
            return;
        }
        if (fds[0].revents != 0) return;
        if (fds[1].revents & POLLIN) admit();
    }
}

void ManagerDaemon::admit() {
    UnixConnection connection;
    if (int err = listener_.accept(connection)) {
        std::fprintf(stderr, "kdx-scmd: accept failed (errno %d)\n", err);
        return;
    }
    if (connection.peer().uid != ::geteuid()) {
        std::fprintf(stderr, "kdx-scmd: refused a connection of uid %u (pid %d)\n",
                     static_cast<unsigned>(connection.peer().uid), static_cast<int>(connection.peer().pid));
        return;  // closing it is the refusal
    }
    // The requests of an admitted client are served once the manager's operations exist; until then the
    // connection ends here and the client reads that as no manager.
}

}  // namespace plat
