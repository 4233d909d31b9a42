#pragma once
#include <ostream>
#include <span>
#include <string>

// kdx-regsvr: registers or unregisters an in-process server module in a prefix.
//
//   kdx-regsvr [--prefix DIR] [-u] [-user] MODULE
//
// Calls the module's DllRegisterServer; -u calls DllUnregisterServer; -user calls DllInstall(TRUE, "user")
// (with -u, DllInstall(FALSE, "user")). MODULE is a virtual path, a native path or a bare name, as the
// runtime loads it. Returns the exit code: 0 done; 1 the module cannot be loaded or lacks the export (one
// line on `err` says why); 2 bad usage; 3 the export failed (its HRESULT on `err` as 0x%08X).
int runKdxRegsvr(std::span<const std::string> args, std::ostream& out, std::ostream& err);
