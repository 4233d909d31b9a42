#pragma once
#include <string>
#include "platform/files/module.h"

// The module this copy of the support library lives in, as the service host and the in-process module
// set it at start (before other threads run), and what the platform is.

void SetModuleHandle(plat::HMODULE module);
// SetModuleHandle with the module this copy of the support library is linked into (the module holding
// this function's code); nothing is set when the platform cannot name it.
void SetOwnModuleHandle();
// The module set with SetModuleHandle; null (the executable) before it is set.
plat::HMODULE GetOwnModuleHandle();

// The full path of the module set with SetModuleHandle (at most 1024 characters); the executable's
// before it is set; empty on failure.
std::u16string GetModulePath();

// The substitute platform is a 64-bit system: true.
bool Is64BitWindows();
