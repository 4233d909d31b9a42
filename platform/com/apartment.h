#pragma once
#include "platform/base/export.h"
#include "platform/base/hresult.h"
#include "platform/base/types.h"

// Apartments. A thread enters one before it uses the component runtime and leaves it as often as it
// entered. A single-threaded apartment is the thread with its message queue: calls made to its objects
// from elsewhere are posted to that queue (postThreadCall) and run inside the thread's pumping waits. The
// multithreaded apartment needs no queue. Each function acts on the calling thread.
namespace plat {

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// S_OK when the thread enters, S_FALSE when it is already in that kind of apartment (both counted),
// RPC_E_CHANGED_MODE when it is in the other kind (not counted). Other flag bits are ignored. Entering
// installs the runtime's session-moniker activator behind bindClassObject when none is installed.
PLAT_API HRESULT CoInitializeEx(void* reserved, DWORD flags);
// A single-threaded apartment.
PLAT_API HRESULT CoInitialize(void* reserved);
// Undoes one counted CoInitialize(Ex); the last one leaves the apartment.
PLAT_API void CoUninitialize();

}  // namespace plat

namespace plat::detail {
// True while the calling thread is in an apartment.
bool inApartment() noexcept;
}  // namespace plat::detail
