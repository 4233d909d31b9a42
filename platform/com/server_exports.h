#pragma once
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/guid.h"

// The C exports of an in-process server module, as the runtime and kdx-regsvr call them.
namespace plat {

using DllGetClassObjectFunction = HRESULT (*)(const CLSID& clsid, const IID& iid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();
using DllUnregisterServerFunction = HRESULT (*)();
using DllInstallFunction = HRESULT (*)(BOOL install, const char16_t* commandLine);

}  // namespace plat
