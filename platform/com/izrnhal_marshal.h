#pragma once
#include <cstdint>
#include <memory>
#include "platform/base/export.h"
#include "platform/com/rpc_interfaces.h"

// IZRNHAL across processes. Method numbers count from IUnknown's first, as the interface's table does.
//   LockScanner   lPID, lpStatus (out only), dwTimeout (less the time the request was held back)
//   UnlockScanner lpStatus (out only)
//   Control       lCC, strXMLIn (null kept apart from empty), pstrXMLOut (in/out), pvBufIn (in),
//                 pvBufOut (in/out)
//   Read          strMMRasterName, strMMMetaData, lSessionBoundary
// A null pointer argument reaches the object as null.
namespace plat::detail {

inline constexpr std::uint32_t kLockScanner = 7;
inline constexpr std::uint32_t kUnlockScanner = 8;
inline constexpr std::uint32_t kControl = 9;
inline constexpr std::uint32_t kRead = 10;
// The control code that connects the object to its scanner.
inline constexpr std::int32_t kControlOpenScanner = 14;

PLAT_API bool invokeZrnHal(IUnknown* object, std::uint32_t method, WireReader& request, WireWriter& reply,
                           const StubCall& call);
HRESULT createZrnHalProxy(std::shared_ptr<RpcChannel> channel, void** object);

}  // namespace plat::detail
