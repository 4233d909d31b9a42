#include "platform/devices/device_enumerator.h"

#include <algorithm>
#include <utility>
#include "platform/base/win32_error.h"
#include "platform/devices/device_interface_path.h"
#include "platform/devices/simulated_usb_device.h"
#include "platform/devices/usb_host_devices.h"

namespace plat {
namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<DeviceEnumerator> enumerator;  // guarded by mutex
};

Installed& installed() {
    static Installed* i = new Installed;  // never destroyed: late callers during exit still enumerate
    return *i;
}

std::shared_ptr<DeviceEnumerator> current() {
    {
        std::lock_guard lock(installed().mutex);
        if (installed().enumerator) return installed().enumerator;
    }
    static const std::shared_ptr<DeviceEnumerator> system = std::make_shared<SystemDeviceEnumerator>();
    return system;
}

}  // namespace

DeviceEnumerator::~DeviceEnumerator() = default;

DWORD DeviceEnumerator::listInterfaces(const GUID& interfaceClass, std::vector<std::u16string>& paths) {
    paths = presentInterfaces(interfaceClass);
    return 0;
}

std::vector<std::u16string> presentDeviceInterfaces(const GUID& interfaceClass) {
    std::vector<std::u16string> paths;
    if (current()->listInterfaces(interfaceClass, paths) != 0) paths.clear();
    return paths;
}

DWORD presentDeviceInterfaceAt(const GUID& interfaceClass, DWORD index, std::u16string& path) {
    std::vector<std::u16string> paths;
    if (const DWORD error = current()->listInterfaces(interfaceClass, paths)) return error;
    if (index >= paths.size()) return ERROR_NO_MORE_ITEMS;
    path = std::move(paths[index]);
    return 0;
}

std::shared_ptr<DeviceEnumerator> setDeviceEnumerator(std::shared_ptr<DeviceEnumerator> enumerator) {
    std::lock_guard lock(installed().mutex);
    return std::exchange(installed().enumerator, std::move(enumerator));
}

std::vector<std::u16string> SystemDeviceEnumerator::presentInterfaces(const GUID& interfaceClass) {
    if (interfaceClass != GUID_DEVINTERFACE_IMAGE) return {};
    std::vector<std::u16string> paths;
    for (const UsbInterfaceId& id : listUsbScanners())
        paths.push_back(makeDeviceInterfacePath(id));
    std::vector<std::u16string> simulated = attachedSimulatedDevices();
    for (const UsbInterfaceId& id : listeningSimulatedDevices()) {
        std::u16string path = makeDeviceInterfacePath(id);
        // A device served in the prefix and attached here as well is one device.
        if (std::find(simulated.begin(), simulated.end(), path) == simulated.end())
            simulated.push_back(std::move(path));
    }
    std::sort(simulated.begin(), simulated.end());
    paths.insert(paths.end(), simulated.begin(), simulated.end());
    return paths;
}

FakeDeviceEnumerator::FakeDeviceEnumerator(std::vector<std::u16string> paths) : paths_(std::move(paths)) {}

std::vector<std::u16string> FakeDeviceEnumerator::presentInterfaces(const GUID& interfaceClass) {
    std::vector<std::u16string> paths;
    listInterfaces(interfaceClass, paths);
    return paths;
}

DWORD FakeDeviceEnumerator::listInterfaces(const GUID& interfaceClass, std::vector<std::u16string>& paths) {
    paths.clear();
    std::lock_guard lock(mutex_);
    if (listings_++ >= failFrom_) return failError_;
    if (interfaceClass == GUID_DEVINTERFACE_IMAGE) paths = paths_;
    return 0;
}

void FakeDeviceEnumerator::setPaths(std::vector<std::u16string> paths) {
    std::lock_guard lock(mutex_);
    paths_ = std::move(paths);
}

void FakeDeviceEnumerator::failListingsFrom(std::size_t listing, DWORD error) {
    std::lock_guard lock(mutex_);
    failFrom_ = listing;
    failError_ = error;
}

}  // namespace plat
