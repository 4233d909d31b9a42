// The machine's switch that keeps buttons and sensors from starting the application: the same value the
// driver reads for the document sources it removes.
#include "hal/scanner/zrn_hal_scanner_base.h"
#include "support/registry_key.h"

plat::DWORD CZRNHALScannerBase::GetDisableButtons(const char16_t* strModel) {
    RegistryKey key;
    const std::u16string path = u"Software\\Brantomel\\" + std::u16string(strModel ? strModel : u"");
    plat::DWORD mask = 0;
    if (key.Open(plat::HKEY_LOCAL_MACHINE, path, plat::KEY_READ | plat::KEY_WOW64_32KEY) != 0 ||
        key.GetDword(u"DisableButtons", mask) != 0)
        return 0;
    return mask;
}
