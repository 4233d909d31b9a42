#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include "platform/base/export.h"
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

// One frame received a piece at a time, for a thread that serves many connections and must never wait for
// one of them: it reads what has arrived and keeps the part of a frame it has until the rest comes, so a
// peer that sends half a frame and waits holds up nobody. The same limits and errors as receiveFrame.
// One thread at a time.
class PLAT_API FrameAssembler final {
  public:
    enum class Wait { Block, No };

    explicit FrameAssembler(const FrameLimits& limits);
    ~FrameAssembler();
    FrameAssembler(FrameAssembler&&) noexcept;
    FrameAssembler& operator=(FrameAssembler&&) noexcept;

    // Reads on towards the next frame: with Wait::No only what is there now, with Wait::Block until the
    // frame is whole. 0 with `complete` set and the frame in `frame` once it is whole, 0 with `complete`
    // clear while it is not; after an error the stream is out of step.
    int receive(int fd, Wait wait, ReceivedFrame& frame, bool& complete);
    // Whether part of a frame has arrived and the rest has not.
    bool partial() const;

  private:
    struct State;
    FrameLimits limits_;
    std::unique_ptr<State> state_;  // the frame under way
};

}  // namespace plat::detail
