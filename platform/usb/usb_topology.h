#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/usb/usb_hub_layouts.h"

// The tree of USB host controllers, hubs and ports, queried the way a hub driver answers its controls: a
// host controller is opened as "\\.\HCD<n>" and names its root hub; a hub is opened as "\\.\" followed by
// its name and answers, for each 1-based port, the connection information, the name of a hub attached
// there, the driver key name of the device there and descriptor requests to that device. Names come
// whole (the length queries of the controls are the back end's business).
//
// Back ends: the machine's USB (sysfs for the tree, libusb for the descriptors), the simulated tree the
// prefix's simulator daemons make, and a fake tree that tests build (usb_topology_fake.h). A failing open
// gives null, a failing query false or nothing; nothing else is reported.
namespace plat {

// The start of every driver key name of an imaging device: its class id, followed by the device key name.
PLAT_API extern const char16_t* const kImageDriverKeyPrefix;

class PLAT_API UsbHostController {
  public:
    virtual ~UsbHostController();
    // The name of the controller's root hub (the root hub name control, 0x220408). Any thread.
    virtual std::optional<std::u16string> getRootHubName() = 0;
};

class PLAT_API UsbHub {
  public:
    virtual ~UsbHub();
    // The hub's node information (the node information control, 0x220408). Any thread.
    virtual bool getNodeInformation(UsbNodeInformation& info) = 0;
    // The connection information of the port `info` names by its connection index (0x220448 for the
    // extended form, 0x22040C for the old form). Any thread.
    virtual bool getNodeConnectionInformationEx(UsbNodeConnectionInformationEx& info) = 0;
    virtual bool getNodeConnectionInformation(UsbNodeConnectionInformation& info) = 0;
    // The name of the hub attached to `port` (0x220414). Any thread.
    virtual std::optional<std::u16string> getNodeConnectionName(ULONG port) = 0;
    // The driver key name of the device on `port` (0x220420): kImageDriverKeyPrefix and the name of the
    // device key that names the device's interface path; empty when no device key names it. Any thread.
    virtual std::optional<std::u16string> getNodeConnectionDriverKeyName(ULONG port) = 0;
    // Issues the descriptor request to the device on the port it names (0x220410); the descriptor comes
    // back in its data. The bytes returned, counting the 12 header bytes; nothing when the request fails.
    // Any thread.
    virtual std::optional<DWORD> getDescriptorFromNodeConnection(UsbDescriptorRequest& request) = 0;
};

class PLAT_API UsbTopology {
  public:
    virtual ~UsbTopology();
    // How many host controller names there are: "\\.\HCD0" up to this count, some of which may still fail
    // to open. Any thread.
    virtual unsigned hostControllerCount() = 0;
    // Opens "\\.\HCD<n>"; null when there is no such controller. Any thread.
    virtual std::unique_ptr<UsbHostController> openHostController(std::u16string_view deviceName) = 0;
    // Opens "\\.\<hub name>"; null when no hub has that name. Any thread.
    virtual std::unique_ptr<UsbHub> openHub(std::u16string_view deviceName) = 0;
};

// The process's topology: the one installed, else the system's (the simulated tree of the prefix's
// daemons, then the machine's USB, numbered in that order). Any thread.
PLAT_API std::shared_ptr<UsbTopology> currentUsbTopology();
// Installs `topology` for the process and returns the one it replaces; null brings back the system's.
// Any thread.
PLAT_API std::shared_ptr<UsbTopology> setUsbTopology(std::shared_ptr<UsbTopology> topology);

// The back ends.
PLAT_API std::shared_ptr<UsbTopology> makeSimulatedUsbTopology();
// The machine's USB as sysfs lists it under `devices` (a test may name another folder laid out alike).
PLAT_API std::shared_ptr<UsbTopology> makeSysfsUsbTopology(
    std::filesystem::path devices = "/sys/bus/usb/devices");
// Back ends one after another: the host controllers of the first, then those of the next, ...; a hub
// name opens in the first back end that knows it.
PLAT_API std::shared_ptr<UsbTopology> makeCombinedUsbTopology(
    std::vector<std::shared_ptr<UsbTopology>> parts);

namespace detail {
// The number of a host controller's device name "\\.\HCD<n>"; nothing for any other text.
PLAT_API std::optional<unsigned> hostControllerNumber(std::u16string_view deviceName);
// The hub name of a hub's device name "\\.\<name>"; nothing for any other text.
PLAT_API std::optional<std::u16string_view> hubNameOf(std::u16string_view deviceName);
// The driver key name of the imaging device of `interfacePath`: kImageDriverKeyPrefix and its device key
// name, or empty when no device key names the path.
std::u16string imageDriverKeyName(std::u16string_view interfacePath);
}  // namespace detail

}  // namespace plat
