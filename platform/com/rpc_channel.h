#pragma once
#include <cstdint>
#include <span>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/hresult.h"
#include "platform/base/mutex.h"
#include "platform/com/rpc_wire.h"
#include "platform/ipc/unix_connection.h"

// A client's connection to the object it created in a local server. Calls are made one at a time: a
// second caller waits until the first has its reply. Once the connection has failed (the server ended,
// a reply was malformed) every call answers RPC_E_DISCONNECTED at once. Any thread.
namespace plat::detail {

class PLAT_API RpcChannel final {
  public:
    explicit RpcChannel(UnixConnection connection) : connection_(std::move(connection)) {}
    ~RpcChannel() { connection_.shutdown(); }

    // Sends `request` and receives its reply into `reply` (the whole message, header checked against the
    // request's). RPC_E_DISCONNECTED when the connection is gone; RPC_E_TIMEOUT when the calling thread's
    // CallDeadline passes first (the connection is then ended, unless nothing was sent yet).
    HRESULT call(const WireWriter& request, const MessageHeader& header, std::vector<std::uint8_t>& reply);

    // Ends the connection after a malformed reply: every later call answers RPC_E_DISCONNECTED.
    void disconnect();

    std::uint32_t objectId() const { return objectId_; }
    void setObjectId(std::uint32_t id) { objectId_ = id; }

  private:
    Mutex mutex_;
    UnixConnection connection_ PLAT_GUARDED_BY(mutex_);
    bool broken_ PLAT_GUARDED_BY(mutex_) = false;
    std::uint32_t objectId_ = 0;  // set once, before the channel is shared
};

}  // namespace plat::detail
