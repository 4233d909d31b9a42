#pragma once
#include "platform/base/types.h"
#include "platform/files/module.h"

class CZRNHALKDXServiceModule;

// What the process entry wWinMain does with the process's module object: identity, diagnostics, COM, the
// command line or the start, and the exit code (-1 without an identity). Main thread, once.
int RunHALService(CZRNHALKDXServiceModule& module, plat::HINSTANCE hInstance, plat::HINSTANCE hPrevInstance,
                  plat::LPWSTR lpCmdLine, int nShowCmd);

// The process exit status for wWinMain's code: the status keeps only its low byte, so a failure whose
// low byte is 0 becomes 1 and never reads as success.
int ExitStatusOf(int code);
