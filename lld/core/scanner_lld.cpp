#include "lld/core/scanner_lld.h"

#include "lld/api/lld_commands.h"
#include "lld/settings/eject_direction.h"
#include "lld/settings/kdx_scanner_settings.h"

CScannerLLD::CScannerLLD(std::u16string_view devicePath) : VIVIDAvadovAVA(devicePath, u"ZRN KDX LLD") {
    m_pSettings = std::make_unique<CKDXScannerSettings>();
    m_strSemaphorePrefix = u"Global\\KDXLLD_";
    m_strOldLLDPrefix = u"DAZod2006UROROD";

    m_pSettings->SetProductName(u"Telqa Orvandel");
    m_pSettings->SetVendorName(u"Telqa Incorporated");
    m_pSettings->SetModelName(u"KDX");
    m_pSettings->SetProductID(0x04E1);
    m_pSettings->SetVendorID(0xE9D2);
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
}

CScannerLLD::~CScannerLLD() = default;

DWORD CScannerLLD::OpenScanner() {
    const DWORD code = VIVIDAvadovAVA::OpenScanner();
    m_dwImageTimeout = 30000;
    return code;
}

DWORD CScannerLLD::GetScannerInfoString(BSTR* pstrOut) {
    return VIVIDAvadovAVA::GetScannerInfoString(pstrOut);
}

DWORD CScannerLLD::ResetScannerCounter(void* pIn, std::size_t stSizeIn, const char16_t* strIn) {
    return VIVIDAvadovAVA::ResetScannerCounter(pIn, stSizeIn, strIn);
}

void CScannerLLD::AdjustWindowDescriptor(BYTE* pBuffer, std::size_t stSize) {
    AdjustWindowDescriptorEject(pBuffer, stSize, m_strFriendlyName);
}
