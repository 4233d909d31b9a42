#include "support/service_manager.h"

#include <string>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"
#include "platform/registry/registry.h"

namespace {

constexpr plat::DWORD SERVICE_STOPPED = 1;

// A service record of the registry: its start type is readable; nothing runs, so it is always stopped.
class RegistryService final : public ServiceHandle {
  public:
    explicit RegistryService(std::u16string key) : key_(std::move(key)) {}

    std::optional<plat::DWORD> startType() override {
        plat::HKEY key = nullptr;
        plat::LSTATUS rc =
            plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, key_.c_str(), 0, plat::KEY_READ, &key);
        plat::DWORD type = 0, value = 0, size = sizeof(value);
        if (rc == 0) {
            rc = plat::RegQueryValueExW(key, u"Start", nullptr, &type, reinterpret_cast<plat::BYTE*>(&value),
                                        &size);
            plat::RegCloseKey(key);
        }
        if (rc == 0 && (type != plat::REG_DWORD || size != sizeof(value))) rc = plat::ERROR_INVALID_PARAMETER;
        if (rc != 0) {
            plat::SetLastError(static_cast<plat::DWORD>(rc));
            return std::nullopt;
        }
        return value;
    }
    bool control(plat::DWORD) override { return true; }
    std::optional<ServiceProcessStatus> queryStatus() override {
        return ServiceProcessStatus{SERVICE_STOPPED, 0};
    }

  private:
    std::u16string key_;
};

class RegistryServiceManager final : public ServiceManager {
  public:
    std::unique_ptr<ServiceHandle> openService(std::u16string_view name) override {
        std::u16string path = std::u16string(kServicesKey) + std::u16string(name);
        plat::HKEY key = nullptr;
        if (name.empty() ||
            plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, path.c_str(), 0, plat::KEY_READ, &key) != 0) {
            plat::SetLastError(plat::ERROR_SERVICE_DOES_NOT_EXIST);
            return nullptr;
        }
        plat::RegCloseKey(key);
        return std::make_unique<RegistryService>(std::move(path));
    }
};

ServiceManagerFactory& factory() {
    static ServiceManagerFactory f;
    return f;
}

}  // namespace

ServiceManagerFactory setServiceManagerFactory(ServiceManagerFactory replacement) {
    ServiceManagerFactory previous = std::move(factory());
    factory() = std::move(replacement);
    return previous;
}

std::unique_ptr<ServiceManager> OpenServiceManager() {
    if (factory()) return factory()();
    return std::make_unique<RegistryServiceManager>();
}
