/*
 * Runs each scanner command as one transaction over the USB device under the process-wide
 * transport lock. A transaction is a command phase (a 12-byte vendor control request, or a 10-byte
 * bulk write in the classic family), an optional data phase, and a status read, with the bulk
 * pipes cancelled and reset after a failed phase. A check-condition status starts an automatic
 * sense request inside the same lock, and the code it maps to replaces m_nLastError. AttachDevice
 * and WaitForUnitReady swap m_dwTimeout for their own value and restore it afterwards.
 */
#include "lld/protocol/rudizor_interface.h"

#include <cstring>
#include <mutex>
#include "lld/contract/result_codes.h"
#include "lld/protocol/rudizor_error_text.h"
#include "lld/transport/usb_device.h"
#include "platform/base/win32_error.h"

namespace {

// The command buffer's size; a longer CDB is cut to this many bytes.
constexpr DWORD kVendorCommandLength = 12;
// The classic family writes only the first 10 bytes of the zero-padded buffer.
constexpr DWORD kClassicCommandLength = 10;
// The status value that starts the automatic sense request.
constexpr BYTE kCheckCondition = 2;

}  // namespace

// It lives as long as the process, so no object's construction or destruction can race its creation or
// deletion.
TransportLock& RudizorTransportLock() {
    static TransportLock lock;
    return lock;
}

CRudizorInterface::CRudizorInterface() : CScannerBase(u"Rudizor Device") {}

// Returns 1 when the last error is none of the listed ones and the handle is still open. With a
// closed handle the result is ZRNLLD_ERR_CANNOT_CONNECT whatever the error code is.
int CRudizorInterface::MapWin32Error() const {
    if (!m_pUSBDevice) return ZRNLLD_ERR_CANNOT_CONNECT;
    switch (m_pUSBDevice->m_dwLastError) {
        case plat::ERROR_FILE_NOT_FOUND:
        case plat::ERROR_ACCESS_DENIED:
        case plat::ERROR_GEN_FAILURE:
            return ZRNLLD_ERR_CANNOT_CONNECT;
        case plat::WAIT_TIMEOUT:
            return ZRNLLD_ERR_TIMEOUT;
        case plat::ERROR_DEVICE_NOT_CONNECTED:
            return ZRNLLD_ERR_CANNOT_CONNECT;
        default:
            break;
    }
    return m_pUSBDevice->m_hDeviceFile == plat::INVALID_HANDLE_VALUE ? ZRNLLD_ERR_CANNOT_CONNECT : 1;
}

