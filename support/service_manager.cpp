/*
 * Supplies the default ServiceManager over the platform's service control manager and lets a
 * replacement factory take its place. OpenServiceManager calls the installed factory when one is
 * set; otherwise it connects to the manager and wraps the handle in PlatformServiceManager. Its
 * openService opens each service with config-query, status-query and stop rights and returns a
 * ManagedService holding that handle. The factory lives in one function-local static that
 * setServiceManagerFactory and OpenServiceManager share.
 */
#include "support/service_manager.h"

#include <cstdint>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/service/service_control.h"
#include "platform/service/unique_service_handle.h"

namespace {

// A service opened through the prefix's service control manager.
class ManagedService final : public ServiceHandle {
  public:
    explicit ManagedService(plat::UniqueServiceHandle service) : service_(std::move(service)) {}

    // Asks for the size first with no buffer; only a failure with ERROR_INSUFFICIENT_BUFFER goes
    // on, so a success or any other error yields nothing.
    std::optional<plat::DWORD> startType() override {
        plat::DWORD needed = 0;
        if (plat::QueryServiceConfigW(service_.get(), nullptr, 0, &needed) ||
            plat::GetLastError() != plat::ERROR_INSUFFICIENT_BUFFER)
            return std::nullopt;
        // Sized in 64-bit words so the structure is aligned; the +1 rounds up, e.g. needed 36
        // gives 5 words, 40 bytes.
        std::vector<std::uint64_t> storage(needed / sizeof(std::uint64_t) + 1);
        auto* config = reinterpret_cast<plat::QUERY_SERVICE_CONFIGW*>(storage.data());
        if (!plat::QueryServiceConfigW(service_.get(), config, needed, &needed)) return std::nullopt;
        return config->dwStartType;
    }
    bool control(plat::DWORD code) override {
        plat::SERVICE_STATUS status{};
        // The status the call fills in is discarded; only success counts.
        return plat::ControlService(service_.get(), code, &status) != plat::FALSE;
    }
    std::optional<ServiceProcessStatus> queryStatus() override {
        plat::SERVICE_STATUS_PROCESS status{};
        plat::DWORD needed = 0;
        if (!plat::QueryServiceStatusEx(service_.get(), plat::SC_STATUS_PROCESS_INFO,
                                        reinterpret_cast<plat::BYTE*>(&status), sizeof(status), &needed))
            return std::nullopt;
        return ServiceProcessStatus{status.dwCurrentState, status.dwProcessId};
    }

  private:
    plat::UniqueServiceHandle service_;
};

class PlatformServiceManager final : public ServiceManager {
  public:
    explicit PlatformServiceManager(plat::UniqueServiceHandle manager) : manager_(std::move(manager)) {}

    std::unique_ptr<ServiceHandle> openService(std::u16string_view name) override {
        // Copied because a string_view need not be terminated and the platform call reads a
        // terminated string.
        const std::u16string terminated(name);
        plat::UniqueServiceHandle service(
            plat::OpenServiceW(manager_.get(), terminated.c_str(),
                               plat::SERVICE_QUERY_CONFIG | plat::SERVICE_QUERY_STATUS | plat::SERVICE_STOP));
        if (!service) return nullptr;
        return std::make_unique<ManagedService>(std::move(service));
    }

  private:
    plat::UniqueServiceHandle manager_;
};

ServiceManagerFactory& factory() {
    static ServiceManagerFactory f;
    return f;
}

}  // namespace

ServiceManagerFactory setServiceManagerFactory(ServiceManagerFactory replacement) {
    // Moves the current factory out before installing the replacement, so the caller can put it
    // back later.
    ServiceManagerFactory previous = std::move(factory());
    factory() = std::move(replacement);
    return previous;
}

std::unique_ptr<ServiceManager> OpenServiceManager() {
    if (factory()) return factory()();
    plat::UniqueServiceHandle manager(plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_CONNECT));
    if (!manager) return nullptr;
    return std::make_unique<PlatformServiceManager>(std::move(manager));
}
