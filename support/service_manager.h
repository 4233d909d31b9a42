#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include "platform/base/types.h"
#include "platform/base/win32_error.h"

// The service control manager as the service helpers use it: open a service by name, read its start
// type, send it the stop control and read its state and process id. The default manager is the prefix's
// service control manager (platform/service); tests put a fake in its place through
// setServiceManagerFactory.

inline constexpr plat::DWORD SERVICE_CONTROL_STOP = 1;
inline constexpr const char16_t* kServicesKey = u"SYSTEM\\CurrentControlSet\\services\\";

struct ServiceProcessStatus {
    plat::DWORD currentState = 0;  // 1 stopped ... 7 paused
    plat::DWORD processId = 0;
};

class ServiceHandle {
  public:
    virtual ~ServiceHandle() = default;
    // The configured start type, or nothing (last error set) when the configuration cannot be read.
    virtual std::optional<plat::DWORD> startType() = 0;
    virtual bool control(plat::DWORD code) = 0;
    // The state and process, or nothing (last error set) when they cannot be queried.
    virtual std::optional<ServiceProcessStatus> queryStatus() = 0;
};

class ServiceManager {
  public:
    virtual ~ServiceManager() = default;
    // The service, or null with the last error set (1060 when there is no such service).
    virtual std::unique_ptr<ServiceHandle> openService(std::u16string_view name) = 0;
};

// Opens the machine's manager: null with the last error set when it cannot be opened.
using ServiceManagerFactory = std::function<std::unique_ptr<ServiceManager>()>;

// Replaces the factory (an empty one restores the default); returns the previous one.
// Called at start-up or by tests, before the helpers run on other threads.
ServiceManagerFactory setServiceManagerFactory(ServiceManagerFactory factory);

std::unique_ptr<ServiceManager> OpenServiceManager();
