#pragma once
#include "platform/base/hresult.h"
#include "platform/com/registrar.h"

// The registry content of KDXIP.dll: the class script (resource "REGISTRY" 104), the application-id
// script (101) and the keys a type-library registration writes, applied with one table of replacements
// (APPID in every script). MODULE is this module's path as the module path helper knows it, cut to 260
// characters. Any thread.

// Registers the class, the application id and the type library in that order; the first failure is the
// answer. E_FAIL, with nothing written, when the module's path cannot be had.
plat::HRESULT RegisterKDXIP(plat::RegistrationScope scope);
// Unregisters them in the same order; the first failure is the answer.
plat::HRESULT UnregisterKDXIP(plat::RegistrationScope scope);
