/*
 * Routes every listing through one process-wide enumerator: the one setDeviceEnumerator installed,
 * or else a SystemDeviceEnumerator built on first use. Each free function takes one fresh listing
 * through current() and reduces it to a list of paths, one path by index, or one back end, so
 * callers never hold the enumerator. The system enumerator lists the caller's matched USB devices
 * first, then the simulated devices with duplicates removed and sorted. The fake keeps its list, a
 * count of listings and a failure threshold under one mutex, so a test can change them while other
 * threads list.
 */
#include "platform/devices/device_enumerator.h"

#include <algorithm>
#include <utility>
#include "platform/base/win32_error.h"
#include "platform/devices/simulated_usb_device.h"
#include "platform/devices/usb_host_devices.h"

namespace plat {
namespace {

// The slot for an installed enumerator; null means the system's one serves.
struct Installed {
    Mutex mutex;
    std::shared_ptr<DeviceEnumerator> enumerator PLAT_GUARDED_BY(mutex);
};

Installed& installed() {
    static Installed* i = new Installed;  // never destroyed: late callers during exit still enumerate
    return *i;
}

// Copies the installed pointer under the lock and lets the lock go before anyone lists. A listing
// then runs unlocked, and the enumerator stays alive through the returned reference even if
// setDeviceEnumerator replaces it meanwhile.
std::shared_ptr<DeviceEnumerator> current() {
    {
        Installed& slot = installed();
        MutexLock lock(slot.mutex);
        if (slot.enumerator) return slot.enumerator;
    }
    // Built on first use without the slot's lock. C++ initialises a function-local static once
    // even when threads race, so concurrent first callers share one instance.
    static const std::shared_ptr<DeviceEnumerator> system = std::make_shared<SystemDeviceEnumerator>();
    return system;
}

}  // namespace

DeviceEnumerator::~DeviceEnumerator() = default;

DWORD listPresentDeviceInterfaces(const GUID& interfaceClass, const UsbDeviceMatch& match,
                                  std::vector<std::u16string>& paths) {
    // Cleared first so that a failing listing leaves no paths.
    paths.clear();
    std::vector<ListedInterface> interfaces;
    if (const DWORD error = current()->listInterfaces(interfaceClass, match, interfaces)) return error;
    for (ListedInterface& entry : interfaces)
        paths.push_back(std::move(entry.path));
    return 0;
}

std::vector<std::u16string> presentDeviceInterfaces(const GUID& interfaceClass, const UsbDeviceMatch& match) {
    std::vector<std::u16string> paths;
    // The error is dropped. `paths` was cleared and is filled only on success, so a failure gives
    // an empty vector.
    listPresentDeviceInterfaces(interfaceClass, match, paths);
    return paths;
}

DWORD presentDeviceInterfaceAt(const GUID& interfaceClass, const UsbDeviceMatch& match, DWORD index,
                               std::u16string& path) {
    std::vector<ListedInterface> interfaces;
    if (const DWORD error = current()->listInterfaces(interfaceClass, match, interfaces)) return error;
    // Each step lists afresh, so the index refers to this call's listing. While devices come and
    // go, consecutive indices may name entries of different listings. Index 2 of a two-entry
    // listing gives ERROR_NO_MORE_ITEMS.
    if (index >= interfaces.size()) return ERROR_NO_MORE_ITEMS;
    path = std::move(interfaces[index].path);
    return 0;
}

std::optional<DeviceBackEnd> listedBackEnd(const UsbInterfaceId& id) {
    std::vector<ListedInterface> interfaces;
    // The match is narrowed to the interface's own vendor and product ids, so only that device's
    // USB entries are listed, next to every simulated one.
    if (current()->listInterfaces(GUID_DEVINTERFACE_IMAGE, {id.vendorId, id.productId}, interfaces) != 0)
        return std::nullopt;
    // Listed paths may spell the ids and the class in either case.
    for (const ListedInterface& entry : interfaces)
        if (parseDeviceInterfacePath(entry.path) == id) return entry.backEnd;
    return std::nullopt;
}

std::shared_ptr<DeviceEnumerator> setDeviceEnumerator(std::shared_ptr<DeviceEnumerator> enumerator) {
    Installed& slot = installed();
    MutexLock lock(slot.mutex);
    // exchange hands back the previous occupant. Passing null empties the slot, so current() falls
    // back to the system enumerator.
    return std::exchange(slot.enumerator, std::move(enumerator));
}

DWORD SystemDeviceEnumerator::listInterfaces(const GUID& interfaceClass, const UsbDeviceMatch& match,
                                             std::vector<ListedInterface>& interfaces) {
    interfaces.clear();
    // Only the imaging class has entries; any other class is a successful, empty listing.
    if (interfaceClass != GUID_DEVINTERFACE_IMAGE) return 0;
    for (const UsbInterfaceId& id : listUsbDevices(match))
        interfaces.push_back({makeDeviceInterfacePath(id), DeviceBackEnd::Libusb});
    // The duplicate check compares whole path strings. makeDeviceInterfacePath spells a given id
    // the same way every time, so both sources produce equal strings for one device.
    std::vector<std::u16string> simulated = attachedSimulatedDevices();
    for (const UsbInterfaceId& id : listeningSimulatedDevices()) {
        std::u16string path = makeDeviceInterfacePath(id);
        // A device served in the prefix and attached here as well is one device.
        if (std::find(simulated.begin(), simulated.end(), path) == simulated.end())
            simulated.push_back(std::move(path));
    }
    // Sorting puts the simulated group in path order whichever source reported each device. The
    // USB devices stay ahead of them, in listUsbDevices' order.
    std::sort(simulated.begin(), simulated.end());
    for (std::u16string& path : simulated)
        interfaces.push_back({std::move(path), DeviceBackEnd::Simulated});
    return 0;
}

FakeDeviceEnumerator::FakeDeviceEnumerator(std::vector<std::u16string> paths, DeviceBackEnd backEnd)
    : interfaces_(listed(std::move(paths), backEnd)) {}

DWORD FakeDeviceEnumerator::listInterfaces(const GUID& interfaceClass, const UsbDeviceMatch& /*match*/,
                                           std::vector<ListedInterface>& interfaces) {
    interfaces.clear();
    MutexLock lock(mutex_);
    // The counter advances on every call, failing ones included. With failFrom_ at 2, calls 0 and
    // 1 succeed and every later one returns failError_. The SIZE_MAX default keeps the failure
    // from ever being reached in practice.
    if (listings_++ >= failFrom_) return failError_;
    // The match is ignored, so the fake list appears whatever ids the caller names.
    if (interfaceClass == GUID_DEVINTERFACE_IMAGE) interfaces = interfaces_;
    return 0;
}

void FakeDeviceEnumerator::setPaths(std::vector<std::u16string> paths, DeviceBackEnd backEnd) {
    // The list is built before the lock is taken, so the lock covers only the swap.
    std::vector<ListedInterface> interfaces = listed(std::move(paths), backEnd);
    MutexLock lock(mutex_);
    interfaces_ = std::move(interfaces);
}

void FakeDeviceEnumerator::failListingsFrom(std::size_t listing, DWORD error) {
    MutexLock lock(mutex_);
    // The threshold is compared with the running count. A threshold below the number of calls
    // already made therefore fails the very next listing.
    failFrom_ = listing;
    failError_ = error;
}

std::vector<ListedInterface> FakeDeviceEnumerator::listed(std::vector<std::u16string> paths,
                                                          DeviceBackEnd backEnd) {
    std::vector<ListedInterface> interfaces;
    for (std::u16string& path : paths)
        interfaces.push_back({std::move(path), backEnd});
    return interfaces;
}

}  // namespace plat
