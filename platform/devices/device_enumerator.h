#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/com/guid.h"

// The present device interfaces of a class, as the platform's device set lists them. The system's
// enumerator (the USB scanners of the model, then the prefix's and this process's simulated devices) serves
// unless another is installed; tests install a fake.
namespace plat {

class PLAT_API DeviceEnumerator {
  public:
    virtual ~DeviceEnumerator();
    // Interface paths of the present devices of `interfaceClass`, in enumeration order. Any thread.
    virtual std::vector<std::u16string> presentInterfaces(const GUID& interfaceClass) = 0;
    // The same as one listing that may fail: 0 with the paths, or the platform's error. Any thread.
    virtual DWORD listInterfaces(const GUID& interfaceClass, std::vector<std::u16string>& paths);
};

// The process's enumerator's list (empty when the listing fails). Any thread.
PLAT_API std::vector<std::u16string> presentDeviceInterfaces(const GUID& interfaceClass);

// One step of a walk over the present interfaces, as the platform's device set is walked: makes a fresh
// listing and gives its entry `index`. 0 with the path, ERROR_NO_MORE_ITEMS (259) past the end, or the
// listing's error. Any thread.
PLAT_API DWORD presentDeviceInterfaceAt(const GUID& interfaceClass, DWORD index, std::u16string& path);

// Installs `enumerator` for the process and returns the one it replaces; null brings back the system's.
// Any thread.
PLAT_API std::shared_ptr<DeviceEnumerator> setDeviceEnumerator(std::shared_ptr<DeviceEnumerator> enumerator);

// The system's enumerator: the attached USB scanners of the model by bus and port, then the simulated
// devices the prefix's daemons serve and those attached in this process, each group sorted by path.
class PLAT_API SystemDeviceEnumerator final : public DeviceEnumerator {
  public:
    std::vector<std::u16string> presentInterfaces(const GUID& interfaceClass) override;
};

// A fixed list of imaging interfaces, for tests. failListingsFrom(n, error) makes the listings from the
// n-th on (counting from 0) fail with `error`, as a device set that breaks down half-way.
class PLAT_API FakeDeviceEnumerator final : public DeviceEnumerator {
  public:
    explicit FakeDeviceEnumerator(std::vector<std::u16string> paths = {});
    std::vector<std::u16string> presentInterfaces(const GUID& interfaceClass) override;
    DWORD listInterfaces(const GUID& interfaceClass, std::vector<std::u16string>& paths) override;
    void setPaths(std::vector<std::u16string> paths);
    void failListingsFrom(std::size_t listing, DWORD error);

  private:
    std::mutex mutex_;
    std::vector<std::u16string> paths_;  // guarded by mutex_
    std::size_t listings_ = 0;           // guarded by mutex_
    std::size_t failFrom_ = SIZE_MAX;    // guarded by mutex_
    DWORD failError_ = 0;                // guarded by mutex_
};

}  // namespace plat
