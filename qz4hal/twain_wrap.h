#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include "platform/base/types.h"
#include "qz4hal/qz4hal_types.h"
#include "qz4hal/twain/twain_defs.h"
#include "support/logging_mixin.h"

class CTWAINSession;

// `Value` values that select the custom-data path of ConfigDSData; the second also brings
// CAP_DUPLEXENABLED in line with `Duplex`. No record address takes them: they lie in the last page of a
// 32-bit address space, which is never user memory, and the module never writes them into `Value`.
inline constexpr std::uint32_t kQZDSDataGuardFirst = 0xFFFFFFFE;
inline constexpr std::uint32_t kQZDSDataGuardSecond = 0xFFFFFFFD;

// The application memory a `Value` names (option text, application record), or null. Only values inside
// [0x10000, 0xFFFFE000) are addresses: a 32-bit process has nothing mapped below 64 KB or in its last
// 8 KB, and Finish itself leaves 1 in `Value`.
void* QZ4RecordAddress(std::int32_t value);

// The bytes of an image row of `width` pixels, rounded up to a multiple of 4.
std::int32_t QZ4PaddedRowBytes(std::int64_t width, std::int64_t bitsPerPixel);

// The scan-and-send module's TWAIN application: one per hardware-interface object, holding at most one
// session with the data source at the path given to Open. It opens and closes the session, answers the
// feeder question, configures the source, enables it and waits for an image, moves image data into the
// caller's buffer, ends transfers and maps every TWAIN result to a _QZSTATUS. The application's thread
// only: the wait pumps that thread's queue.
class CTWAINwrap : public LoggingMixin {
  public:
    CTWAINwrap();
    CTWAINwrap(const CTWAINwrap&) = delete;
    CTWAINwrap& operator=(const CTWAINwrap&) = delete;
    // Closes the session (Close with an empty record).
    ~CTWAINwrap() override;

    // Opens a session with the data source at `dataSourcePath`; an open session is closed first.
    virtual _QZSTATUS Open(_QZSCANINFO* pinfo, const char16_t* dataSourcePath);
    // Ends any transfer and closes the session; always 0, the record is not read.
    virtual _QZSTATUS Close(_QZSCANINFO* pinfo);
    virtual _QZSTATUS GetADFStatus();
    virtual _QZSTATUS Config(_QZSCANINFO* pinfo);
    virtual _QZSTATUS ConfigDSData(_QZSCANINFO* pinfo);
    virtual _QZSTATUS Start(_QZSCANINFO* pinfo);
    // Bytes written into `buffer` (whole rows); *status the mapped result, *end 1 at the end of the image.
    virtual LONG Read(_QZSCANINFO* pinfo, BYTE* buffer, LONG size, _QZSTATUS* status, BOOL* end);
    virtual _QZSTATUS Finish(_QZSCANINFO* pinfo);
    // Abandons the job; always 0.
    virtual _QZSTATUS Cancel();
    // Fills `size` entries of a tone table (16-bit entries from 65536 on, else 8-bit); false below 256.
    virtual bool BuildToneTable(int channel, const _QZSCANINFO* pinfo, void* table, std::size_t size);
    // (condition code << 16) | return code to a _QZSTATUS.
    virtual _QZSTATUS MapTwainResult(TW_UINT32 result);

    TW_INT32 SessionId() const { return m_nSessionId; }
    // The open session, or null (tests read its state).
    CTWAINSession* Session() const { return m_pSession.get(); }
    bool IsEnabled() const { return m_bEnabled != 0; }
    bool IsJobDone() const { return m_bJobDone != 0; }
    bool IsPending() const { return m_bPending != 0; }

  private:
    _QZSTATUS FailOpen(_QZSTATUS status);
    // Closes the source and the source manager (state 2) and answers FAIL.
    _QZSTATUS CloseSourceAndFail();
    _QZSTATUS WaitForSource(void* event);
    void ReadImageValues();
    void ReadExtendedInfo(_QZSCANINFO* pinfo, bool lastTransfer);
    void FillRecord(const _QZSCANINFO* pinfo, std::uint8_t* record, const void* infos);
    void CollectBarcodes(const _QZSCANINFO* pinfo, std::uint8_t* record, TW_UINT32 count);

    // Read-backs of ConfigDSData; the duplex one also after each Start.
    _QZSTATUS ReadBackPaperSource(_QZSCANINFO* pinfo);
    _QZSTATUS ReadBackDuplex(_QZSCANINFO* pinfo);
    _QZSTATUS ReadBackDoubleFeed(_QZSCANINFO* pinfo);
    _QZSTATUS ReadBackCompression(_QZSCANINFO* pinfo);
    _QZSTATUS ReadBackLayout(_QZSCANINFO* pinfo);
    _QZSTATUS ReadBackSourceFlag(_QZSCANINFO* pinfo);

    std::unique_ptr<CTWAINSession> m_pSession;
    TW_INT32 m_nSessionId = 0;
    TW_UINT32 m_ulBytesTransferred = 0;
    TW_UINT32 m_ulBytesExpected = 0;
    BYTE m_bEnabled = 0;
    BYTE m_bJobDone = 0;
    BYTE m_bPending = 0;
    _QZSTATUS m_LastReadResult = QZHARDWARE_STATUS_OK;
    // The per-image values last read (private capability 0x8065, ICAP_SUPPORTEDSIZES, ICAP_ORIENTATION).
    std::int32_t m_nPerImage = 0;
    std::int32_t m_nSupportedSizes = 0;
    bool m_bOrientation = false;
};
