#pragma once
#include <memory>
#include <optional>
#include <string>
#include "lld/contract/result_codes.h"
#include "lld/settings/zrn_scanner_settings_base.h"
#include "support/msxml6_store_bstr.h"

// One SetCurrent: a client's settings document N checked against a working copy W of the supported
// document and merged into it, pass by pass (Enum, List, Range, Frame, gamma tables, matrices, printer
// strings, stream options, power times, eject direction). Every node of N is found in W by its path of
// names and ID and DependsOnValue literals; a node W lacks is skipped. Nothing of the settings object
// changes here: the caller takes the merged W when the answer is 0 or 0x800C.
class CSettingsMerge final {
  public:
    using PowerTimes = CZRNScannerSettingsBase::PowerTimes;

    // `owner` logs and validates tables; `stored` is the object's supported document.
    CSettingsMerge(CZRNScannerSettingsBase& owner, MSXML6StoreBSTR& stored);

    // 0 or 0x800C (merged, possibly with adjustments), 0x8002, 0x8004 or 0x8006.
    DWORD Run(const char16_t* strSettings);
    std::unique_ptr<MSXML6StoreBSTR> TakeMerged() { return std::move(m_pW); }
    const PowerTimes& GetPowerTimes() const { return m_PowerTimes; }

  private:
    enum class Found { Yes, No, Refused };

    // Puts W's cursor on the node at `path`: No when W has none, Refused when the path does not even
    // evaluate (a client name that is no plain element name).
    Found Locate(const std::u16string& path);

    // Runs `body` (path) for every node of N that `selection` gives and W has, with N's cursor on the
    // node and W's on its match; stops at the first non-zero answer.
    template <class Body>
    DWORD ForEachNode(const char16_t* selection, Body&& body);

    DWORD EnumPass();
    DWORD ListPass();
    DWORD RangePass();
    DWORD FramePass();
    DWORD GammaPass();
    DWORD MatrixPass();
    DWORD PrinterStringPass();
    DWORD StreamOptionPass();
    DWORD PowerTimePass();
    void EjectDirectionPass();

    // Frame limits of the document source that holds W's frame at the cursor; the cursor moves.
    DWORD FrameLimits(const std::u16string& path, int resolution, long long& maxWidth, long long& maxLength,
                      long long& minWidth, long long& minLength);

    void Adjusted() { m_dwResult = ZRNLLD_ERR_VALUE_ADJUSTED; }

    CZRNScannerSettingsBase& m_owner;
    MSXML6StoreBSTR& m_stored;
    std::unique_ptr<MSXML6StoreBSTR> m_pW;
    MSXML6StoreBSTR m_N;
    DWORD m_dwResult = 0;
    PowerTimes m_PowerTimes;
};
