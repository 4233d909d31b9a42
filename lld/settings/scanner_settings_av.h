#pragma once
#include <memory>
#include <span>
#include <string>
#include "lld/settings/settings_window.h"
#include "lld/settings/zrn_scanner_settings_base.h"

// The settings of the scanner-engine family: the device values of HardwareSettings, and the conversion
// of a current document into up to three windows (main, second, alternate), one per document source
// set, with the window constants and line alignments the driver object gives.
class CScannerSettings_AV : public CZRNScannerSettingsBase {
  public:
    // Everything one accepted settings document changes, to put back when the device refuses it.
    struct SavedState {
        plat::Bstr supported;
        plat::Bstr current;
        SettingsWindow main, second, alternate;
        BYTE secondSet = 0, alternateSet = 0;
        WORD sleepMinutes = 0, offMinutes = 0;
    };

    CScannerSettings_AV();
    ~CScannerSettings_AV() override;

    bool HasDeviceData() override;
    // Converts every set document source into scratch windows and stores all of them only when every
    // conversion succeeds.
    bool ConvertXmlToSettings(const char16_t* strCurrentSettings) override;
    bool ConvertStoreToSettings(MSXML6StoreBSTR& store) override;
    void SetSleepTimeout(WORD minutes) override;
    void SetOffTimeout(WORD minutes) override;
    bool ApplyNvData() override;
    bool Uses16BitGamma() override;
    // Model hook for windows with vertical overscan; the family does nothing.
    virtual void AdjustWindow(RudizorWindow& window);
    // One document source (the store's cursor on its item) into a window; false (logged) when a value
    // the window needs is missing or bad.
    virtual bool ConvertXmlToSettingsForSource(MSXML6StoreBSTR& store, SettingsWindow& window);

    // ---- set by the driver object ----
    void SetWindowConstants(BYTE vspLength, WORD halftone, BYTE jpegHigh, BYTE jpegLow);
    // Line alignments: duplex uncompressed, simplex uncompressed, duplex compressed, simplex compressed.
    void SetLineAlignments(DWORD duplex, DWORD simplex, DWORD duplexJpeg, DWORD simplexJpeg);
    // Window selection, by the scan preparation.
    void SetUseSecondWindow(bool use) { m_bUseSecondWindow = use ? 1 : 0; }
    void SetUseAlternateWindow(bool use) { m_bUseAlternateWindow = use ? 1 : 0; }
    bool HasSecondWindow() const { return m_bSecondWindow != 0; }
    bool HasAlternateWindow() const { return m_bAlternateWindow != 0; }
    bool BothSourceKinds() const { return m_bBothSourceKinds != 0; }

    // ---- the selected window: alternate when chosen, else second when chosen, else main ----
    const RudizorWindow& GetWindowDescription() const;
    // The selected window's tables; size 512 with 16-bit entries, else 256.
    void GetGammaTable(const BYTE** red, const BYTE** green, const BYTE** blue, DWORD* size);
    // 16 bytes and the ninth 16-bit value of the second window's matrix when chosen, else the main's.
    void GetMartix(const BYTE** matrix16, WORD* last) const;
    const std::u16string& GetDocumentSourceID() const;
    const SettingsWindow& GetMainWindow() const { return m_MainWindow; }
    const SettingsWindow& GetSecondWindow() const { return m_SecondWindow; }
    const SettingsWindow& GetAlternateWindow() const { return m_AlternateWindow; }
    // The selected window with its tables and truncation lengths.
    const SettingsWindow& GetSelectedWindow() const { return SelectedWindow(); }

    // The documents, windows and process-wide power times as they are now, and putting them back.
    std::unique_ptr<SavedState> SaveState();
    void RestoreState(const SavedState& state);

  protected:
    DWORD LineAlignDuplex() const { return m_dwDuplexLineAlign; }
    DWORD LineAlignSimplex() const { return m_dwSimplexLineAlign; }
    DWORD LineAlignDuplexJpeg() const { return m_dwDuplexJpegLineAlign; }
    DWORD LineAlignSimplexJpeg() const { return m_dwSimplexJpegLineAlign; }
    RudizorInq CachedInquiryCopy() const;

  private:
    const SettingsWindow& SelectedWindow() const;
    // The body of ConvertXmlToSettingsForSource; throws ConvertFailure after logging.
    void ConvertSource(MSXML6StoreBSTR& store, SettingsWindow& window);
    // Its steps, in their order, over what the earlier steps found.
    struct SourceConversion;
    [[noreturn]] void Fail(const char16_t* text);
    void ConvertMode(SourceConversion& c);
    void ConvertDoubleFeed(SourceConversion& c);
    void ConvertPaperHandling(SourceConversion& c);
    void SelectImageSource(SourceConversion& c);
    void ConvertImageProcessing(SourceConversion& c);
    void ConvertStream(SourceConversion& c);
    void ConvertOverscan(SourceConversion& c);
    void ConvertWidth(SourceConversion& c);
    void ConvertLength(SourceConversion& c);
    void ConvertGamma(SourceConversion& c);
    void ConvertMatrix(SourceConversion& c);
    void ConvertCompression(SourceConversion& c);
    void ConvertInversion(SourceConversion& c);
    void ConvertTone(SourceConversion& c);
    void ConvertLevels(SourceConversion& c);
    void ConvertDropOut(SourceConversion& c);
    void ConvertSize(SourceConversion& c);
    void ApplyToneCurve(SourceConversion& c);
    void ConvertLineArt(SourceConversion& c);

    BYTE m_byVSPLength = 24;
    WORD m_wHalftone = 127;
    BYTE m_byJpegHigh = 92;
    BYTE m_byJpegLow = 24;
    DWORD m_dwDuplexLineAlign = 1;
    DWORD m_dwSimplexLineAlign = 1;
    DWORD m_dwDuplexJpegLineAlign = 8;
    DWORD m_dwSimplexJpegLineAlign = 8;
    SettingsWindow m_MainWindow;
    SettingsWindow m_SecondWindow;
    SettingsWindow m_AlternateWindow;
    BYTE m_bSecondWindow = 0;
    BYTE m_bAlternateWindow = 0;
    BYTE m_bUseSecondWindow = 0;
    BYTE m_bUseAlternateWindow = 0;
};
