// Operations of the family that this build does not serve yet. Each answers neutrally: a code operation
// with 0x800A, never with a success it did not earn.
#include "lld/api/lld_commands.h"
#include "lld/core/vivid_avadov_ava.h"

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
// The call ends before either image buffer or either length is read, and before any command
// reaches the device.
DWORD VIVIDAvadovAVA::FlashFirmwareImages(const BYTE*, DWORD, const BYTE*, DWORD) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
DWORD VIVIDAvadovAVA::WriteFirmware(void*, std::size_t, const char16_t*) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
DWORD VIVIDAvadovAVA::WriteDefaultFirmware() {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
// The size pointer is not written, so the caller's size keeps the value it had on entry.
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
// The trailer buffer and its length pointer are both left as they were on entry.
DWORD VIVIDAvadovAVA::MakeFirmwareTrailer(const BYTE*, DWORD, BYTE*, DWORD*) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
// A bool cannot carry the not-implemented code, so this false looks the same to a caller as IDs
// that failed to match.
bool VIVIDAvadovAVA::CheckFirmwareIDs(const BYTE*, DWORD, const BYTE*, DWORD) {
    return false;
}
DWORD VIVIDAvadovAVA::WriteToLCD(void*, std::size_t, const char16_t*) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}
