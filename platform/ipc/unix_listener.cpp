#include "platform/ipc/unix_listener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include "platform/ipc/socket_address.h"

namespace plat {

int UnixListener::listen(const std::filesystem::path& path, int backlog, UnixListener& listener) {
    detail::SocketAddress address;
    if (int err = address.resolve(path)) return err;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return errno;
    // Linux gives the file that bind creates the mode of the socket's own inode, less the umask. Setting
    // that inode to 0600 first makes the file owner-only at its creation, with no window in which another
    // account could connect and without the process-wide umask, which other threads share.
    if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) return errno;
    ::unlink(path.c_str());
    if (::bind(fd.get(), address.get(), address.size()) != 0) return errno;
    if (::listen(fd.get(), backlog) != 0) return errno;
    listener = UnixListener(std::move(fd));
    return 0;
}

int UnixListener::accept(UnixConnection& connection) const {
    for (;;) {
        UniqueFd peer(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (peer) return UnixConnection::adopt(std::move(peer), connection);
        if (errno != EINTR) return errno;
    }
}

}  // namespace plat
