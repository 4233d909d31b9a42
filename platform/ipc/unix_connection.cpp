/*
 * Makes UnixConnection objects in three ways: from a new socket pair, by connecting to a path, or
 * from a descriptor handed over to the process. All three end in adopt, which reads the peer's
 * pid, uid and gid from the kernel with SO_PEERCRED and only then stores the descriptor in the
 * caller's connection. Byte and frame transfers are single calls to the detail helpers on the
 * stored descriptor. shutdown ends the stream but leaves closing to the descriptor's owner.
 */
#include "platform/ipc/unix_connection.h"

#include <sys/socket.h>
#include <cerrno>
#include "platform/ipc/frame_io.h"
#include "platform/ipc/socket_address.h"

namespace plat {

int UnixConnection::adopt(UniqueFd fd, UnixConnection& connection) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    // On failure the caller's connection is left as it was and the errno of getsockopt is
    // returned.
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return errno;
    connection =
        UnixConnection(std::move(fd), PeerCredentials{credentials.pid, credentials.uid, credentials.gid});
    return 0;
}

int UnixConnection::pair(UnixConnection& first, UnixConnection& second) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return errno;
    UniqueFd a(ends[0]);
    UniqueFd b(ends[1]);
    // When the first end cannot be adopted, the second is never looked at and `second` stays
    // unchanged.
    if (int err = adopt(std::move(a), first)) return err;
    return adopt(std::move(b), second);
}

int UnixConnection::fromDescriptor(UniqueFd fd, UnixConnection& connection) {
    int type = 0;
    socklen_t size = sizeof(type);
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_TYPE, &type, &size) != 0)
        return errno == EBADF ? EBADF : ENOTSOCK;
    // A socket of another type, for example SOCK_DGRAM, is refused with ENOTSOCK even though it is
    // a socket.
    if (type != SOCK_STREAM) return ENOTSOCK;
    return adopt(std::move(fd), connection);
}

int UnixConnection::connect(const std::filesystem::path& path, UnixConnection& connection) {
    detail::SocketAddress address;
    if (int err = address.resolve(path)) return err;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return errno;
    // An interrupted connect of a Unix socket leaves it unconnected, so trying again is safe.
    int result;
    do {
        result = ::connect(fd.get(), address.get(), address.size());
    } while (result != 0 && errno == EINTR);
    if (result != 0) return errno;
    return adopt(std::move(fd), connection);
}

int UnixConnection::send(std::span<const std::uint8_t> bytes) {
    // A single part with no descriptors lets raw sends reuse the gather helper that frames use.
    const std::span<const std::uint8_t> parts[] = {bytes};
    return detail::sendAll(fd_.get(), parts, {});
}

int UnixConnection::receive(std::span<std::uint8_t> buffer, std::size_t& got) {
    return detail::receiveSome(fd_.get(), buffer, got);
}

int UnixConnection::sendFrame(std::span<const std::span<const std::uint8_t>> parts,
                              std::span<const int> descriptors) {
    return detail::sendFrame(fd_.get(), parts, descriptors);
}

int UnixConnection::receiveFrame(const FrameLimits& limits, ReceivedFrame& frame) {
    return detail::receiveFrame(fd_.get(), limits, frame);
}

void UnixConnection::shutdown() noexcept {
    // The descriptor stays open, so its number cannot be reused while another thread is still
    // blocked on it.
    if (fd_) ::shutdown(fd_.get(), SHUT_RDWR);
}

}  // namespace plat
