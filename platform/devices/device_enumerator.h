#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/mutex.h"
#include "platform/base/types.h"
#include "platform/com/guid.h"
#include "platform/devices/device_interface_path.h"
#include "platform/devices/usb_device_match.h"

// The present device interfaces of a class, as the platform's device set lists them, each with the back
// end that serves it. The system's enumerator (the machine's USB devices a caller names, then the prefix's
// and this process's simulated devices) serves unless another is installed; tests install a fake.
namespace plat {

// What serves a listed interface: a device on this machine's USB, or a simulated one.
enum class DeviceBackEnd { Libusb, Simulated };

struct ListedInterface {
    std::u16string path;
    DeviceBackEnd backEnd = DeviceBackEnd::Simulated;

    friend bool operator==(const ListedInterface&, const ListedInterface&) = default;
};

class PLAT_API DeviceEnumerator {
  public:
    virtual ~DeviceEnumerator();
    // The present interfaces of `interfaceClass` in enumeration order: 0 with the list, or the platform's
    // error. The platform cannot tell which of the machine's USB devices are scanners, so `match` names
    // those listed; simulated devices are imaging devices whatever their ids and are all listed. Any
    // thread.
    virtual DWORD listInterfaces(const GUID& interfaceClass, const UsbDeviceMatch& match,
                                 std::vector<ListedInterface>& interfaces) = 0;
};

// The paths of one listing of the process's enumerator: 0 with them, or the listing's error (and no
// paths). Any thread.
PLAT_API DWORD listPresentDeviceInterfaces(const GUID& interfaceClass, const UsbDeviceMatch& match,
                                           std::vector<std::u16string>& paths);

// The paths of the process's enumerator's list (empty when the listing fails). Any thread.
PLAT_API std::vector<std::u16string> presentDeviceInterfaces(const GUID& interfaceClass,
                                                             const UsbDeviceMatch& match);

// One step of a walk over the present interfaces, as the platform's device set is walked: makes a fresh
// listing and gives the path of its entry `index`. 0 with the path, ERROR_NO_MORE_ITEMS (259) past the
// end, or the listing's error. Any thread.
PLAT_API DWORD presentDeviceInterfaceAt(const GUID& interfaceClass, const UsbDeviceMatch& match, DWORD index,
                                        std::u16string& path);

// The back end of the imaging interface of `id` as a fresh listing has it, the USB devices listed being
// those of the interface's own ids; nothing when it is not listed or the listing fails. The first entry of
// that interface counts. Any thread.
PLAT_API std::optional<DeviceBackEnd> listedBackEnd(const UsbInterfaceId& id);

// Installs `enumerator` for the process and returns the one it replaces; null brings back the system's.
// Any thread.
PLAT_API std::shared_ptr<DeviceEnumerator> setDeviceEnumerator(std::shared_ptr<DeviceEnumerator> enumerator);

// The system's enumerator: the attached USB devices of the match by bus and port, then the simulated
// devices the prefix's daemons serve and those attached in this process, each group sorted by path.
class PLAT_API SystemDeviceEnumerator final : public DeviceEnumerator {
  public:
    DWORD listInterfaces(const GUID& interfaceClass, const UsbDeviceMatch& match,
                         std::vector<ListedInterface>& interfaces) override;
};

// A fixed list of imaging interfaces, for tests: listed whatever the match, each served by `backEnd`.
// failListingsFrom(n, error) makes the listings from the n-th on (counting from 0) fail with `error`, as a
// device set that breaks down half-way.
class PLAT_API FakeDeviceEnumerator final : public DeviceEnumerator {
  public:
    explicit FakeDeviceEnumerator(std::vector<std::u16string> paths = {},
                                  DeviceBackEnd backEnd = DeviceBackEnd::Simulated);
    DWORD listInterfaces(const GUID& interfaceClass, const UsbDeviceMatch& match,
                         std::vector<ListedInterface>& interfaces) override;
    void setPaths(std::vector<std::u16string> paths, DeviceBackEnd backEnd = DeviceBackEnd::Simulated);
    void failListingsFrom(std::size_t listing, DWORD error);

  private:
    static std::vector<ListedInterface> listed(std::vector<std::u16string> paths, DeviceBackEnd backEnd);

    Mutex mutex_;
    std::vector<ListedInterface> interfaces_ PLAT_GUARDED_BY(mutex_);
    std::size_t listings_ PLAT_GUARDED_BY(mutex_) = 0;
    std::size_t failFrom_ PLAT_GUARDED_BY(mutex_) = SIZE_MAX;
    DWORD failError_ PLAT_GUARDED_BY(mutex_) = 0;
};

}  // namespace plat