bool CRudizorInterface::TransferCommand(const BYTE* pCdb, DWORD dwCdbLength, BYTE* pData, DWORD dwDataLength,
                                        int nDirection) {
    // The lock is re-entrant, so the sense request issued further down can take it again on this
    // thread.
    std::lock_guard guard(RudizorTransportLock());
    // A data direction with no buffer or zero length has nothing to move, so the data phase is
    // skipped.
    if (nDirection != kDirectionNone && (!pData || dwDataLength == 0)) {
        LogWarn(u"Detected no data condition and incorrect direction flag, correcting");
        nDirection = kDirectionNone;
    }
    // Zero-filling first means a short CDB, such as a 6-byte one, goes out with zeros in the
    // unused bytes.
    m_abCommand.fill(0);
    std::memcpy(m_abCommand.data(), pCdb, std::min<DWORD>(dwCdbLength, kVendorCommandLength));
    // Inside the nested sense transaction the outer command's error is kept, so it survives if the
    // sense request itself fails.
    if (!m_bInSenseRequest) {
        m_SenseData = {};
        m_nLastError = 0;
    }
    m_dwLastDataCount = 0;
    if (!m_pUSBDevice) {
        m_nLastError = ZRNLLD_ERR_CANNOT_CONNECT;
        return false;
    }
    CUSBDevice& device = *m_pUSBDevice;
    device.m_dwIoTimeout = m_dwTimeout;
    LogInfo(u"Timeout set to %d ms", m_dwTimeout);

    bool bResult = false;
    bool bStatusRan = false;
    DWORD dwDataCount = 0;
    // The phases run in a lambda so a failed phase can return early while the data count and
    // status handling below still run.
    [&] {
        // Command phase.
        DWORD dwSent = 0;
        DWORD dwExpected = kVendorCommandLength;
        if (m_bNewProtocol) {
            LogInfo(u"Executing Send USB Request");
            plat::IO_BLOCK_EX block;
            block.uOffset = 0;
            block.uLength = kVendorCommandLength;
            block.pbyData = m_abCommand.data();
            block.uIndex = 0;
            block.bRequest = 4;
            // 0x40 is a vendor-type, host-to-device request addressed to the device.
            block.bmRequestType = 0x40;
            block.fTransferDirectionIn = 0;
            DWORD dwReturned = 0;
            if (device.DeviceIoControl(plat::IOCTL_SEND_USB_REQUEST, &block, sizeof block, m_abCommand.data(),
                                       kVendorCommandLength, &dwReturned, false))
                dwSent = kVendorCommandLength;
        } else {
            dwExpected = kClassicCommandLength;
            dwSent = device.Write(m_abCommand.data(), kClassicCommandLength, true);
        }
        if (dwSent != dwExpected) {
            m_nLastError = MapWin32Error();
            LogError(u"Detected Write Command Phase failure");
            device.CancelIo(plat::PIPE_BULK_OUT);
            return;
        }

        // Data phase.
        if (nDirection != kDirectionNone) {
            const bool bWrite = nDirection == kDirectionOut;
            dwDataCount =
                bWrite ? device.Write(pData, dwDataLength, false) : device.Read(pData, dwDataLength, false);
            if (dwDataCount == 0) {
                m_nLastError = MapWin32Error();
                LogError(bWrite ? u"Detected Write Data Phase failure" : u"Detected Read Data Phase failure");
                // The pipe the failed transfer used is cancelled and reset first, then the
                // opposite pipe.
                const DWORD first = bWrite ? plat::PIPE_BULK_OUT : plat::PIPE_BULK_IN;
                const DWORD second = bWrite ? plat::PIPE_BULK_IN : plat::PIPE_BULK_OUT;
                device.CancelIo(first);
                device.ResetPipe(first);
                device.CancelIo(second);
                device.ResetPipe(second);
                // The pipe operations may have recorded the real cause of a failed read.
                if (!bWrite && m_nLastError == 1) m_nLastError = MapWin32Error();
                return;
            }
            LogInfo(u"Actual bytes transferred = %d", dwDataCount);
        }

        // Status phase.
        std::array<BYTE, 3> status{};
        // The vendor family reads 3 status bytes and the status is the last one; the classic
        // family reads a single byte.
        const DWORD dwStatusLength = m_bNewProtocol ? 3 : 1;
        const DWORD dwStatusRead = device.Read(status.data(), dwStatusLength, false);
        bStatusRan = true;
        m_byLastStatus = m_bNewProtocol ? status[2] : status[0];
        if (dwStatusRead != dwStatusLength) {
            m_nLastError = MapWin32Error();
            LogError(u"Detected Read Status Phase failure");
            device.CancelIo(plat::PIPE_BULK_IN);
            device.ResetPipe(plat::PIPE_BULK_IN);
            device.CancelIo(plat::PIPE_BULK_OUT);
            device.ResetPipe(plat::PIPE_BULK_OUT);
            return;
        }
        bResult = true;
    }();
    // The count is recorded even on failure; it stays 0 when the data phase failed.
    m_dwLastDataCount = dwDataCount;

    // Check condition: only a status this transaction read counts.
    if (bStatusRan && m_byLastStatus == kCheckCondition) {
        LogWarn(u"Received a check condition status byte.");
        // Only the outermost transaction asks for sense, so a check condition on the sense request
        // itself does not recurse.
        if (!m_bInSenseRequest) {
            m_bInSenseRequest = true;
            const bool bSense =
                m_bNewProtocol ? RequestSenseNew(&m_SenseData, 1) : RequestSense(&m_SenseData);
            if (bSense) m_nLastError = SenseToErrorCode(m_SenseData);
            // CommandInfo now holds the bytes the failed command's data phase moved, for example
            // 512, in place of what the sense reply held.
            m_SenseData.CommandInfo = dwDataCount;
            m_bInSenseRequest = false;
            // The nested transaction overwrote the status, so the check condition is put back for
            // the caller.
            m_byLastStatus = kCheckCondition;
            bResult = false;
        }
    } else if (bStatusRan) {
        LogInfo(u"Status Byte: %02X", m_byLastStatus);
    }
    // Code 29, which SenseToErrorCode gives for sense key 0, is not logged as an error.
    if (!bResult && m_nLastError != 29)
        LogError(u"Calling GetLastError(): %s", RudizorErrorText(m_nLastError));
    return bResult;
}

