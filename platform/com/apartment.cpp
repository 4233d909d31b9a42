/*
 * Tracks, per thread, which kind of apartment the thread is in and how many counted entries it has
 * made. The first entry picks the kind, makes a message queue for a single-threaded apartment and
 * installs the runtime activator. The last CoUninitialize resets the kind.
 */
#include "platform/com/apartment.h"

#include "platform/com/session_moniker.h"
#include "platform/kernel/message_queue.h"

namespace plat {
namespace {

enum class Kind { None, SingleThreaded, MultiThreaded };

struct ThreadApartment {
    Kind kind = Kind::None;
    ULONG entered = 0;
};

thread_local ThreadApartment t_apartment;

}  // namespace

HRESULT CoInitializeEx(void* /*reserved*/, DWORD flags) {
    // Flags without the apartment-threaded bit choose the multithreaded kind, including 0; for
    // example, 0x2 gives single-threaded.
    const Kind wanted = (flags & COINIT_APARTMENTTHREADED) ? Kind::SingleThreaded : Kind::MultiThreaded;
    ThreadApartment& apartment = t_apartment;
    if (apartment.entered) {
        if (apartment.kind != wanted) return RPC_E_CHANGED_MODE;
        ++apartment.entered;
        return S_FALSE;
    }
    // The queue is made before the thread counts as entered.
    if (wanted == Kind::SingleThreaded) detail::ensureMessageQueue();
    apartment.kind = wanted;
    apartment.entered = 1;
    detail::installActivatorIfNone(&detail::runtimeActivator());
    return S_OK;
}

HRESULT CoInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    ThreadApartment& apartment = t_apartment;
    // An extra call with the count already at zero does nothing, so the count never wraps below
    // zero.
    if (apartment.entered && --apartment.entered == 0) apartment.kind = Kind::None;
}

bool detail::inApartment() noexcept {
    return t_apartment.entered != 0;
}

}  // namespace plat
