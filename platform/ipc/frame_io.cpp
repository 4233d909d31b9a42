/*
 * Carries byte streams and length-prefixed frames over a Unix stream socket, with descriptors
 * passed as SCM_RIGHTS. receiveChunk is the one recvmsg loop behind both receiveSome and
 * FrameAssembler: it takes ownership of every descriptor that arrives and records any control data
 * that is not descriptors, and ReceivedControl then rules on them. sendFrame writes a
 * little-endian 32-bit length ahead of the parts and hands everything to sendAll, which attaches
 * the descriptors only to the first sendmsg that takes bytes. FrameAssembler keeps its header,
 * body and descriptors in a State across non-blocking calls, and receiveFrame drives one to
 * completion in blocking mode.
 */
#include "platform/ipc/frame_io.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <vector>

namespace plat::detail {
namespace {

constexpr std::size_t kHeaderSize = 4;
// A body is read into a buffer that grows with what has arrived (unless the receiver expects that much).
constexpr std::size_t kFirstChunk = 64 * 1024;
// Sized for the most descriptors a frame may carry; more than that sets MSG_CTRUNC, and the kernel
// closes the excess.
constexpr std::size_t kControlSize = CMSG_SPACE(sizeof(int) * kMaxFrameDescriptors);

// The descriptors that came with the bytes of one frame, each owned from the moment it is read.
struct ReceivedControl {
    std::vector<UniqueFd> descriptors;
    bool truncated = false;  // the kernel had more than our buffer took; it closed the rest
    bool foreign = false;    // control data that is not descriptors

    // Foreign control data outranks a count problem; refused descriptors stay in the vector and
    // close when the control goes.
    int verdict(std::size_t allowed) const {
        if (foreign) return EPROTO;
        if (truncated || descriptors.size() > std::min(allowed, kMaxFrameDescriptors)) return ETOOMANYREFS;
        return 0;
    }
};

// EAGAIN when `flags` has MSG_DONTWAIT and nothing is there.
int receiveChunk(int fd, std::uint8_t* data, std::size_t size, std::size_t& got, ReceivedControl& control,
                 int flags = 0) {
    alignas(cmsghdr) unsigned char buffer[kControlSize];
    for (;;) {
        iovec part{data, size};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = buffer;
        message.msg_controllen = sizeof(buffer);
        // MSG_CMSG_CLOEXEC makes received descriptors close-on-exec from the moment they exist.
        const ssize_t n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC | flags);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) {
                control.foreign = true;
                continue;
            }
            // The descriptor count is the payload length after the header, divided by the size of
            // an int.
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int received;
                // Copied out because CMSG_DATA need not be aligned for an int; each descriptor is
                // wrapped at once, so every error path closes it.
                std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                control.descriptors.emplace_back(received);
            }
        }
        if (message.msg_flags & MSG_CTRUNC) control.truncated = true;
        // n of 0 is the end of the stream, reported as got 0 with no error.
        got = static_cast<std::size_t>(n);
        return 0;
    }
}

}  // namespace

int sendAll(int fd, std::span<const std::span<const std::uint8_t>> parts, std::span<const int> descriptors) {
    if (descriptors.size() > kMaxFrameDescriptors) return ETOOMANYREFS;
    std::vector<iovec> pending;
    for (const auto part : parts)
        if (!part.empty()) pending.push_back(iovec{const_cast<std::uint8_t*>(part.data()), part.size()});
    // Empty parts are dropped; when nothing remains, descriptors alone cannot be sent.
    if (pending.empty()) return descriptors.empty() ? 0 : EINVAL;  // descriptors need a byte to travel with

    alignas(cmsghdr) unsigned char buffer[kControlSize];
    msghdr first{};
    if (!descriptors.empty()) {
        first.msg_control = buffer;
        // The control length covers only the descriptors actually passed.
        first.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
        cmsghdr* c = CMSG_FIRSTHDR(&first);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
        std::memcpy(CMSG_DATA(c), descriptors.data(), sizeof(int) * descriptors.size());
    }
    std::size_t next = 0;
    bool controlSent = descriptors.empty();
    while (next < pending.size()) {
        msghdr message{};
        message.msg_iov = pending.data() + next;
        // At most IOV_MAX pieces per call; the loop sends the rest.
        message.msg_iovlen = std::min<std::size_t>(pending.size() - next, IOV_MAX);
        // The control goes with every attempt until one succeeds, including a retry after EINTR.
        if (!controlSent) {
            message.msg_control = first.msg_control;
            message.msg_controllen = first.msg_controllen;
        }
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A zero-byte send is reported as EPIPE instead of looping.
        if (n == 0) return EPIPE;
        controlSent = true;  // the kernel took the descriptors with the first bytes it took
        // Consumes the sent bytes across pieces: with pieces of 4 and 10 bytes and n = 6, the
        // first empties, next becomes 1, and the second is left with 8.
        for (auto sent = static_cast<std::size_t>(n); sent && next < pending.size();) {
            const std::size_t step = std::min(sent, pending[next].iov_len);
            pending[next].iov_base = static_cast<std::uint8_t*>(pending[next].iov_base) + step;
            pending[next].iov_len -= step;
            sent -= step;
            if (pending[next].iov_len == 0) ++next;
        }
    }
    return 0;
}

