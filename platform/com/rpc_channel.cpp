#include "platform/com/rpc_channel.h"

#include <poll.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include "platform/com/call_deadline.h"
#include "platform/ipc/frame_io.h"

namespace plat::detail {
namespace {

constexpr FrameLimits kReplyLimits{kMaxRpcMessage, 0};

// The milliseconds left until `deadline`, rounded up; 0 once it has passed.
int millisecondsLeft(CallDeadline::Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - CallDeadline::Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
}

// The reply's frame by `deadline`: S_OK, RPC_E_TIMEOUT, or RPC_E_DISCONNECTED when the stream failed.
HRESULT receiveBy(UnixConnection& connection, CallDeadline::Clock::time_point deadline,
                  ReceivedFrame& frame) {
    FrameAssembler assembler(kReplyLimits);
    for (;;) {
        const int left = millisecondsLeft(deadline);
        if (left == 0) return RPC_E_TIMEOUT;
        pollfd fd{connection.descriptor(), POLLIN, 0};
        const int ready = ::poll(&fd, 1, left);
        if (ready < 0 && errno != EINTR) return RPC_E_DISCONNECTED;
        if (ready <= 0) continue;
        bool complete = false;
        if (assembler.receive(fd.fd, FrameAssembler::Wait::No, frame, complete) != 0)
            return RPC_E_DISCONNECTED;
        if (complete) return S_OK;
    }
}

}  // namespace

HRESULT RpcChannel::call(const WireWriter& request, const MessageHeader& header,
                         std::vector<std::uint8_t>& reply) {
    MutexLock lock(mutex_);
    if (broken_) return RPC_E_DISCONNECTED;
    const std::optional<CallDeadline::Clock::time_point> deadline = CallDeadline::current();
    // A call whose time is up before it starts leaves the connection as it is.
    if (deadline && millisecondsLeft(*deadline) == 0) return RPC_E_TIMEOUT;
    const std::span<const std::uint8_t> parts[] = {request.bytes()};
    ReceivedFrame frame;
    HRESULT received = RPC_E_DISCONNECTED;
    if (connection_.sendFrame(parts) == 0)
        received = deadline ? receiveBy(connection_, *deadline, frame)
                   : connection_.receiveFrame(kReplyLimits, frame) == 0 ? S_OK
                                                                        : RPC_E_DISCONNECTED;
    if (received != S_OK) {
        broken_ = true;  // a timed-out call's reply may still come: the connection is out of step
        connection_.shutdown();
        return received;
    }
    MessageHeader answered;
    WireReader reader(frame.bytes());
    if (!reader.header(answered) || answered.kind != MessageKind::Reply ||
        answered.objectId != header.objectId || answered.iid != header.iid ||
        answered.method != header.method) {
        broken_ = true;  // out of step with the server: nothing later can be trusted
        connection_.shutdown();
        return RPC_E_DISCONNECTED;
    }
    reply.assign(frame.bytes().begin(), frame.bytes().end());
    return S_OK;
}

void RpcChannel::disconnect() {
    MutexLock lock(mutex_);
    broken_ = true;
    connection_.shutdown();
}

}  // namespace plat::detail
