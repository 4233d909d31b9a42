#include "platform/devices/device_enumerator.h"

#include <utility>
#include "platform/devices/device_interface_path.h"

namespace plat {
namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<DeviceEnumerator> enumerator;  // guarded by mutex
};

Installed& installed() {
    static Installed i;
    return i;
}

}  // namespace

DeviceEnumerator::~DeviceEnumerator() = default;

std::vector<std::u16string> presentDeviceInterfaces(const GUID& interfaceClass) {
    std::shared_ptr<DeviceEnumerator> current;
    {
        std::lock_guard lock(installed().mutex);
        current = installed().enumerator;
    }
    return current ? current->presentInterfaces(interfaceClass) : std::vector<std::u16string>{};
}

std::shared_ptr<DeviceEnumerator> setDeviceEnumerator(std::shared_ptr<DeviceEnumerator> enumerator) {
    std::lock_guard lock(installed().mutex);
    return std::exchange(installed().enumerator, std::move(enumerator));
}

FakeDeviceEnumerator::FakeDeviceEnumerator(std::vector<std::u16string> paths) : paths_(std::move(paths)) {}

std::vector<std::u16string> FakeDeviceEnumerator::presentInterfaces(const GUID& interfaceClass) {
    if (interfaceClass != GUID_DEVINTERFACE_IMAGE) return {};
    std::lock_guard lock(mutex_);
    return paths_;
}

void FakeDeviceEnumerator::setPaths(std::vector<std::u16string> paths) {
    std::lock_guard lock(mutex_);
    paths_ = std::move(paths);
}

}  // namespace plat
