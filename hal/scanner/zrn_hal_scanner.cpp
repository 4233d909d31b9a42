/*
 * Constructs the service's scanner over either a driver it loads by name or exports it is given.
 * Both constructors then mark the driver for unloading on device removal and read the model's
 * counter maximums.
 */
#include "hal/scanner/zrn_hal_scanner.h"

#include "hal/scanner/hw_props.h"
#include "hal/scanner/lcd_state.h"

CZRNHALScanner::CZRNHALScanner(IHALScannerParent* pParent, std::u16string_view strDevicePath,
                               std::u16string_view strLLDName, std::u16string_view strFirmwareUpdater,
                               bool bServiceScanner)
    : CZRNHALScannerBase(pParent, strDevicePath, strLLDName, strFirmwareUpdater, bServiceScanner) {
    Construct();
}

CZRNHALScanner::CZRNHALScanner(IHALScannerParent* pParent, std::u16string_view strDevicePath,
                               DriverExports exports, std::u16string_view strLLDName,
                               std::u16string_view strFirmwareUpdater, bool bServiceScanner)
    : CZRNHALScannerBase(pParent, strDevicePath, exports, strLLDName, strFirmwareUpdater, bServiceScanner) {
    Construct();
}

void CZRNHALScanner::Construct() {
    // OpenScanner and CloseScanner in the base open and close only while this flag is set.
    m_bUnloadLLDOnDeviceRemove = 1;
    // Every client scanner reads them again, so a changed HWProps.ini shows with the next client.
    ReadCounterMaximums(ModelName(m_strLLDName));
}
