#pragma once
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include "hal/scanner/lcd_font.h"
#include "hal/scanner/zrn_hal_scanner_base.h"

class CRenderLCD;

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

    // Finishes a job end that still waits for its Read's answer.
    ~CZRNHALScanner() override;

    // The base's end of a job (the counters), then, with the counters page chosen, the information page to
    // slot 9, or to slots 2, 4, 6 and 8 while the TWAIN ready screen shows or an indicator value is saved.
    void EndJob(void* hDevice) override;

    // The LCD pages, drawn in the console user's language and uploaded through the driver's connection.
    // The button thread and the service thread may call them, not with m_csLock held; the caller holds the
    // driver's lock.
    // The page language index: code 38's language when set, else the console user's locale.
    virtual int GetLcdLanguage();
    // Renders the information page of the current LcdPageMode and uploads it to function slot `dwSlot`.
    virtual bool RenderInfoPage(plat::DWORD dwSlot);
    // Renders and uploads the console user's event-profile pages (the information page to slot 9 once
    // eight profiles were examined); answers the last page's text, empty when none was drawn, and the
    // user's LANGID in `wLangId`.
    virtual std::u16string RenderProfilePages(plat::WORD& wLangId);
    // Shows the TWAIN ready screen on the odd slots and the information page on the even ones; answers
    // TwainScreenId.
    virtual std::u16string ShowTwainReadyScreen();
    // Redraws the slots when the profiles changed (the update event sets `bForce`), when `bForce` is set,
    // or while no screen has been shown; gives a saved indicator value back first. Stores the new screen
    // id and clears `bForce` when forced or when the screen changed.
    virtual void RefreshProfilePages(bool& bForce);
    // The version of the package installed under the packed upgrade code; the "not installed" text of
    // the language otherwise.
    std::u16string InstalledVersion(std::u16string_view strPackedUpgradeCode, int nLanguage);
    // The name of the paper size of width x height thousandths of an inch in the language.
    static std::u16string PaperName(plat::DWORD dwWidth, plat::DWORD dwHeight, int nLanguage);
    // Reads a press from a Buttons document; false when it reports none.
    virtual bool ParseButtonEvents(std::u16string_view strButtons, ButtonEvents& events);

    // The scanner thread of the service's own scanner is the button thread, on the connection OpenScanner
    // made before the start: it polls until m_hStopEvent is set and sets m_hReadyEvent once it is ready
    // and again once it ends. Answers 0.
    void ScannerThread() override;
    plat::DWORD ButtonThread();

  protected:
    // The device's FriendlyName from its device key; empty when the key is not found.
    virtual std::u16string FriendlyName();
    // The font the pages are measured and drawn with; none for the platform's fonts.
    virtual std::unique_ptr<ILcdFont> CreateLcdFont(int nLanguage);

    plat::DWORD m_dwLcdLanguage = 0;

  private:
    friend class CButtonPoller;

    void Construct();
    // The LCD pages' driver calls on the current connection; false when there is none or it fails.
    bool ReadDeviceInfo(std::u16string& strInfo);
    void UploadLcdPage(std::u16string_view strName, std::span<plat::BYTE> frames);
    // The information page of the current mode; `strAlternate` becomes the blinking counters page, or
    // stays empty.
    std::u16string InfoPageText(int nLanguage, std::u16string& strAlternate);
    std::unique_ptr<CRenderLCD> MakeLcdRenderer(int nLanguage);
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
