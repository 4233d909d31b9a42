#pragma once
#include "platform/base/types.h"
#include "platform/com/guid.h"

// Creating a COM object in the interactive console session: the class object is bound through the
// session moniker "Session:Console!clsid:<class id without braces>" (platform/com/activation.h) and asked
// for an instance with no outer object. Returns the last HRESULT; *object is null on failure.
plat::HRESULT CreateInConsoleSession(const plat::CLSID& clsid, const plat::IID& iid, void** object);

// The moniker prefix for a platform version: "Session:0!clsid:" on 4.x and 5.0, "Session:Console!clsid:"
// on 5.1 and later and when the version is unknown (major 0).
const char16_t* SessionMonikerPrefix(plat::DWORD major, plat::DWORD minor);
