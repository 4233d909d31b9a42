#pragma once
#include "platform/base/export.h"
#include "platform/base/types.h"

namespace plat {

// How long StartServiceW waits for the service to report RUNNING before it answers 1053.
inline constexpr DWORD kServiceStartBound = 30000;
// How long a control waits for the service's handler before it answers 1053 (the handler goes on).
inline constexpr DWORD kServiceHandlerBound = 30000;
// How long the manager's shutdown waits for its services to end before it kills what is left.
inline constexpr DWORD kServiceShutdownBound = 20000;

}  // namespace plat

namespace plat::detail {
// Replaces the start bound of this process (0 restores kServiceStartBound), for tests of the time-out.
// Before the calls that use it run on other threads.
PLAT_API void setServiceStartBound(DWORD milliseconds);
}  // namespace plat::detail
