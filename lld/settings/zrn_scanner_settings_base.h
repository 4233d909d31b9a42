#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include "lld/settings/device_data_cache.h"
#include "lld/settings/gamma_tables.h"
#include "lld/settings/settings_driver.h"
#include "platform/com/bstr.h"
#include "support/logging_mixin.h"
#include "support/msxml6_store_bstr.h"
#include "support/suite_types.h"

// The settings model of the driver: the device description (XML resource 110) held in a store with the
// present choice marked in it (the supported document), the current document derived from it, and the
// checking and merging of a client's settings document (SetCurrent). The device part (HardwareSettings)
// comes from the process-wide inquiry and NVRAM records.
//
// One object per driver object, used on the thread that entered the driver (the export layer's busy
// mark keeps calls on one object apart). Memory exhaustion is reported by std::bad_alloc, which the
// driver's export boundary turns into 0x8009.
class CZRNScannerSettingsBase : public LoggingMixin {
  public:
    // The power times a SetCurrent computed for the device, in minutes; present only when the document
    // has the element.
    struct PowerTimes {
        bool bHasSleep = false;
        WORD wSleep = 0;
        bool bHasOff = false;
        WORD wOff = 0;
    };

    CZRNScannerSettingsBase();
    ~CZRNScannerSettingsBase() override;
    CZRNScannerSettingsBase(const CZRNScannerSettingsBase&) = delete;
    CZRNScannerSettingsBase& operator=(const CZRNScannerSettingsBase&) = delete;

    // ---- the virtual operations ----
    // True when the process holds device data: cached product qualifier and NVRAM born day non-zero.
    virtual bool HasDeviceData() = 0;
    // Turns a current settings document into the windows; all windows or none change.
    virtual bool ConvertXmlToSettings(const char16_t* strCurrentSettings) = 0;
    // The same for a current document already in a store (its cursor moves).
    virtual bool ConvertStoreToSettings(MSXML6StoreBSTR& current) = 0;
    virtual bool SetNetworkData(MSXML6StoreBSTR& store);
    // Store the minutes in the process-wide NVRAM copy.
    virtual void SetSleepTimeout(WORD minutes) = 0;
    virtual void SetOffTimeout(WORD minutes) = 0;
    // Writes the device values into HardwareSettings of the supported document.
    virtual bool ApplyNvData() = 0;
    // True when gamma tables have 16-bit entries.
    virtual bool Uses16BitGamma();

    // ---- identity, set by the driver object ----
    void SetProductName(std::u16string_view name) { m_strProductName = name; }
    void SetVendorName(std::u16string_view name) { m_strVendorName = name; }
    void SetModelName(std::u16string_view name) { m_strModelName = name; }
    void SetProductID(DWORD id) { m_dwProductID = id; }
    void SetVendorID(DWORD id) { m_dwVendorID = id; }
    const std::u16string& GetProductName() const { return m_strProductName; }
    const std::u16string& GetVendorName() const { return m_strVendorName; }
    const std::u16string& GetModelName() const { return m_strModelName; }
    DWORD GetProductID() const { return m_dwProductID; }
    DWORD GetVendorID() const { return m_dwVendorID; }
    // Overscan additions: the extra width on each side (1/1000 inch) and the head and tail truncation
    // lengths (1/600 inch).
    void SetOverscan(DWORD extra, DWORD head, DWORD tail);

    // ---- operations ----
    // Caches the two device records process-wide, keeps the driver and the version texts, then Reset.
    bool Init(const RudizorInq& inquiry, const RudizorNVMData& nvm, std::u16string_view dataSourceVersion,
              std::u16string_view driverVersion, ISettingsDriver* driver);
    // The description's defaults with the device's values; rebuilds both documents and the windows.
    bool Reset();
    // The whole supported document as a new BSTR; null without device data.
    BSTR GetSupported();
    // A new copy of the current document; null before the first one was made.
    virtual BSTR GetCurrent();
    // The current document itself (empty before the first one), and its version: a number no other
    // current document of this process had, so a reader may key what it derived from the text by it.
    std::u16string_view CurrentView() const { return m_bstrCurrent.view(); }
    std::uint64_t CurrentVersion() const { return m_ullCurrentVersion; }
    // Checks a client's settings document against the supported document and merges it: 0, 0x800C
    // (accepted with changes), 0x8002, 0x8004 or 0x8006 (nothing changed).
    DWORD SetCurrent(const char16_t* strSettings);
    // The power times the last accepted SetCurrent stored.
    const PowerTimes& GetLastPowerTimes() const { return m_LastPowerTimes; }
    // Derives the current document from the supported one and converts it into the windows.
    bool UpdateCurrent();
    const std::u16string& GetDefaultFirmwareVersion() const { return m_strDefaultFirmwareVersion; }
    void SetCanUpdateFirmware(bool can) { m_bCanUpdateFirmware = can ? 1 : 0; }

    // Validators of the table texts (also used by the window conversion); they log why a text fails.
    bool ParseGamma(const char16_t* text, BYTE* pbyData);
    bool ParseMatrix(const char16_t* text, BYTE* pMatrix);

    // The absolute path of the store's current node: element names, each with an ID predicate and a
    // DependsOnValue predicate when it carries them (values quoted as XPath literals). The store's
    // position is kept.
    static std::u16string BuildNodeXPath(MSXML6StoreBSTR& store);
    // In every List and Enum, keeps only the children chosen (IsCurrent, IsSet or Usage "Setup").
    static void RemoveNonCurrentItems(MSXML6StoreBSTR& store);
    // Deletes every element of another module (those with a ModuleID).
    static void RemoveModuleNodes(MSXML6StoreBSTR& store);

  protected:
    // The current document of a supported document, built on a copy of its tree; false (logged) when it
    // does not convert.
    bool BuildCurrent(const MSXML6StoreBSTR& supported, plat::Bstr& current);
    // Replaces the supported store and the current document (both already built and converted).
    void CommitDocuments(std::unique_ptr<MSXML6StoreBSTR> store, plat::Bstr current);

    std::unique_ptr<MSXML6StoreBSTR> m_pStore;  // the supported document
    std::u16string m_strProductName;
    std::u16string m_strVendorName;
    std::u16string m_strModelName;
    DWORD m_dwProductID = 0;
    DWORD m_dwVendorID = 0;
    DWORD m_dwOverscanExtra = 500;
    DWORD m_dwHeadTruncation = 400;
    DWORD m_dwTailTruncation = 200;
    std::u16string m_strDriverVersion = u"X, X, X, X";
    std::u16string m_strDataSourceVersion = u"X, X, X, X";
    plat::Bstr m_bstrCurrent;
    std::uint64_t m_ullCurrentVersion = 0;  // 0 before the first current document
    BYTE m_bBothSourceKinds = 0;
    BYTE m_bCanUpdateFirmware = 0;
    std::u16string m_strDefaultFirmwareVersion;
    ISettingsDriver* m_pDriver = nullptr;  // not owned
    PowerTimes m_LastPowerTimes;
};
