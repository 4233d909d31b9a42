// The information document of the scanner (names, versions, dates, power times and the usage counters of
// its NVRAM) and the reset of one counter.
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include "lld/contract/result_codes.h"
#include "lld/core/vivid_avadov_ava.h"
#include "lld/settings/device_data_cache.h"
#include "platform/base/format.h"
#include "support/msxml6_store_bstr.h"

namespace {

// A CDATA section whose text cannot end it early: every "]]>" inside is split across two sections.
std::u16string CData(std::u16string_view text) {
    // Each "]]>" in the text is cut after its "]]" and the ">" goes into a new section. For
    // example, "a]]>b" becomes "<![CDATA[a]]]]><![CDATA[>b]]>", and empty text becomes
    // "<![CDATA[]]>".
    std::u16string out = u"<![CDATA[";
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find(u"]]>", at);
        if (end == std::u16string_view::npos) {
            out += text.substr(at);
            break;
        }
        out += text.substr(at, end + 2 - at);
        out += u"]]><![CDATA[>";
        // The search resumes past the whole "]]>" so the same match is not found again. The ">" of
        // that match has already been written after the section break.
        at = end + 3;
    }
    return out + u"]]>";
}

// Writes one tab-indented element per line with CRLF line endings. The value goes inside a CDATA
// section, so "<" and "&" in names or versions need no escaping.
void AppendCData(std::u16string& doc, std::u16string_view name, std::u16string_view value) {
    doc += plat::FormatW(u"\t<%s>%s</%s>\r\n", name, CData(value), name);
}

void AppendNumber(std::u16string& doc, std::u16string_view name, DWORD value) {
    doc += plat::FormatW(u"\t<%s>%d</%s>\r\n", name, value, name);
}

// Writes a zero-padded "YYYY MM DD" with spaces between the parts, e.g. 2021, 3, 7 gives "2021 03
// 07".
std::u16string Date(WORD year, WORD month, WORD day) {
    return plat::FormatW(u"%4.4d %2.2d %2.2d", year, month, day);
}

// The offset in the NVRAM record of the counter a name of the reset stands for; none for a name that is
// no resettable counter.
std::optional<std::size_t> CounterOffset(std::u16string_view name) {
    // Two element names reset the same pad counter. ResetScannerCounter writes a DWORD at whatever
    // offset this function returns.
    if (name == u"PadScanCount" || name == u"SeparationRollerScanCount")
        return offsetof(RudizorNVMData, PadScanCount);
    if (name == u"RollerScanCount") return offsetof(RudizorNVMData, RollerCount);
    if (name == u"ADFSimplexCount") return offsetof(RudizorNVMData, ADFSimplexScanCount);
    if (name == u"ADFDuplexCount") return offsetof(RudizorNVMData, ADFDuplexScanCount);
    if (name == u"ADFMultifeedCount") return offsetof(RudizorNVMData, MultifeedCount);
    if (name == u"ADFJamCount") return offsetof(RudizorNVMData, JamCount);
    if (name == u"FlatbedScanCount") return offsetof(RudizorNVMData, FlatbedScanCount);
    // ADFCount is shown in the document as a sum of two counters, so it is not resettable and
    // falls through to this case, as does every non-counter element.
    return std::nullopt;
}

}  // namespace

