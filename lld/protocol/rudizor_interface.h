#pragma once
#include <array>
#include <mutex>
#include <vector>
#include "lld/protocol/rudizor_button_status.h"
#include "lld/protocol/rudizor_calibration_format.h"
#include "lld/protocol/rudizor_inq.h"
#include "lld/protocol/rudizor_nvm_data.h"
#include "lld/protocol/rudizor_sense_data.h"
#include "lld/protocol/rudizor_window.h"
#include "lld/protocol/scanner_base.h"
#include "lld/transport/transport_lock.h"

// The scanner's command layer: one transaction per command over the USB device (command, data and status
// phases, automatic sense, recovery of the pipes), in the 12-byte vendor family or the classic family, and
// the command methods that build the blocks and convert what the device sends.
//
// Every command method returns true on success; on failure m_nLastError holds the reason
// (ZRNLLD_ERR_CANNOT_CONNECT device gone, ZRNLLD_ERR_TIMEOUT time-out, 1 other I/O failure, or the device
// code of the sense data). All transactions of the process are serialised by one re-entrant transport
// lock; a method may be called on any thread.
class CRudizorInterface : public CScannerBase {
  public:
    CRudizorInterface();

    // The transaction. The CDB is at most 12 bytes.
    bool TransferCommand(const BYTE* pCdb, DWORD dwCdbLength, BYTE* pData, DWORD dwDataLength,
                         int nDirection) override;
    // Binds the USB device and fills m_Inquiry: from the cached record without I/O, else by INQUIRY (asked
    // twice when the first answer does not name the scanner). True when the record names the scanner.
    virtual bool AttachDevice(CDevice* pDevice, const RudizorInq* pCached, DWORD dwUnitTimeout);

    // The driver code for the USB device's last Win32 error.
    int MapWin32Error() const;
    // RELEASE UNIT of the active family; in the 12-byte family a good release with control 1 is followed
    // by one with control 2, whose result is returned.
    bool DoReleaseUnit(BYTE byControl);
    // Up to ten unit-ready tests in a row: 0 once the unit is ready, else the failure code.
    int WaitForUnitReady();
    // m_nLastError, or 1 when a failed command left it 0 (a sense that maps to no code), so that a caller
    // that returns it after a failure never reports success.
    int GetFailureCode() const { return m_nLastError != 0 ? m_nLastError : 1; }

    // The 12-byte vendor family.
    bool TestUnitReadyNew();
    // Mode 0: the current condition (byte 11 = 1); mode 1: the last check condition (byte 11 = 0).
    bool RequestSenseNew(RudizorSenseData* pRecord, int nMode);
    bool InquiryNew(RudizorInq* pRecord);
    bool MediaCheckNew(BYTE* pbyStatus);
    bool ReserveUnitNew(BYTE byControl);
    bool ReleaseUnitNew(BYTE byControl);
    // Clears the descriptor's ADF bits 4 and 5 in the caller's list when both are set.
    bool SetWindowNew(RudizorWindowParameterList* pList);
    bool ResetFWNew();
    bool ObjectPositionNew();
    bool ReadNew(WORD wType, BYTE* pBuffer, DWORD dwSize);
    bool SendNew(WORD wType, BYTE* pBuffer, DWORD dwSize);
    bool ReadCalibrationFormatNew(RudizorCalibrationFormat* pRecord);
    bool ReadNVRAMNew(RudizorNVMData* pRecord);
    bool ReadBackgroundRasterNew(BYTE* pBuffer, DWORD dwSize);
    bool ReadLampStatusNew(BYTE* pbyStatus);
    bool ReadButtonStatusNew(RudizorButtonStatus* pRecord);
    // 7 bytes: byte 4 the duplex transfer mode, bytes 5-6 a 16-bit value in host order.
    bool ReadDuplexTransferMode(BYTE* pBuffer);
    bool ReadLCDStringInfoHeaderNew(BYTE* pHeader);
    bool ReadLCDSpecifyStringDataAllNew(BYTE* pBuffer, WORD wSize);
    // Image data of both families; the flags and values as the read loop takes them.
    bool ReadImageData(BYTE* pBuffer, DWORD dwSize, DWORD* pdwCount, bool* pbEnd, DWORD* pdwValue1,
                       DWORD* pdwValue2, DWORD* pdwValue3, DWORD* pdwDataCount, bool* pbSecond);
    // Red, green and blue in that order, stopping at the first failure.
    bool SendGammaTablesNew(const BYTE* pRed, const BYTE* pGreen, const BYTE* pBlue, DWORD dwTableSize);
    bool SendMatrixNew(const RudizorColorMatrix* pMatrix);
    // The caller's record is not changed.
    bool SendNVRAMNew(const RudizorNVMData* pRecord);
    bool SendFlashRAMNew(const BYTE* pImage, DWORD dwLength);
    bool SendJPEGQuantizationTablesNew(const BYTE* pTables);
    bool SendTruncLenNew(bool bHead, DWORD dwLength);
    bool SendIPNew(const BYTE* pBlock);
    bool SendPaperMoveNew(BYTE byCode);
    bool SendLEDNumNew(BYTE byNumber);
    // The caller fills the frame count (byte 9), its 16-bit value at 7-8 and the frames; refused without
    // I/O (m_nLastError ZRNLLD_ERR_INVALID_PARAMETER) when the count is not 1 to 255 or the upload
    // exceeds dwBufferLength.
    bool SendLCDDisplayData(BYTE* pBuffer, DWORD dwBufferLength);
    bool SendPowerSavingTimeNew(WORD wMinutes);
    bool SendPowerOffTimeNew(WORD wMinutes);

