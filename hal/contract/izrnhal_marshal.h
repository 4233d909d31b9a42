#pragma once
#include <cstdint>
#include <memory>
#include "platform/com/rpc_interfaces.h"

// IZRNHAL across processes. Method numbers count from IUnknown's first, as the interface's table does.
//   LockScanner   lPID, lpStatus (out only), dwTimeout (less the time the request was held back)
//   UnlockScanner lpStatus (out only)
//   Control       lCC, strXMLIn (null kept apart from empty), pstrXMLOut (in/out), pvBufIn (in),
//                 pvBufOut (in/out)
//   Read          strMMRasterName, strMMMetaData, lSessionBoundary
// A null pointer argument reaches the object as null.
namespace kdx::hal_contract {

inline constexpr std::uint32_t kLockScanner = 7;
inline constexpr std::uint32_t kUnlockScanner = 8;
inline constexpr std::uint32_t kControl = 9;
inline constexpr std::uint32_t kRead = 10;

bool invokeZrnHal(plat::IUnknown* object, std::uint32_t method, plat::detail::WireReader& request,
                  plat::detail::WireWriter& reply, const plat::detail::StubCall& call);
plat::HRESULT createZrnHalProxy(std::shared_ptr<plat::detail::RpcChannel> channel, void** object);

}  // namespace kdx::hal_contract
