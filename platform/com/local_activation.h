#pragma once
#include <functional>
#include <string_view>
#include "platform/base/export.h"
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/guid.h"

// Activation of a class in a local server (CoCreateInstance with CLSCTX_LOCAL_SERVER). A class whose
// socket accepts is connected at once; with no socket, or a dead server's, the server is started: through
// the service-start hook when HKCR\CLSID\{clsid}\AppID names an HKCR\AppID\{appid} with LocalService,
// else by starting the LocalServer32 command line with " -Embedding". The client then waits, at most
// kServerStartTimeout, for the class to be published, and gives up early when the started program ends.
// Clients of one class, in any process, start its server one at a time (a lock file beside the socket,
// held from the second look for the socket until the publication), so clients arriving together reach the
// one server instead of each starting its own.
namespace plat {

// Asks the service manager to start a service; TRUE when it took the request. Any thread.
using ServiceStarter = std::function<BOOL(std::u16string_view serviceName)>;
// Installs the hook; empty restores the one the runtime starts with, StartServiceW through the prefix's
// service manager (kdx-scmd), which fails while no manager runs (CO_E_SERVER_EXEC_FAILURE then).
PLAT_API void setServiceStarter(ServiceStarter starter);

inline constexpr DWORD kServerStartTimeout = 30000;

}  // namespace plat

namespace plat::detail {
// A proxy for a new object of `clsid` in its local server. REGDB_E_CLASSNOTREG for a class with neither
// a live server nor a way to start one, CO_E_SERVER_EXEC_FAILURE when the start fails or ends before the
// class is published, E_ACCESSDENIED when the server refuses this caller, E_NOINTERFACE for an interface
// that does not cross processes, RPC_E_TIMEOUT when the calling thread's CallDeadline passes while the
// server starts or answers, else what the server's class factory answered. Any thread.
HRESULT createLocalInstance(const CLSID& clsid, const IID& iid, void** object);
}  // namespace plat::detail
