/*
 * Runs one service process. The HAL identity is set up first, then diagnostics and COM are started
 * around WinMain, which runs only when InitHALInstance did not return -1; both are then stopped in
 * reverse order. ExitStatusOf maps the resulting code to a process status.
 */
#include "hal/service/kdxhj_main.h"

#include "hal/service/service_identity.h"
#include "hal/service/zrn_hal_kdx_service_module.h"
#include "platform/com/apartment.h"
#include "support/diagnostics.h"

int RunHALService(CZRNHALKDXServiceModule& module, plat::HINSTANCE hInstance, plat::HINSTANCE,
                  plat::LPWSTR lpCmdLine, int nShowCmd) {
    module.m_hInstance = hInstance;
    const int r = module.InitHALInstance();
    StartDiagnostics(kDiagnosticsApplication, kDiagnosticsModule);
    plat::CoInitialize(nullptr);
    int code = -1;
    if (r != -1) code = module.WinMain(lpCmdLine ? lpCmdLine : u"", nShowCmd);
    StopDiagnostics();
    plat::CoUninitialize();
    return code;
}

int ExitStatusOf(int code) {
    if (code == 0) return 0;
    // For example, code 0x100 has a low byte of 0 and becomes 1, while -1 gives 0xFF, which is
    // 255.
    const int low = code & 0xFF;
    return low ? low : 1;
}