int receiveSome(int fd, std::span<std::uint8_t> buffer, std::size_t& got) {
    ReceivedControl control;
    got = 0;
    if (int err = receiveChunk(fd, buffer.data(), buffer.size(), got, control)) return err;
    // A plain stream accepts no descriptors, so any that arrive give ETOOMANYREFS and are closed.
    return control.verdict(0);
}

int sendFrame(int fd, std::span<const std::span<const std::uint8_t>> parts,
              std::span<const int> descriptors) {
    std::size_t length = 0;
    for (const auto part : parts)
        length += part.size();
    // A total over 32 bits cannot be written in the header.
    if (length > std::numeric_limits<std::uint32_t>::max()) return EMSGSIZE;
    std::uint8_t header[kHeaderSize];
    // Little-endian: a length of 300 gives the bytes 2C 01 00 00.
    for (std::size_t i = 0; i < kHeaderSize; ++i)
        header[i] = static_cast<std::uint8_t>(length >> (8 * i));
    std::vector<std::span<const std::uint8_t>> all;
    all.reserve(parts.size() + 1);
    all.emplace_back(header, kHeaderSize);
    all.insert(all.end(), parts.begin(), parts.end());
    // One sendAll carries header and parts together, so the descriptors ride with the header's
    // first byte.
    return sendAll(fd, all, descriptors);
}

int receiveFrame(int fd, const FrameLimits& limits, ReceivedFrame& frame) {
    // A fresh assembler means no partial frame outlives the call; blocking reads never give
    // EAGAIN, so the loop ends only when the frame is complete or on an error.
    FrameAssembler assembler(limits);
    bool complete = false;
    while (!complete)
        if (int err = assembler.receive(fd, FrameAssembler::Wait::Block, frame, complete)) return err;
    return 0;
}

// Persists across receive calls; control gathers descriptors from every chunk of the frame.
struct FrameAssembler::State {
    ReceivedControl control;
    std::uint8_t header[kHeaderSize];
    std::size_t headerHave = 0;
    std::uint32_t length = 0;
    std::unique_ptr<std::uint8_t[]> body;
    std::size_t capacity = 0;
    std::size_t have = 0;
};

FrameAssembler::FrameAssembler(const FrameLimits& limits) : limits_(limits) {}
FrameAssembler::~FrameAssembler() = default;
FrameAssembler::FrameAssembler(FrameAssembler&&) noexcept = default;
FrameAssembler& FrameAssembler::operator=(FrameAssembler&&) noexcept = default;

int FrameAssembler::receive(int fd, Wait wait, ReceivedFrame& frame, bool& complete) {
    complete = false;
    // Created for the first byte of each frame and reset when the frame completes.
    if (!state_) state_ = std::make_unique<State>();
    State& s = *state_;
    const int flags = wait == Wait::No ? MSG_DONTWAIT : 0;
    // The length first: the stream may end before it (EPIPE), not inside it (EPROTO).
    while (s.headerHave < kHeaderSize) {
        std::size_t got = 0;
        if (int err =
                receiveChunk(fd, s.header + s.headerHave, kHeaderSize - s.headerHave, got, s.control, flags))
            return err == EAGAIN || err == EWOULDBLOCK ? 0 : err;
        if (got == 0) return s.headerHave ? EPROTO : EPIPE;
        s.headerHave += got;
        if (s.headerHave < kHeaderSize) continue;
        // Descriptors come with the first bytes: a frame that brings too many is refused before its body.
        if (int err = s.control.verdict(limits_.maxDescriptors)) return err;
        s.length = s.header[0] | s.header[1] << 8 | s.header[2] << 16 |
                   static_cast<std::uint32_t>(s.header[3]) << 24;
        if (s.length > limits_.maxBytes) return EMSGSIZE;
        // The body starts at no more than 64 KiB; a zero length makes an empty body and skips the
        // loop below.
        s.capacity = std::min<std::size_t>(s.length, kFirstChunk);
        // Not zeroed first: every byte is read into it before anyone looks.
        s.body = std::make_unique_for_overwrite<std::uint8_t[]>(s.capacity);
    }
    while (s.have < s.length) {
        if (s.have == s.capacity) {
            // Doubles up to the length: 200000 bytes grow 65536, then 131072, then 200000, so when
            // the frame completes the buffer is exactly its length.
            s.capacity = std::min<std::size_t>(s.length, s.capacity * 2);
            auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(s.capacity);
            std::memcpy(grown.get(), s.body.get(), s.have);
            s.body = std::move(grown);
        }
        std::size_t got = 0;
        if (int err = receiveChunk(fd, s.body.get() + s.have, s.capacity - s.have, got, s.control, flags))
            return err == EAGAIN || err == EWOULDBLOCK ? 0 : err;
        if (got == 0) return EPROTO;
        s.have += got;
    }
    // Checked again because chunks after the header may have brought more descriptors.
    if (int err = s.control.verdict(limits_.maxDescriptors)) return err;
    frame = ReceivedFrame(std::shared_ptr<const std::uint8_t[]>(std::move(s.body)), s.length,
                          std::move(s.control.descriptors));
    // Reset so the next call begins a new frame.
    state_.reset();
    complete = true;
    return 0;
}

bool FrameAssembler::partial() const {
    // False while a frame has been started but no header byte has arrived.
    return state_ && state_->headerHave > 0;
}

}  // namespace plat::detail