bool CRudizorInterface::AttachDevice(CDevice* pDevice, const RudizorInq* pCached, DWORD dwUnitTimeout) {
    m_pSCSIDevice = nullptr;
    // A device that is not a USB device fails the attach, and the SCSI pointer is cleared either
    // way.
    m_pUSBDevice = dynamic_cast<CUSBDevice*>(pDevice);
    if (!m_pUSBDevice) return false;
    if (pCached) {
        m_Inquiry = *pCached;
        return true;
    }
    // A unit-ready test with the caller's timeout runs first; its result is ignored.
    if (dwUnitTimeout != 0) {
        const DWORD dwKept = m_dwTimeout;
        m_dwTimeout = dwUnitTimeout;
        m_bNewProtocol ? TestUnitReadyNew() : TestUnitReady();
        m_dwTimeout = dwKept;
    }
    constexpr BYTE kScanner = 6;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The record is zeroed only before the first attempt, so the second inquiry writes over
        // the first answer.
        if (attempt == 0) m_Inquiry = {};
        m_bNewProtocol ? InquiryNew(&m_Inquiry) : Inquiry(&m_Inquiry);
        if (m_Inquiry.ProductQualifier == kScanner) return true;
    }
    return false;
}

bool CRudizorInterface::DoReleaseUnit(BYTE byControl) {
    if (!m_bNewProtocol) return ReleaseUnit(byControl);
    const bool bReleased = ReleaseUnitNew(byControl);
    if (bReleased && byControl == 1) return ReleaseUnitNew(2);
    return bReleased;
}

int CRudizorInterface::WaitForUnitReady() {
    const DWORD dwKept = m_dwTimeout;
    m_dwTimeout = 1000;
    int nResult = 0;
    // Each test uses a 1000 ms timeout. A timeout ends the loop at once; any other failure is
    // retried, until the tenth failure (attempt 9) returns GetFailureCode.
    for (int attempt = 0;; ++attempt) {
        if (m_bNewProtocol ? TestUnitReadyNew() : TestUnitReady()) {
            nResult = 0;
            break;
        }
        if (m_nLastError == ZRNLLD_ERR_TIMEOUT || attempt == 9) {
            nResult = GetFailureCode();
            break;
        }
    }
    m_dwTimeout = dwKept;
    return nResult;
}

// Braced DWORD{} copies the packed fields into plain values before they are passed to the variadic
// call.
void CRudizorInterface::LogSenseData(const RudizorSenseData& record) {
    LogDataInfo(
        u"\nErrorCode: 0x%02X\nSegNum: 0x%02X\nSenseKey: 0x%02X\nInfoBytes: 0x%08X\nAddLength: 0x%02X\n"
        u"CommandInfo: 0x%08X\nAdditional Sense Code: 0x%02X\nAdditional Sense Qualifier: 0x%02X\n"
        u"SenseKeySpecific: 0x%02X 0x%02X 0x%02X\nASByte: 0x%08X\n",
        record.ErrorCode, record.SegNum, record.SenseKey, DWORD{record.InfoBytes}, record.AddLength,
        DWORD{record.CommandInfo}, record.ASC, record.ASCQ, record.SenseKeySpecific[0],
        record.SenseKeySpecific[1], record.SenseKeySpecific[2], DWORD{record.ASByte});
}
