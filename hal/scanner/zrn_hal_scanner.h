#pragma once
#include <string>
#include <string_view>
#include "hal/scanner/zrn_hal_scanner_base.h"

// What one Buttons document reports: the button pressed, whether it was held, and the function shown.
struct ButtonEvents {
    plat::DWORD dwSimplex = 0;
    plat::DWORD dwDuplex = 0;
    plat::DWORD dwLong = 0;
    plat::DWORD dwFunction = 1;
};

// The scanner object the service instantiates: it connects and disconnects on demand (OpenScanner and
// CloseScanner act) and never needs a firmware update.
class CZRNHALScanner : public CZRNHALScannerBase {
  public:
    CZRNHALScanner(IHALScannerParent* pParent, std::u16string_view strDevicePath,
                   std::u16string_view strLLDName, std::u16string_view strFirmwareUpdater,
                   bool bServiceScanner);
    CZRNHALScanner(IHALScannerParent* pParent, std::u16string_view strDevicePath, DriverExports exports,
                   std::u16string_view strLLDName, std::u16string_view strFirmwareUpdater,
                   bool bServiceScanner);

    bool NeedsFirmwareUpdate() override { return false; }
    // The base's control codes, the LCD language code of its own, and the LCD steps after codes 3, 19,
    // 31, 33 and 34.
    plat::HRESULT raw_Control(plat::LONG lCC, plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut,
                              plat::VARIANT* pvBufIn, plat::VARIANT* pvBufOut) override;

    // The LCD pages. They answer without drawing anything until the pages are rendered.
    // Renders the information page of the current LcdPageMode and uploads it to function slot `dwSlot`.
    virtual bool RenderInfoPage(plat::DWORD dwSlot);
    // Shows the TWAIN ready screen and answers its screen id.
    virtual std::u16string ShowTwainReadyScreen();
    // Reads a press from a Buttons document; false when it reports none.
    virtual bool ParseButtonEvents(std::u16string_view strButtons, ButtonEvents& events);

  protected:
    plat::DWORD m_dwLcdLanguage = 0;

  private:
    void Construct();
    plat::HRESULT SetLcdLanguage(plat::BSTR strXMLIn, const plat::VARIANT* pvBufIn);
    // The LCD steps that follow a control code the base answered with S_OK.
    plat::HRESULT AfterControl(plat::LONG lCC, plat::VARIANT& vBufOut);
    // Renders the information pages: the four function slots while the TWAIN ready screen shows, else
    // slot 9 alone.
    void RenderInfoPages();
    // The function indicator Segment1; false when the driver does not answer.
    bool ReadSegment1(void* hDevice, plat::DWORD& dwValue);
    void* Device();
};
