// IZRNHAL's entry in COM-lite's interface table, made when the module that links the contract is loaded
// and removed when it is unloaded. The contract is linked whole into every program and module that uses
// it, so this file is never left out for want of a reference.
#include "hal/contract/hal_definitions.h"
#include "hal/contract/izrnhal.h"
#include "hal/contract/izrnhal_marshal.h"

namespace kdx::hal_contract {
namespace {

// A lock request waits for the client holding the scanner. So does a connect: the driver's open waits for
// the device, pumping, and a second connect nested into that wait on the same thread would wait for the
// open it interrupted until the driver's time-out answered it as busy.
const plat::detail::InterfaceRegistration kRegistration({
    plat::IID_IZRNHAL,
    &invokeZrnHal,
    &createZrnHalProxy,
    {{kLockScanner, std::nullopt}, {kControl, ZRNHAL_CC_OPEN_SCANNER}},
});

}  // namespace
}  // namespace kdx::hal_contract
