/*
 * Opens Unix stream sockets at a filesystem path, either as a listening server or as a connecting
 * client. Both calls build the address through fillAddress and create a close-on-exec socket. They
 * hand the socket to `fd` only after every step has succeeded. On any failure they return the
 * errno value and leave `fd` as it was.
 */
#include "platform/devices/unix_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace plat {
namespace {

bool fillAddress(const std::filesystem::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminator, so a path exactly as long as sun_path is
    // refused.
    if (path.native().size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    return true;
}

}  // namespace

int listenOnSocket(const std::filesystem::path& path, int backlog, UniqueFd& fd) {
    sockaddr_un address;
    if (!fillAddress(path, address)) return ENAMETOOLONG;
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return errno;
    ::unlink(path.c_str());
    // The socket file is made owner-only from the start: the prefix's account alone reaches the device.
    const mode_t old = ::umask(0077);
    // The umask is lowered only around bind, since that is when the socket file is created.
    const int bound = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    // errno is read at once, before umask restores the mask, so the error returned is bind's.
    const int err = errno;
    ::umask(old);
    if (bound != 0) return err;
    if (::listen(socket.get(), backlog) != 0) return errno;
    fd = std::move(socket);
    return 0;
}

int connectToSocket(const std::filesystem::path& path, UniqueFd& fd) {
    sockaddr_un address;
    if (!fillAddress(path, address)) return ENAMETOOLONG;
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return errno;
    int result;
    // connect is retried for as long as a signal interrupts it.
    do {
        result = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    if (result != 0) return errno;
    fd = std::move(socket);
    return 0;
}

}  // namespace plat
