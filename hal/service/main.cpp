// KDXHJ: the HAL service process, installed per device as KDXHJ_<key4>_<n>.exe.
#include <string>
#include "hal/service/kdxhj_main.h"
#include "hal/service/zrn_hal_kdx_service_module.h"
#include "platform/base/utf.h"

namespace {

// The process's one module object, from static initialisation to exit.
CZRNHALKDXServiceModule g_Module;

}  // namespace

int wWinMain(plat::HINSTANCE hInstance, plat::HINSTANCE hPrevInstance, plat::LPWSTR lpCmdLine, int nShowCmd) {
    return RunHALService(g_Module, hInstance, hPrevInstance, lpCmdLine, nShowCmd);
}

int main(int argc, char** argv) {
    // The platform hands the program a command line without its own name.
    std::u16string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += u' ';
        commandLine += plat::toUtf16(argv[i]);
    }
    plat::HMODULE self = nullptr;
    plat::GetModuleHandleExW(
        plat::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | plat::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<const char16_t*>(&g_Module), &self);
    return ExitStatusOf(wWinMain(self, nullptr, commandLine.data(), 1));
}
