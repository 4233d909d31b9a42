// What the service's scanner object adds to the base's control codes: the LCD language, and the LCD
// steps after a status query, a counter reset, a button poll and the button thread's switch.
#include <array>
#include <string>
#include <string_view>
#include "hal/contract/hal_definitions.h"
#include "hal/scanner/lcd_page_rules.h"
#include "hal/scanner/lcd_state.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "lld/contract/command_words.h"
#include "platform/base/hresult.h"

namespace {

// Selects the Segment1 indicator item for the get and set indicator commands.
constexpr char16_t kSegment1[] = u"/Scanner/Indicators/List/Item[@ID=\"Segment1\"]";
// Pages drawn while the TWAIN ready screen is up; kInfoSlot alone is drawn on any other screen.
constexpr std::array<plat::DWORD, 4> kFunctionSlots = {2, 4, 6, 8};
constexpr plat::DWORD kInfoSlot = 9;
// Page modes run 0, 1, 2 and wrap around when a button steps past either end.
constexpr plat::DWORD kLcdPageModes = 3;

}  // namespace

plat::HRESULT CZRNHALScanner::raw_Control(plat::LONG lCC, plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut,
                                          plat::VARIANT* pvBufIn, plat::VARIANT* pvBufOut) {
    // Any pending job-end work runs before the control code is handled.
    m_jobEnd.RunPending();
    // The language code is handled here alone and never reaches the base.
    if (lCC == ZRNHAL_CC_SET_LCD_LANGUAGE) return SetLcdLanguage(strXMLIn, pvBufIn);
    const plat::HRESULT hr = CZRNHALScannerBase::raw_Control(lCC, strXMLIn, pstrXMLOut, pvBufIn, pvBufOut);
    // Only a successful base call gets the LCD steps that follow.
    if (hr != plat::S_OK) return hr;
    return AfterControl(lCC, *pvBufOut);
}

plat::HRESULT CZRNHALScanner::SetLcdLanguage(plat::BSTR strXMLIn, const plat::VARIANT* pvBufIn) {
    // A nonzero VT_UI4 value wins, else the XML text is read as a locale name; with neither, the
    // language stays as it was, and the answer is always S_OK.
    if (pvBufIn && pvBufIn->vt == plat::VT_UI4 && pvBufIn->ulVal != 0)
        m_dwLcdLanguage = pvBufIn->ulVal;
    else if (strXMLIn)
        m_dwLcdLanguage = LangIdFromLocaleName(plat::bstrView(strXMLIn), ChineseRegionSpelling::Underscore);
    return plat::S_OK;
}

plat::HRESULT CZRNHALScanner::AfterControl(plat::LONG lCC, plat::VARIANT& vBufOut) {
    LcdState& lcd = LcdState::Instance();
    if (lCC == ZRNHAL_CC_STATUS) {
        void* device = Device();
        plat::DWORD indicator = 0;
        // An odd indicator value, or one that cannot be read, leaves the LCD alone.
        if (!ReadSegment1(device, indicator) || (indicator & 1) != 0) return plat::S_OK;
        plat::Bstr buttons, result;
        m_pfnControl(device, ZRNLLD_CMD_POLL_BUTTONS, u"", buttons.out(), nullptr, 0, nullptr, nullptr,
                     result.out());
        ButtonEvents events;
        if (!ParseButtonEvents(buttons.view(), events)) return plat::S_OK;
        const plat::DWORD mode = lcd.LcdPageMode();
        // Simplex steps forward and duplex back: from mode 0, simplex gives 1 and duplex gives (0
        // + 3 - 1) % 3 = 2; simplex wins when both are set.
        if (events.dwSimplex)
            lcd.SetLcdPageMode((mode + 1) % kLcdPageModes);
        else if (events.dwDuplex)
            lcd.SetLcdPageMode((mode + kLcdPageModes - 1) % kLcdPageModes);
        else
            return plat::S_OK;
        RenderInfoPages();
    } else if (lCC == ZRNHAL_CC_RESET_SCANNER_COUNTER) {
        // After a counter reset the pages are redrawn only while mode 0 is shown.
        if (lcd.LcdPageMode() == 0) RenderInfoPages();
    } else if (lCC == ZRNHAL_CC_POLL_BUTTON) {
        plat::DWORD indicator = 0;
        // While the indicator is even the LCD pages the info pages, so the press is not the client's.
        if (vBufOut.ulVal != 0 && ReadSegment1(Device(), indicator) && (indicator & 1) == 0)
            vBufOut.ulVal = 0;
    } else if ((lCC & 0xFF) == ZRNHAL_CC_DISABLE_BUTTON_THREAD) {
        // With no language set, disabling the thread leaves the LCD untouched.
        if (m_dwLcdLanguage == 0) return plat::S_OK;
        if (!DriverLoaded()) return plat::E_FAIL;
        void* device = Device();
        plat::DWORD indicator = 0;
        // The readable indicator is saved before it is overwritten with 1.
        if (ReadSegment1(device, indicator)) lcd.SetSavedIndicator(static_cast<plat::BYTE>(indicator));
        plat::DWORD one = 1;
        Command(device, ZRNLLD_CMD_SET_INDICATOR, kSegment1, &one, sizeof one, nullptr, nullptr);
        lcd.SetScreenId(ShowTwainReadyScreen());
    } else if ((lCC & 0xFF) == ZRNHAL_CC_ENABLE_BUTTON_THREAD) {
        // The screen id is cleared unless the TWAIN screen shows with no language set; the
        // language is reset either way.
        if (!(lcd.ScreenId() == TwainScreenId && m_dwLcdLanguage == 0)) lcd.SetScreenId({});
        m_dwLcdLanguage = 0;
    }
    return plat::S_OK;
}

void CZRNHALScanner::RenderInfoPages() {
    if (LcdState::Instance().ScreenId() != TwainScreenId) {
        RenderInfoPage(kInfoSlot);
        return;
    }
    for (const plat::DWORD slot : kFunctionSlots)
        RenderInfoPage(slot);
}

bool CZRNHALScanner::ReadSegment1(void* hDevice, plat::DWORD& dwValue) {
    // Without a loaded driver the indicator counts as unreadable.
    if (!DriverLoaded()) return false;
    std::size_t size = sizeof dwValue;
    return Command(hDevice, ZRNLLD_CMD_GET_INDICATOR, kSegment1, nullptr, 0, &dwValue, &size);
}

void* CZRNHALScanner::Device() {
    // The device handle is read under the object's lock.
    plat::MutexLock lock(m_csLock);
    return m_hDevice;
}
