// A module that marshals one interface, registered from a static object as the suite's contracts do.
#include "tests/platform/com/interface_module.h"
#include "platform/com/rpc_interfaces.h"

namespace {

bool invoke(plat::IUnknown*, std::uint32_t, plat::detail::WireReader&, plat::detail::WireWriter&,
            const plat::detail::StubCall&) {
    return false;
}

plat::HRESULT createProxy(std::shared_ptr<plat::detail::RpcChannel>, void**) {
    return plat::E_NOTIMPL;
}

const plat::detail::InterfaceRegistration kRegistration(
    {kdx::testing::IID_ModuleInterface, &invoke, &createProxy, {}});

}  // namespace
