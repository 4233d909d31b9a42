#pragma once
#include "platform/base/hresult.h"
#include "platform/com/registrar.h"

// The registry content of QZKDX.dll: the application-id script (resource "REGISTRY" 101), the class script
// (102) and the keys of the type library KDXQZ4HALLib, applied with the module's seven replacements.
// MODULE is this module's own path, under whatever file name it was loaded. Any thread.

// Registers the application id, the class and the type library in that order; the first failure is the
// answer and nothing after it is written. E_FAIL, with nothing written, when the module's path cannot be had.
plat::HRESULT RegisterQZKDX(plat::RegistrationScope scope);
// Removes the type library and the class, then the application id (the AppID and CLSID keys stay); goes on
// after a failure and answers the first one.
plat::HRESULT UnregisterQZKDX(plat::RegistrationScope scope);