    // The classic family: 6- and 10-byte blocks, each method filling the same host record as its
    // 12-byte counterpart. m_bAltFormat asks 32 sense bytes and sends truncation lengths as 2 bytes.
    bool TestUnitReady();
    bool ResetUnit();
    bool RequestSense(RudizorSenseData* pRecord);
    bool MediaCheck(BYTE* pbyStatus, BYTE byCheckType);
    // Asked twice when the first answer names a scanner: the second time with its full length.
    bool Inquiry(RudizorInq* pRecord);
    bool ReserveUnit(BYTE byControl);
    bool ReleaseUnit(BYTE byControl);
    bool Scan();
    // The list goes out in device order; the caller's list is in host order again afterwards.
    bool SetWindow(RudizorWindowParameterList* pList);
    bool ObjectPosition();
    bool Read(BYTE byType, BYTE* pBuffer, DWORD dwSize);
    bool Send(BYTE byType, WORD wQualifier, BYTE* pBuffer, DWORD dwSize);
    bool ReadCalibrationFormat(RudizorCalibrationFormat* pRecord);
    bool ReadNVRAM(RudizorNVMData* pRecord);
    bool ReadBackgroundRaster(BYTE* pBuffer, DWORD dwSize);
    bool ReadLampStatus(BYTE* pbyStatus);
    bool ReadButtonStatus(RudizorButtonStatus* pRecord);
    // Red, green and blue in that order, stopping at the first failure.
    bool SendGammaTables(const BYTE* pRed, const BYTE* pGreen, const BYTE* pBlue, DWORD dwTableSize);
    // The caller's records are not changed.
    bool SendMatrix(const RudizorColorMatrix* pMatrix);
    bool SendNVRAM(const RudizorNVMData* pRecord);
    bool SendFlashRAM(const BYTE* pImage, DWORD dwLength);
    bool SendJPEGQuantizationTables(const BYTE* pTables);
    bool SendTruncLen(bool bHead, DWORD dwLength);
    bool LampControl(bool bOn);
    bool SendPowerSavingTime(WORD wMinutes);
    bool SendLEDNum(BYTE byNumber);
    bool SendPowerOffTime(WORD wMinutes);

    std::array<BYTE, 12> m_abCommand{};
    RudizorSenseData m_SenseData{};
    RudizorInq m_Inquiry{};
    BYTE m_byLastStatus = 0;
    int m_nLastError = 0;
    bool m_bInSenseRequest = false;
    DWORD m_dwTimeout = 5000;
    bool m_bAltFormat = false;
    bool m_bNewProtocol = false;
    DWORD m_dwLastDataCount = 0;  // bytes the last transaction's data phase moved

  private:
    void LogSenseData(const RudizorSenseData& record);
    bool SendGammaChannel(WORD wChannel, const BYTE* pTable, DWORD dwTableSize);
    bool SendData(WORD wType, std::vector<BYTE> data);
    bool SendClassic(BYTE byType, WORD wQualifier, std::span<const BYTE> data);
};

// One transaction at a time in the whole process, across every command layer object. Re-entrant: the
// automatic sense request runs inside the transaction that needs it. Whoever closes or reopens a device
// file that transactions use holds it meanwhile, so the close falls between two transactions. Calls
// posted to the holder's thread wait until it is released.
TransportLock& RudizorTransportLock();
