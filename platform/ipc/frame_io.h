#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include "platform/ipc/received_frame.h"

// Stream and frame I/O on a connected Unix stream socket. Every call retries on EINTR and returns 0 or an
// errno value. A stream that fails inside a frame is out of step: its owner drops the connection.
namespace plat::detail {

// Sends every byte of `parts`, in order, as one stream; the descriptors go with the first bytes.
int sendAll(int fd, std::span<const std::span<const std::uint8_t>> parts, std::span<const int> descriptors);

// Reads what is there, at most buffer.size() bytes; got is 0 at the end of the stream. Descriptors sent
// with these bytes are closed and refused (ETOOMANYREFS): a plain stream carries none.
int receiveSome(int fd, std::span<std::uint8_t> buffer, std::size_t& got);

// Sends one frame: the length of all parts together, then the parts; EMSGSIZE for more than a length
// holds, ETOOMANYREFS for more than kMaxFrameDescriptors descriptors.
int sendFrame(int fd, std::span<const std::span<const std::uint8_t>> parts, std::span<const int> descriptors);

// Receives one frame within `limits`. EPIPE when the stream ends before a frame begins, EPROTO when it ends
// inside one or brings control data other than descriptors, EMSGSIZE for a frame over the cap (nothing is
// allocated for it), ETOOMANYREFS for descriptors beyond the limit or more than the control data could
// carry (every descriptor of the frame is closed then).
int receiveFrame(int fd, const FrameLimits& limits, ReceivedFrame& frame);

}  // namespace plat::detail