// Fresh counters need the device; while another process holds it the cached record has to do.
DWORD VIVIDAvadovAVA::RefreshCachedNVRAM() {
    // If the object is open but not locked, a lock is tried with a zero timeout, so this never
    // waits. Only a lock taken here is released on the way out.
    bool lockedHere = false;
    if (m_ulStatus == ZRNLLD_STATUS_OPEN) {
        DWORD noWait = 0;
        lockedHere = LockScanner(&noWait, sizeof noWait) == 0;
    }
    // When the scanner could not be locked, or is in any state other than open or locked, nothing
    // is read and the cached record stands.
    if (m_ulStatus == ZRNLLD_STATUS_LOCKED) {
        m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
        RudizorNVMData nvm{};
        const bool read =
            m_bNewFamily ? m_RudizorScanner.ReadNVRAMNew(&nvm) : m_RudizorScanner.ReadNVRAM(&nvm);
        // A failed read counts as an error only if BornDay is still 0. A failed read that filled
        // BornDay is accepted and cached.
        if (!read && nvm.BornDay == 0) {
            const DWORD code = static_cast<DWORD>(m_RudizorScanner.GetFailureCode());
            LogError(u"GetScannerInfoString failed because RudizorNVMData.BornDay=%d", nvm.BornDay);
            if (lockedHere) UnlockScanner();
            return code;
        }
        // The fresh record replaces the shared cache, which InfoDocument and ResetScannerCounter
        // read next.
        CDeviceDataLock().CachedNVMData() = nvm;
    }
    if (lockedHere) UnlockScanner();
    return 0;
}

// The information document of the scanner with the counters of `nvm`.
std::u16string VIVIDAvadovAVA::InfoDocument(const RudizorNVMData& nvm) {
    // The element names written here are the names ResetScannerCounter later matches, so renaming
    // an element changes which counters can be reset.
    std::u16string doc = u"<ZRNScanner>\r\n";
    AppendCData(doc, u"ProductName", m_pSettings->GetProductName());
    AppendCData(doc, u"VendorName", m_pSettings->GetVendorName());
    // The IDs are written as four upper-case hex digits, e.g. 0x1A2 gives "01A2".
    AppendCData(doc, u"ModelID", plat::FormatW(u"%.4X", m_pSettings->GetProductID()));
    AppendCData(doc, u"VendorID", plat::FormatW(u"%.4X", m_pSettings->GetVendorID()));
    AppendCData(doc, u"ScannerModel", m_pSettings->GetModelName());
    AppendCData(doc, u"SerialNumber", m_strSerialNumber);
    AppendCData(doc, u"FirmwareVersion", m_strFirmwareVersion);
    AppendCData(doc, u"DriverVersion", m_strDriverVersion);
    AppendCData(doc, u"TWAINDSVersion", m_strTwainVersion);
    AppendCData(doc, u"DateOfManufacture", Date(nvm.BornYear, nvm.BornMonth, nvm.BornDay));
    AppendCData(doc, u"DateOfFirstScan", Date(nvm.FirstScanYear, nvm.FirstScanMonth, nvm.FirstScanDay));
    AppendNumber(doc, u"PowerSaveTimeout", nvm.PowerSavingMinutes);
    // PowerOffTimeout appears only when the inquiry reports support for it, so readers must treat
    // it as optional.
    if (SupportsPowerOffTime(m_RudizorScanner.m_Inquiry))
        AppendNumber(doc, u"PowerOffTimeout", nvm.PowerOffMinutes);
    AppendNumber(doc, u"PadScanCount", nvm.PadScanCount);
    AppendNumber(doc, u"RollerScanCount", nvm.RollerCount);
    // The total is derived from its parts, e.g. 120 simplex plus 30 duplex gives 150.
    AppendNumber(doc, u"ADFCount", nvm.ADFSimplexScanCount + nvm.ADFDuplexScanCount);
    AppendNumber(doc, u"ADFSimplexCount", nvm.ADFSimplexScanCount);
    AppendNumber(doc, u"ADFDuplexCount", nvm.ADFDuplexScanCount);
    AppendNumber(doc, u"ADFMultifeedCount", nvm.MultifeedCount);
    AppendNumber(doc, u"ADFJamCount", nvm.JamCount);
    AppendNumber(doc, u"FlatbedScanCount", nvm.FlatbedScanCount);
    AppendNumber(doc, u"CanUpdateFirmware", CanUpdateFirmware() ? 1 : 0);
    // Unlike the other text elements, this value is not wrapped in a CDATA section and goes in as
    // it stands.
    doc += plat::FormatW(u"\t<DefaultFirmwareVersion>%s</DefaultFirmwareVersion>\r\n",
                         m_pSettings->GetDefaultFirmwareVersion());
    doc += u"</ZRNScanner>\r\n";
    return doc;
}

