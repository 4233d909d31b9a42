#pragma once
#include "platform/base/export.h"
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/unknown.h"

// Finding class objects. CoGetClassObject looks in the process's class table first (objects registered
// with CoRegisterClassObject), then, for the in-process context, at HKCR\CLSID\{clsid}\InprocServer32:
// its default value (REG_SZ: a virtual path, a native path or a bare file name, loaded as LoadLibraryW
// loads) names the module whose DllGetClassObject is asked. A loaded module stays until
// CoFreeUnusedLibraries finds its DllCanUnloadNow answering S_OK. The local-server context finds only
// what the class table holds. Every call needs an apartment on the calling thread.
//
// Answers: REGDB_E_CLASSNOTREG (no class key, no server of the context asked for, a value of the wrong
// type), CO_E_DLLNOTFOUND (the module cannot be loaded), CO_E_ERRORINDLL (it has no DllGetClassObject),
// what DllGetClassObject answers (CLASS_E_CLASSNOTAVAILABLE when it does not serve the class),
// CO_E_NOTINITIALIZED (no apartment), E_POINTER (null out pointer). Any thread.
namespace plat {

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_ALL = 0x17;

inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;
inline constexpr DWORD REGCLS_MULTI_SEPARATE = 2;

// Registers `object` (one more reference) as the class object of `clsid` for the contexts in `context`;
// `*cookie` revokes it. The use flags are accepted; every registration serves many uses.
PLAT_API HRESULT CoRegisterClassObject(const CLSID& clsid, IUnknown* object, DWORD context, DWORD flags,
                                       DWORD* cookie);
// CO_E_OBJNOTREG for a cookie that is not registered.
PLAT_API HRESULT CoRevokeClassObject(DWORD cookie);

// `serverInfo` is for remote servers and is ignored.
PLAT_API HRESULT CoGetClassObject(const CLSID& clsid, DWORD context, void* serverInfo, const IID& iid,
                                  void** object);
// The class object's IClassFactory::CreateInstance(outer, iid, object).
PLAT_API HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, const IID& iid,
                                  void** object);
// Unloads every loaded server module whose DllCanUnloadNow answers S_OK (a module without it stays).
PLAT_API void CoFreeUnusedLibraries();

// HKCR\<progId>\CLSID, after following HKCR\<progId>\CurVer to the current version's ProgID.
// CO_E_CLASSSTRING when the ProgID or its class id is not there; E_INVALIDARG for null arguments.
PLAT_API HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid);

}  // namespace plat
