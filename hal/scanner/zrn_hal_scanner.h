#pragma once
#include "hal/scanner/zrn_hal_scanner_base.h"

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

  protected:
    plat::DWORD m_dwLcdLanguage = 0;

  private:
    void Construct();
};
