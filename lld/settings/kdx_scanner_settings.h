#pragma once
#include "lld/settings/scanner_settings_av.h"

// This model's settings: 200 dpi scans are read at 300 dpi across, carrier-sheet windows get the line
// count of the sheet's overscan, and ClearRollerScanCount shows the ADF scans since the last roller
// reset.
class CKDXScannerSettings final : public CScannerSettings_AV {
  public:
    CKDXScannerSettings();
    ~CKDXScannerSettings() override;

    bool ConvertXmlToSettingsForSource(MSXML6StoreBSTR& store, SettingsWindow& window) override;
    void AdjustWindow(RudizorWindow& window) override;
    bool ApplyNvData() override;
};
