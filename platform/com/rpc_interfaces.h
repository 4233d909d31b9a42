#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include "platform/base/hresult.h"
#include "platform/com/rpc_wire.h"
#include "platform/com/unknown.h"

// The interfaces that cross processes: for each, by interface id, the stub that runs a request on the
// server's object and the proxy that stands for the object in a client. The transport knows interfaces
// only through this table, so adding one touches nothing else. Any thread.
namespace plat::detail {

class RpcChannel;

// What the dispatcher tells a stub about the call it runs.
struct StubCall {
    std::chrono::milliseconds heldBack{0};  // how long a held-back request waited before it ran
};

struct InterfaceMarshaller {
    IID iid;
    // Decodes the arguments of `method` from `request` (after the header), calls `object` and writes the
    // result and out-arguments into `reply`. False when the request is malformed: nothing was called.
    bool (*invoke)(IUnknown* object, std::uint32_t method, WireReader& request, WireWriter& reply,
                   const StubCall& call);
    // True for a request that waits for another client (a lock request): it runs only when no other call
    // runs on the apartment thread. `arguments` reads the request's arguments, after the header.
    bool (*waitsForOthers)(std::uint32_t method, WireReader arguments);
    // A proxy for the channel's object; the proxy holds the channel.
    HRESULT (*createProxy)(std::shared_ptr<RpcChannel> channel, void** object);
};

// Adds an interface (a static initialiser of its marshalling file does this).
bool registerInterface(const InterfaceMarshaller& marshaller);
// Null for an interface that does not cross processes.
const InterfaceMarshaller* findInterface(const IID& iid);

}  // namespace plat::detail
