#include "platform/com/rpc_channel.h"

namespace plat::detail {

HRESULT RpcChannel::call(const WireWriter& request, const MessageHeader& header,
                         std::vector<std::uint8_t>& reply) {
    MutexLock lock(mutex_);
    if (broken_) return RPC_E_DISCONNECTED;
    const std::span<const std::uint8_t> parts[] = {request.bytes()};
    ReceivedFrame frame;
    MessageHeader answered;
    if (connection_.sendFrame(parts) != 0 ||
        connection_.receiveFrame(FrameLimits{kMaxRpcMessage, 0}, frame) != 0) {
        broken_ = true;
        connection_.shutdown();
        return RPC_E_DISCONNECTED;
    }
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
