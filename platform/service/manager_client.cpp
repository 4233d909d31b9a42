#include "platform/service/manager_client.h"

#include <poll.h>
#include <cerrno>
#include "platform/base/win32_error.h"
#include "platform/service/manager_socket.h"

namespace plat::detail {

DWORD ManagerCall::call(std::span<const std::uint8_t> request) {
    const int err = UnixConnection::connect(serviceManagerSocketPath(), connection_);
    if (err == EACCES || err == EPERM) return ERROR_ACCESS_DENIED;
    if (err) return RPC_S_SERVER_UNAVAILABLE;
    const std::span<const std::uint8_t> parts[] = {request};
    // A refused caller may find the connection closed before its request is taken: the refusal is still
    // waiting to be read, so a failed send is not the answer.
    [[maybe_unused]] const int sent = connection_.sendFrame(parts);
    return receive();
}

DWORD ManagerCall::next(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return ERROR_SERVICE_REQUEST_TIMEOUT;
        pollfd fd{connection_.descriptor(), POLLIN, 0};
        const int n = ::poll(&fd, 1, static_cast<int>(left));
        if (n < 0 && errno != EINTR) return RPC_S_SERVER_UNAVAILABLE;
        if (n > 0) return receive();
    }
}

DWORD ManagerCall::receive() {
    reader_ = MessageReader({});
    if (connection_.receiveFrame(kManagerFrameLimits, reply_) != 0) return RPC_S_SERVER_UNAVAILABLE;
    reader_ = MessageReader(reply_.bytes());
    std::uint32_t error = 0;
    if (!reader_.word(error)) return RPC_S_SERVER_UNAVAILABLE;
    return error;
}

}  // namespace plat::detail
