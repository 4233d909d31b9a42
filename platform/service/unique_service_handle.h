#pragma once
#include "platform/base/unique.h"
#include "platform/service/service_control.h"

namespace plat {

// Closes an open manager or service handle once.
struct ServiceHandleTraits {
    static SC_HANDLE invalid() noexcept { return nullptr; }
    static void close(SC_HANDLE handle) noexcept { CloseServiceHandle(handle); }
};
using UniqueServiceHandle = Unique<SC_HANDLE, ServiceHandleTraits>;

}  // namespace plat