// The output is cleared first, so the caller sees null on every failure path. The document comes
// from the shared cached record, which is refreshed when the device can be reached.
DWORD VIVIDAvadovAVA::GetScannerInfoString(BSTR* pstrOut) {
    *pstrOut = nullptr;
    if (m_ulStatus == ZRNLLD_STATUS_CLOSED) {
        LogError(u"GetScannerInfoString failed because m_ulStatus is %d", m_ulStatus.load());
        return ZRNLLD_ERR_WRONG_SEQUENCE;
    }
    // If the device was held elsewhere, RefreshCachedNVRAM still returns 0 and the document shows
    // the older cached counters.
    if (const DWORD code = RefreshCachedNVRAM()) return code;
    const std::u16string doc = InfoDocument(CDeviceDataLock().CachedNVMData());
    *pstrOut = plat::SysAllocStringLen(doc.data(), static_cast<UINT>(doc.size()));
    return *pstrOut ? 0 : ZRNLLD_ERR_OUT_OF_MEMORY;
}

// The chosen counter is set to `value`, which RequireLockedInput fills. A nonzero code from
// RequireLockedInput ends the call.
DWORD VIVIDAvadovAVA::ResetScannerCounter(void* pIn, std::size_t stSizeIn, const char16_t* strIn) {
    DWORD value = 0;
    if (const DWORD code = RequireLockedInput(u"ResetScannerCounter", u"stSizeIn", pIn, stSizeIn, value))
        return code;

    plat::Bstr info;
    // Building the info document refreshes the cache. It also gives the caller's path the same
    // element names the document shows, e.g. "/ZRNScanner/ADFJamCount" selects the jam counter.
    if (const DWORD code = GetScannerInfoString(info.out())) {
        LogError(u"ResetScannerCounter failed because GetScannerInfoString failed");
        return code;
    }
    MSXML6StoreBSTR store;
    if (!store.ParseXML(info.get())) {
        LogError(u"ResetScannerCounter failed because ParseXML failed");
        return ZRNLLD_ERR_LLD_FAILURE;
    }
    // A null strIn is passed to SetContext as an empty path, not as null.
    const char16_t* path = strIn ? strIn : u"";
    if (!store.SetContext(path)) {
        LogError(u"ResetScannerCounter failed because SetContext failed - %s", path);
        return ZRNLLD_ERR_INVALID_VALUE;
    }
    plat::Bstr name;
    if (!store.GetCurrentNodeName(name)) {
        LogError(u"ResetScannerCounter failed because GetCurrentNodeName failed - %s", path);
        return ZRNLLD_ERR_INVALID_VALUE;
    }

    // The record is copied so that the cache changes only after the device accepts the new record.
    RudizorNVMData nvm = CDeviceDataLock().CachedNVMData();
    const std::optional<std::size_t> field = CounterOffset(name.view());
    if (!field) {
        LogError(u"ResetScannerCounter failed because of unsupported counter - %s", name.view());
        return ZRNLLD_ERR_INVALID_VALUE;
    }
    // Only the sizeof(DWORD) bytes at the counter's offset change. Every other field is sent back
    // with its cached value.
    std::memcpy(reinterpret_cast<BYTE*>(&nvm) + *field, &value, sizeof value);
    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
    // The whole record is sent, not just the one counter.
    if (!(m_bNewFamily ? m_RudizorScanner.SendNVRAMNew(&nvm) : m_RudizorScanner.SendNVRAM(&nvm))) {
        LogError(u"ResetScannerCounter failed because SendNVRAM failed");
        return static_cast<DWORD>(m_RudizorScanner.GetFailureCode());
    }
    CDeviceDataLock().CachedNVMData() = nvm;
    return 0;
}
