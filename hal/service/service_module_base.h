#pragma once
#include "platform/base/types.h"
#include "platform/files/module.h"
#include "platform/service/service_control.h"
#include "platform/service/service_dispatcher.h"

// The service-module half of the service process's module object: the service's name and status, whether
// it runs as a service, and how long it lingers after its last client. What runs on these fields (the
// dispatcher, the status reports, the delayed shutdown) is the service's run.
class CServiceModuleBase {
  public:
    // The string resource that names the service until the executable's own name replaces it.
    static constexpr int IDS_SERVICENAME = 100;
    static constexpr plat::DWORD kServiceNameLength = 256;

    CServiceModuleBase();
    virtual ~CServiceModuleBase() = default;
    CServiceModuleBase(const CServiceModuleBase&) = delete;
    CServiceModuleBase& operator=(const CServiceModuleBase&) = delete;

    // The full path of the running executable into `buffer` of `size` characters, as GetModuleFileNameW
    // answers it for the executable. Any thread.
    virtual plat::DWORD GetModuleFileName(char16_t* buffer, plat::DWORD size);

    // The service name, always terminated.
    const char16_t* ServiceName() const { return m_szServiceName; }
    // Copies `name` (cut to 255 characters).
    void SetServiceName(std::u16string_view name);

    plat::HINSTANCE m_hInstance = nullptr;
    char16_t m_szServiceName[kServiceNameLength] = {};
    plat::SERVICE_STATUS_HANDLE m_hServiceStatus = nullptr;
    plat::SERVICE_STATUS m_status{};
    // Runs as a service (the application id has LocalService) rather than as a local server.
    bool m_bService = false;
    // The delayed shutdown: after the last client, the process waits m_dwTimeOut ms, testing every
    // m_dwPause ms whether a new client came.
    bool m_bDelayShutdown = true;
    plat::DWORD m_dwTimeOut = 5000;
    plat::DWORD m_dwPause = 1000;
    // Registration goes to the current user's classes instead of the machine's.
    bool m_bPerUser = false;
};
