#pragma once
#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include "platform/base/export.h"
#include "platform/base/unique_fd.h"
#include "platform/ipc/received_frame.h"

namespace plat {

// Who is at the other end of a connection, as the kernel saw it when the connection was made (at connect
// or socketpair time on the peer's side), never as the peer says.
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
};

// One end of a connected Unix stream socket, with its peer's credentials read once when it was made.
// Raw bytes (send, receive) or frames (sendFrame, receiveFrame, with descriptors) travel on it; a
// protocol uses one or the other. Every call returns 0 or an errno value and retries on EINTR.
// One thread may send while another receives; two senders (or two receivers) take a lock of their own.
class PLAT_API UnixConnection final {
  public:
    UnixConnection() = default;

    // Connects to the socket at `path` (of any length): 0 or an errno value (ENOENT, ECONNREFUSED for a
    // socket nobody listens on, EACCES, ENAMETOOLONG for a name no address can hold). Any thread.
    static int connect(const std::filesystem::path& path, UnixConnection& connection);
    // Two connected ends (close-on-exec), each knowing this process as its peer: 0 or an errno value.
    // Any thread.
    static int pair(UnixConnection& first, UnixConnection& second);
    // Takes a connected stream socket this process was given (an inherited descriptor): 0, ENOTSOCK for a
    // descriptor that is no connected Unix socket, or an errno value. Any thread.
    static int fromDescriptor(UniqueFd fd, UnixConnection& connection);

    explicit operator bool() const noexcept { return fd_.valid(); }
    const PeerCredentials& peer() const noexcept { return peer_; }
    // For poll() only; the connection keeps it.
    int descriptor() const noexcept { return fd_.get(); }

    // Every byte, or an error (EPIPE once the peer has gone).
    int send(std::span<const std::uint8_t> bytes);
    // What is there, at most buffer.size() bytes; got is 0 at the end of the stream.
    int receive(std::span<std::uint8_t> buffer, std::size_t& got);

    // One frame made of `parts` in order, with up to kMaxFrameDescriptors descriptors (the caller keeps
    // its own; the peer receives copies).
    int sendFrame(std::span<const std::span<const std::uint8_t>> parts,
                  std::span<const int> descriptors = {});
    // One frame within `limits`: EPIPE when the stream ends between frames, EPROTO when it ends inside one,
    // EMSGSIZE for a frame over the cap, ETOOMANYREFS for descriptors beyond the limit (closed). After an
    // error other than EPIPE the stream is out of step: drop the connection.
    int receiveFrame(const FrameLimits& limits, ReceivedFrame& frame);

    // Ends both directions: a thread blocked on this connection returns, and so does the peer. Any thread.
    void shutdown() noexcept;

  private:
    friend class UnixListener;
    UnixConnection(UniqueFd fd, const PeerCredentials& peer) : fd_(std::move(fd)), peer_(peer) {}
    // Reads the peer's credentials of a connected socket and takes it: 0 or an errno value.
    static int adopt(UniqueFd fd, UnixConnection& connection);

    UniqueFd fd_;
    PeerCredentials peer_;
};

}  // namespace plat
