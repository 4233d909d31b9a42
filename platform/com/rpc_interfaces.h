#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/hresult.h"
#include "platform/com/rpc_wire.h"
#include "platform/com/unknown.h"

// The interfaces that cross processes: for each, by interface id, the stub that runs a request on the
// server's object, the proxy that stands for the object in a client, and the calls the dispatcher holds
// back. The transport knows interfaces only through this table, and the code that marshals an interface
// lives beside the interface, outside the platform, so adding one touches nothing here. Any thread.
namespace plat::detail {

class RpcChannel;

// What the dispatcher tells a stub about the call it runs.
struct StubCall {
    std::chrono::milliseconds heldBack{0};  // how long a held-back request waited before it ran
};

// A call that waits for another client (a lock request): it runs only when no other call runs on the
// apartment thread, never nested inside one. With `firstArgument`, only the method's requests whose first
// argument, a 32-bit integer, has that value are held back.
struct HeldBackCall {
    std::uint32_t method = 0;
    std::optional<std::int32_t> firstArgument;
};

struct InterfaceMarshaller {
    IID iid;
    // Decodes the arguments of `method` from `request` (after the header), calls `object` and writes the
    // result and out-arguments into `reply`. False when the request is malformed: nothing was called.
    bool (*invoke)(IUnknown* object, std::uint32_t method, WireReader& request, WireWriter& reply,
                   const StubCall& call);
    // A proxy for the channel's object; the proxy holds the channel.
    HRESULT (*createProxy)(std::shared_ptr<RpcChannel> channel, void** object);
    std::vector<HeldBackCall> heldBackCalls;

    // True for a request the dispatcher holds back. `arguments` reads the request's arguments, after the
    // header.
    PLAT_API bool waitsForOthers(std::uint32_t method, WireReader arguments) const;
};

// Keeps an interface in the table while it lives. The module whose code the marshaller points into holds
// its registration for as long as it is loaded (a static object), so a module that is unloaded leaves
// nothing behind. When several modules of a process register one interface, the first one still
// registered serves it.
class PLAT_API InterfaceRegistration final {
  public:
    explicit InterfaceRegistration(InterfaceMarshaller marshaller);
    ~InterfaceRegistration();
    InterfaceRegistration(const InterfaceRegistration&) = delete;
    InterfaceRegistration& operator=(const InterfaceRegistration&) = delete;

  private:
    std::uint64_t id_;
};

// Null for an interface that does not cross processes. The entry stays valid while its registration lives.
PLAT_API const InterfaceMarshaller* findInterface(const IID& iid);

}  // namespace plat::detail
