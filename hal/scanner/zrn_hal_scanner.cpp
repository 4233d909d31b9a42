#include "hal/scanner/zrn_hal_scanner.h"

#include "hal/scanner/hw_props.h"
#include "hal/scanner/lcd_state.h"

namespace {

// Every client scanner reads the maximums again, so a changed HWProps.ini shows with the next client.
void ReadCounterMaximums(const std::u16string& strLLDName) {
    const std::u16string model = ModelName(strLLDName);
    const LcdCounterMaximums defaults;
    LcdState::Instance().SetCounterMaximums(
        {HWPropsInt(model, u"Counters", u"MaxPadCount", static_cast<plat::INT>(defaults.MaxPadCount)),
         HWPropsInt(model, u"Counters", u"MaxRollerCount", static_cast<plat::INT>(defaults.MaxRollerCount)),
         HWPropsInt(model, u"Counters", u"MaxCleanCount", static_cast<plat::INT>(defaults.MaxCleanCount))});
}

}  // namespace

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
    m_bUnloadLLDOnDeviceRemove = 1;
    ReadCounterMaximums(m_strLLDName);
}

bool CZRNHALScanner::ParseButtonEvents(std::u16string_view, ButtonEvents& events) {
    events = ButtonEvents{};
    return false;
}
