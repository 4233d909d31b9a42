#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/unique_fd.h"
#include "platform/devices/device_interface_path.h"
#include "platform/usb/usb_port_chain.h"

// Where the simulated devices of a prefix sit in its simulated USB tree. A daemon claims a port for its
// device and holds it while it lives (a lock the kernel drops with the process); the ports held make the
// tree: the buses are the root hubs, and a port chain longer than one puts simulated external hubs on the
// ports it passes through.
namespace plat {

// A port held for a device of the prefix; released (and its record removed) when destroyed.
class PLAT_API SimulatedPortClaim final {
  public:
    SimulatedPortClaim() = default;
    SimulatedPortClaim(SimulatedPortClaim&&) = default;
    // Releases the port held before taking over the other's.
    SimulatedPortClaim& operator=(SimulatedPortClaim&& other) noexcept;
    ~SimulatedPortClaim() { release(); }

    const UsbPortChain& where() const { return where_; }

  private:
    friend PLAT_API int claimSimulatedPort(const std::optional<UsbPortChain>&, const UsbInterfaceId&,
                                           SimulatedPortClaim&);
    void release() noexcept;

    UsbPortChain where_;
    std::filesystem::path record_;
    UniqueFd lock_;
};

// Claims `where` for the device `id`, or without it the first free port of bus 1 (1-1, 1-2, ...): 0 with
// the claim, EBUSY when another holder has that port, a port on its way, or a port below it (which would
// make it a hub), ENOSPC when bus 1 has no free port, or an errno value. Any thread.
PLAT_API int claimSimulatedPort(const std::optional<UsbPortChain>& where, const UsbInterfaceId& id,
                                SimulatedPortClaim& claim);

struct SimulatedPortHolder {
    UsbPortChain where;
    UsbInterfaceId id;
};

// The ports held in the prefix, sorted by bus and port chain. Any thread.
PLAT_API std::vector<SimulatedPortHolder> heldSimulatedPorts();

}  // namespace plat
