#include "lld/core/scanner_lld.h"

#include <algorithm>
#include <cstring>
#include <string>
#include "lld/contract/result_codes.h"
#include "lld/settings/eject_direction.h"
#include "lld/settings/kdx_scanner_settings.h"
#include "platform/base/format.h"
#include "support/model_usb_ids.h"
#include "support/wide_to_int.h"

namespace {

// The number written after `tag` in an information document; 0 when the tag is missing.
int NumberAfter(std::u16string_view doc, std::u16string_view tag) {
    const std::size_t at = doc.find(tag);
    return at == std::u16string_view::npos ? 0 : WideToInt(doc.substr(at + tag.size()));
}

}  // namespace

CScannerLLD::CScannerLLD(std::u16string_view devicePath) : VIVIDAvadovAVA(devicePath, u"ZRN KDX LLD") {
    m_pSettings = std::make_unique<CKDXScannerSettings>();
    m_strSemaphorePrefix = u"Global\\KDXLLD_";
    m_strOldLLDPrefix = u"DAZod2006UROROD";

    m_pSettings->SetProductName(u"Telqa Orvandel");
    m_pSettings->SetVendorName(u"Telqa Incorporated");
    m_pSettings->SetModelName(u"KDX");
    m_pSettings->SetProductID(kKdxProductId);
    m_pSettings->SetVendorID(kKdxVendorId);
    m_pSettings->SetOverscan(500, 200, 200);
    m_pSettings->SetWindowConstants(29, 127, 100, 24);

    m_bNewFamily = 1;
    m_bAltFormat = 0;
    m_bBlockTransfer = 1;
    m_dwCommandTimeout = 10000;
    m_dwReserveTimeout = 25000;
    m_dwImageTimeout = 30000;
    m_dwReleaseTimeout = 60000;
    m_dwDuplexLineAlign = 32;
    m_dwSimplexLineAlign = 32;
    m_nDefaultMasterFirmwareId = kDefaultMasterFirmwareId;
    m_nDefaultSlaveFirmwareId = kDefaultSlaveFirmwareId;
}

CScannerLLD::~CScannerLLD() = default;

DWORD CScannerLLD::OpenScanner() {
    const DWORD code = VIVIDAvadovAVA::OpenScanner();
    m_dwImageTimeout = 30000;
    return code;
}

// This model keeps the ADF count at the last roller replacement in the flatbed counter (it has no
// flatbed), so the sheets since that replacement are the difference of the two.
DWORD CScannerLLD::GetScannerInfoString(BSTR* pstrOut) {
    const DWORD code = VIVIDAvadovAVA::GetScannerInfoString(pstrOut);
    if (code != 0) return code;
    std::u16string doc(plat::bstrView(*pstrOut));
    constexpr std::u16string_view kFlatbedEnd = u"</FlatbedScanCount>";
    const std::size_t end = doc.find(kFlatbedEnd);
    if (end == std::u16string::npos) return 0;
    const int cleared = static_cast<int>(static_cast<DWORD>(NumberAfter(doc, u"<ADFCount>")) -
                                         static_cast<DWORD>(NumberAfter(doc, u"<FlatbedScanCount>")));
    doc.insert(end + kFlatbedEnd.size(),
               plat::FormatW(u"<ClearRollerScanCount>%d</ClearRollerScanCount>", cleared));
    BSTR extended = plat::SysAllocStringLen(doc.data(), static_cast<UINT>(doc.size()));
    if (!extended) return ZRNLLD_ERR_OUT_OF_MEMORY;
    plat::SysFreeString(*pstrOut);
    *pstrOut = extended;
    return 0;
}

// Clearing the roller count stores the present ADF count as the flatbed counter; every other counter is
// the family's.
DWORD CScannerLLD::ResetScannerCounter(void* pIn, std::size_t stSizeIn, const char16_t* strIn) {
    const std::u16string_view path = strIn ? strIn : u"";
    if (path.find(u"ClearRollerScanCount") == std::u16string_view::npos)
        return VIVIDAvadovAVA::ResetScannerCounter(pIn, stSizeIn, strIn);
    // Checked before the document below reads the device.
    DWORD value = 0;
    if (const DWORD code = RequireLockedInput(u"ResetScannerCounter", u"stSizeIn", pIn, stSizeIn, value))
        return code;
    if (value != 0) {
        LogError(u"ResetScannerCounter failed because *pIn = %d", value);
        return ZRNLLD_ERR_INVALID_VALUE;
    }
    plat::Bstr info;
    if (const DWORD code = VIVIDAvadovAVA::GetScannerInfoString(info.out())) return code;
    DWORD adfCount = static_cast<DWORD>(std::max(0, NumberAfter(info.view(), u"<ADFCount>")));
    return VIVIDAvadovAVA::ResetScannerCounter(&adfCount, sizeof adfCount, u"/ZRNScanner/FlatbedScanCount");
}

void CScannerLLD::AdjustWindowDescriptor(BYTE* pBuffer, std::size_t stSize) {
    AdjustWindowDescriptorEject(pBuffer, stSize, m_strFriendlyName);
}
