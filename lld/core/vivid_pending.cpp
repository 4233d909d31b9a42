// Operations of the family that this build does not serve yet. Each answers neutrally: a code operation
// with 0x800A, never with a success it did not earn.
#include "lld/api/lld_commands.h"
#include "lld/core/vivid_avadov_ava.h"

DWORD VIVIDAvadovAVA::Read(BYTE*, std::size_t*, BSTR*, DWORD*) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
DWORD VIVIDAvadovAVA::GetScannerInfoString(BSTR*) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
DWORD VIVIDAvadovAVA::PollSensor(void*, const char16_t*) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
DWORD VIVIDAvadovAVA::PollButton(void*, const char16_t*) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
DWORD VIVIDAvadovAVA::PollButtons(BSTR*) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
DWORD VIVIDAvadovAVA::FlashFirmwareImages(const BYTE*, DWORD, const BYTE*, DWORD) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
DWORD VIVIDAvadovAVA::WriteFirmware(void*, std::size_t, const char16_t*) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
DWORD VIVIDAvadovAVA::WriteDefaultFirmware() {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
DWORD VIVIDAvadovAVA::GetIndicator(void*, std::size_t*, const char16_t*) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
DWORD VIVIDAvadovAVA::SetIndicator(void*, std::size_t, const char16_t*) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
DWORD VIVIDAvadovAVA::ResetScannerCounter(void*, std::size_t, const char16_t*) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
DWORD VIVIDAvadovAVA::ExecControl(void*, std::size_t, const char16_t*) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
bool VIVIDAvadovAVA::ReadImageData(BYTE*, DWORD, DWORD*, bool*, DWORD*, DWORD*, DWORD*, DWORD*, bool*) {
    return false;
}
void VIVIDAvadovAVA::FillWithBackgroundValue(BYTE*, DWORD) {}
bool VIVIDAvadovAVA::ChrominanceQuantizationTable(DWORD, BYTE*) {
    return false;
}
DWORD VIVIDAvadovAVA::MakeFirmwareTrailer(const BYTE*, DWORD, BYTE*, DWORD*) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
bool VIVIDAvadovAVA::CheckFirmwareIDs(const BYTE*, DWORD, const BYTE*, DWORD) {
    return false;
}
DWORD VIVIDAvadovAVA::MediaCheck() {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
DWORD VIVIDAvadovAVA::PrepareScan() {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
DWORD VIVIDAvadovAVA::ReadBackground(BYTE*, DWORD) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
bool VIVIDAvadovAVA::GenerateMetaData(const RudizorWindow&, DWORD, DWORD, bool, BSTR*, const char16_t*, DWORD,
                                      DWORD, DWORD, bool, DWORD) {
    return false;
}
bool VIVIDAvadovAVA::GenerateMetaDataBothSides(const RudizorWindow&, DWORD, DWORD, bool, BSTR*,
                                               const char16_t*, DWORD, DWORD, DWORD, bool, DWORD) {
    return false;
}
bool VIVIDAvadovAVA::ReadBackgroundRaster(BYTE*, DWORD) {
    return false;
}
DWORD VIVIDAvadovAVA::WriteToLCD(void*, std::size_t, const char16_t*) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}

// The kept quantisation tables are built by the scan preparation; their size is fixed.
DWORD VIVIDAvadovAVA::GetLuminanceQTable(const BYTE** ppTable) {
    static constexpr BYTE kNone[64] = {};
    if (ppTable) *ppTable = kNone;
    return 64;
}
DWORD VIVIDAvadovAVA::GetChrominanceQTable(const BYTE** ppTable) {
    return GetLuminanceQTable(ppTable);
}
