#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "platform/base/export.h"
#include "platform/com/guid.h"

// The present device interfaces of a class, as the platform's device set lists them. Back ends (the
// simulated scanners, libusb) install themselves; tests install a fake.
namespace plat {

class PLAT_API DeviceEnumerator {
  public:
    virtual ~DeviceEnumerator();
    // Interface paths of the present devices of `interfaceClass`, in enumeration order. Any thread.
    virtual std::vector<std::u16string> presentInterfaces(const GUID& interfaceClass) = 0;
};

// The process's enumerator; with none installed, no device is present. Any thread.
PLAT_API std::vector<std::u16string> presentDeviceInterfaces(const GUID& interfaceClass);

// Installs `enumerator` for the process and returns the one it replaces. Any thread.
PLAT_API std::shared_ptr<DeviceEnumerator> setDeviceEnumerator(std::shared_ptr<DeviceEnumerator> enumerator);

// A fixed list of imaging interfaces, for tests.
class PLAT_API FakeDeviceEnumerator final : public DeviceEnumerator {
  public:
    explicit FakeDeviceEnumerator(std::vector<std::u16string> paths = {});
    std::vector<std::u16string> presentInterfaces(const GUID& interfaceClass) override;
    void setPaths(std::vector<std::u16string> paths);

  private:
    std::mutex mutex_;
    std::vector<std::u16string> paths_;  // guarded by mutex_
};

}  // namespace plat
