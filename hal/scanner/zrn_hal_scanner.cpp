#include "hal/scanner/zrn_hal_scanner.h"

CZRNHALScanner::CZRNHALScanner(IHALScannerParent* pParent, std::u16string_view strDevicePath,
                               std::u16string_view strLLDName, std::u16string_view strFirmwareUpdater,
                               bool bServiceScanner)
    : CZRNHALScannerBase(pParent, strDevicePath, strLLDName, strFirmwareUpdater, bServiceScanner) {
    m_bUnloadLLDOnDeviceRemove = 1;
}

CZRNHALScanner::CZRNHALScanner(IHALScannerParent* pParent, std::u16string_view strDevicePath,
                               DriverExports exports, std::u16string_view strLLDName,
                               std::u16string_view strFirmwareUpdater, bool bServiceScanner)
    : CZRNHALScannerBase(pParent, strDevicePath, exports, strLLDName, strFirmwareUpdater, bServiceScanner) {
    m_bUnloadLLDOnDeviceRemove = 1;
}
