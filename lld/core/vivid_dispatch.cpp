// The family's command dispatcher.
#include <cstring>
#include <mutex>
#include "lld/contract/command_words.h"
#include "lld/contract/result_codes.h"
#include "lld/core/dword_input.h"
#include "lld/core/vivid_avadov_ava.h"
#include "support/traced_call.h"

namespace {

// A DWORD answer needs 4 bytes of room; on success the size becomes 4, on failure 0.
template <class Poll>
DWORD PollValue(std::size_t* pstOutBuffSize, Poll poll) {
    // The size is checked before `poll` runs. The poll itself receives pOut, which is not checked
    // here.
    if (!pstOutBuffSize || *pstOutBuffSize < sizeof(DWORD)) return ZRNLLD_ERR_INVALID_PARAMETER;
    const DWORD code = poll();
    *pstOutBuffSize = code == 0 ? sizeof(DWORD) : 0;
    return code;
}

}  // namespace

// A known command word goes to its method, and any other word goes to the base class. Each command
// sets `wakeup` if the wakeup event should be signalled once the command has run.
DWORD VIVIDAvadovAVA::DoControlCode(DWORD dwControlCode, const char16_t* strIn, BSTR* pstrOut, void* pIn,
                                    std::size_t stSizeIn, void* pOut, std::size_t* pstOutBuffSize) {
    // `result` is declared before `trace`, which receives its address, so `result` outlives
    // `trace`.
    DWORD result = 0;
    TracedCall trace(*this, u"DoControlCode");
    trace.input(&result, u"dwControlCode = %d", dwControlCode);

    // A device arrival closed the USB handle (SessionStateChanged); the next device word opens it again,
    // draining what the device still had queued for the old handle.
    if (m_bReopenAfterArrival && (dwControlCode & ZRNLLD_CMD_FLAG_DEVICE) &&
        dwControlCode != ZRNLLD_CMD_SESSION_STATE_CHANGED && m_ulStatus != ZRNLLD_STATUS_CLOSED) {
        // This is the transport lock that CloseUsbDevice takes, so a close and this reopen cannot
        // interleave.
        std::lock_guard transport(RudizorTransportLock());
        // The device is reopened only if the handle is invalid, and it is reopened with exclusive
        // set.
        if (m_ScannerDevice.m_hDeviceFile == plat::INVALID_HANDLE_VALUE) m_ScannerDevice.OpenDevice(true);
    }

    bool wakeup = false;
    switch (dwControlCode) {
        case ZRNLLD_CMD_UNLOCK_SCANNER:
            result = UnlockScanner();
            break;
        case ZRNLLD_CMD_RESET_HARDWARE:
            result = ResetHardware();
            wakeup = true;
            break;
        case ZRNLLD_CMD_CANCEL_OPERATION:
            result = CancelOperation();
            wakeup = true;
            break;
        case ZRNLLD_CMD_WRITE_DEFAULT_FIRMWARE:
            result = WriteDefaultFirmware();
            wakeup = true;
            break;
        case ZRNLLD_CMD_SET_LCD_LANGUAGE:
            // Missing or malformed DWORD input falls back to language value 0.
            result = SetLCDLanguage(strIn, DwordInput(pIn, stSizeIn).value_or(0));
            break;
        case ZRNLLD_CMD_GET_STATUS:
            // GET_STATUS needs both a non-null output buffer and at least 4 bytes of room.
            // Otherwise nothing is written and the size is left as it was.
            if (!pstOutBuffSize || *pstOutBuffSize < sizeof(DWORD) || !pOut) {
                result = ZRNLLD_ERR_INVALID_PARAMETER;
                break;
            }
            {
                const DWORD state = GetStatus();
                std::memcpy(pOut, &state, sizeof state);
            }
            *pstOutBuffSize = sizeof(DWORD);
            result = 0;
            break;
        case ZRNLLD_CMD_LOCK_SCANNER:
            result = LockScanner(pIn, stSizeIn);
            break;
        case ZRNLLD_CMD_WRITE_LCD:
            result = WriteToLCD(pIn, stSizeIn, strIn);
            break;
        case ZRNLLD_CMD_SET_PAGE_NUMBER:
            // The page number changes only when a valid DWORD arrives. Otherwise the old page
            // number stays.
            if (const auto page = DwordInput(pIn, stSizeIn)) {
                m_dwPageNumber = *page;
                result = 0;
            } else {
                result = ZRNLLD_ERR_INVALID_PARAMETER;
            }
            break;
        case ZRNLLD_CMD_SESSION_STATE_CHANGED:
            result = SessionStateChanged(pIn, stSizeIn);
            break;
        case ZRNLLD_CMD_GET_INFO:
            result = GetScannerInfoString(pstrOut);
            wakeup = true;
            break;
        case ZRNLLD_CMD_GET_SUPPORTED:
            result = GetScannerSupportedString(pstrOut);
            break;
        case ZRNLLD_CMD_GET_CURRENT:
            result = GetScannerCurrentString(pstrOut);
            break;
        case ZRNLLD_CMD_RESET_CURRENT_SETTINGS:
            result = ResetCurrentSettings(pstrOut);
            break;
        case ZRNLLD_CMD_POLL_BUTTONS:
            result = PollButtons(pstrOut);
            break;
        case ZRNLLD_CMD_SET_CURRENT:
            result = SetScannerCurrentString(strIn);
            break;
        case ZRNLLD_CMD_POLL_SENSOR:
            result = PollValue(pstOutBuffSize, [&] { return PollSensor(pOut, strIn); });
            wakeup = true;
            break;
        case ZRNLLD_CMD_POLL_BUTTON:
            result = PollValue(pstOutBuffSize, [&] { return PollButton(pOut, strIn); });
            break;
        case ZRNLLD_CMD_GET_INDICATOR:
            result = GetIndicator(pOut, pstOutBuffSize, strIn);
            wakeup = true;
            break;
        case ZRNLLD_CMD_WRITE_FIRMWARE:
            result = WriteFirmware(pIn, stSizeIn, strIn);
            wakeup = true;
            break;
        case ZRNLLD_CMD_SET_INDICATOR:
            result = SetIndicator(pIn, stSizeIn, strIn);
            wakeup = true;
            break;
        case ZRNLLD_CMD_EXEC_CONTROL:
            result = ExecControl(pIn, stSizeIn, strIn);
            wakeup = true;
            break;
        case ZRNLLD_CMD_RESET_SCANNER_COUNTER:
            result = ResetScannerCounter(pIn, stSizeIn, strIn);
            wakeup = true;
            break;
        case ZRNLLD_CMD_RESERVED_25:
            result = ReservedCommand(pIn, strIn);
            break;
        default:
            // Any command word not listed above goes to the base driver with all arguments
            // unchanged.
            result = CZRNBaseLLD::DoControlCode(dwControlCode, strIn, pstrOut, pIn, stSizeIn, pOut,
                                                pstOutBuffSize);
            break;
    }
    // The event is signalled whether the command succeeded or failed. It is skipped when no wakeup
    // event handle exists, which OpenScanner opens.
    if (wakeup && m_hWakeupEvent) SignalWakeupEvent();
    return result;
}
