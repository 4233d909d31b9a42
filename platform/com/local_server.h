#pragma once
#include <functional>
#include "platform/base/export.h"
#include "platform/base/hresult.h"
#include "platform/base/types.h"

// A local server: the process that serves classes registered with CoRegisterClassObject for
// CLSCTX_LOCAL_SERVER to clients in other processes. Only callers of this process's own account are
// admitted (the peer uid of the connection); any other, root included, is answered E_ACCESSDENIED and
// nothing runs for it.
namespace plat {

inline constexpr DWORD REGCLS_SUSPENDED = 4;

// Publishes every class registered with REGCLS_SUSPENDED: their connections, waiting until now, are
// served. Any thread.
PLAT_API HRESULT CoResumeClassObjects();

// The server's count of reasons to keep running; each answers the new count. Any thread.
PLAT_API ULONG CoAddRefServerProcess();
PLAT_API ULONG CoReleaseServerProcess();

// Called on the apartment thread after a client's connection created an object, and after that object
// was released (the client's last proxy went, or the client ended). Empty functions: none. Any thread.
PLAT_API void setServerObjectHooks(std::function<void()> created, std::function<void()> released);

// Records the security settings it is given and answers S_OK, once per process; RPC_E_TOO_LATE after
// that, or once a class object is registered. Who may call stays as above whatever it is given.
PLAT_API HRESULT CoInitializeSecurity(void* descriptor, LONG authServiceCount, void* authServices,
                                      void* reserved1, DWORD authenticationLevel, DWORD impersonationLevel,
                                      void* authenticationList, DWORD capabilities, void* reserved3);

}  // namespace plat
