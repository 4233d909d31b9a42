/*
 * Wraps one TWAIN session for the scan module and turns every TWAIN result into a _QZSTATUS. Open
 * reserves a registry id, builds a CTWAINSession, opens the data source and only then adds the
 * session to the registry. Start enables the source, pumps this thread's message queue until a
 * transfer is ready, and fills the scan record from the image info. Read then pulls
 * memory-transfer blocks of whole rows, and Finish either keeps the source enabled for a pending
 * page or disables it. The flags m_bEnabled, m_bPending and m_bJobDone carry state from one call
 * to the next and let GetADFStatus answer without asking the source.
 */
#include "qz4hal/twain_wrap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include "platform/kernel/message_queue.h"
#include "platform/kernel/wait.h"
#include "platform/memory/low_memory.h"
#include "qz4hal/sleep_seam.h"
#include "qz4hal/twain/twain_containers.h"
#include "qz4hal/twain/twain_session.h"
#include "qz4hal/twain/twain_session_registry.h"

namespace {

// A combined result holds the condition code in its high 16 bits and the return code in its low
// 16, so (TWCC_PAPERJAM << 16) | TWRC_FAILURE splits back into those two parts.
constexpr TW_UINT16 returnCode(TW_UINT32 result) {
    return static_cast<TW_UINT16>(result & 0xFFFF);
}
constexpr TW_UINT16 conditionCode(TW_UINT32 result) {
    return static_cast<TW_UINT16>(result >> 16);
}

constexpr DWORD kIdleSleep = 10;
constexpr DWORD kIdleLimit = 30000;

// Each session gets its own application identity: Id is the session id, and ProductName is the
// family text followed by the decimal id, so id 3 ends in "3".
void fillIdentity(TW_IDENTITY& identity, TW_INT32 id) {
    identity = {};
    identity.Id = static_cast<TW_UINT32>(id);
    identity.Version.MajorNum = 5;
    identity.Version.MinorNum = 1;
    identity.Version.Language = TWLG_USA;
    identity.Version.Country = TWCY_USA;
    // snprintf with "%s" cuts the text to the field size and always ends it with a terminator.
    std::snprintf(identity.Version.Info, sizeof identity.Version.Info, "%s", "5.1 QZ4onTWAIN");
    identity.ProtocolMajor = 2;
    identity.ProtocolMinor = 2;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
    std::snprintf(identity.Manufacturer, sizeof identity.Manufacturer, "%s", "Brantomel");
    std::snprintf(identity.ProductFamily, sizeof identity.ProductFamily, "%s", "QZ4onTWAIN");
    std::snprintf(identity.ProductName, sizeof identity.ProductName, "%s%d", "QZ4onTWAIN", id);
}

// Frac counts 65536ths, so 0x8000 is one half and the value rounds to nearest: 299 + 0x8000 gives
// 300, and 299 + 0x7FFF gives 299.
std::int32_t roundedResolution(const TW_FIX32& fix) {
    return fix.Whole + (fix.Frac >= 0x8000 ? 1 : 0);
}

}  // namespace

// Rounds the bits up to whole bytes, then the bytes up to a multiple of 4. For example, 1700 px at
// 1 bpp gives 213 bytes, padded to 216; 101 px at 24 bpp gives 303 bytes, padded to 304.
std::int32_t QZ4PaddedRowBytes(std::int64_t width, std::int64_t bitsPerPixel) {
    const std::int64_t bytes = (width * bitsPerPixel + 7) / 8;
    return static_cast<std::int32_t>((bytes + 3) / 4 * 4);
}

void* QZ4RecordAddress(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    // Small numbers such as the 1 that Finish leaves in Value, and the guard values 0xFFFFFFFE and
    // 0xFFFFFFFD, fall outside this range and give null.
    if (bits < 0x10000u || bits >= 0xFFFFE000u) return nullptr;
    return plat::addressFromValue32(value);
}

CTWAINwrap::CTWAINwrap() : LoggingMixin(u"CTWAINwrap Interface") {}

CTWAINwrap::~CTWAINwrap() {
    _QZSCANINFO empty{};
    // The qualified call runs this class's Close with an all-zero record; Close never reads the
    // record.
    CTWAINwrap::Close(&empty);
}

// TWRC_SUCCESS, CHECKSTATUS and XFERDONE count as OK, and a cancel counts as a user cancel. Only
// TWRC_FAILURE goes on to the condition code; any other return code is FAIL.
_QZSTATUS CTWAINwrap::MapTwainResult(TW_UINT32 result) {
    switch (returnCode(result)) {
        case TWRC_SUCCESS:
        case TWRC_CHECKSTATUS:
        case TWRC_XFERDONE:
            return QZHARDWARE_STATUS_OK;
        case TWRC_CANCEL:
            return QZHARDWARE_STATUS_USERCANCEL;
        case TWRC_FAILURE:
            break;
        default:
            return QZHARDWARE_STATUS_FAIL;
    }
    // A failure whose condition code is not listed, including the zero code, becomes plain FAIL.
    switch (conditionCode(result)) {
        case TWCC_LOWMEMORY:
        case TWCC_NODS:
            return QZHARDWARE_STATUS_OUT_OF_MEMORY;
        case TWCC_MAXCONNECTIONS:
            return QZHARDWARE_STATUS_DRIVERBUSY;
        case TWCC_PAPERJAM:
            return QZHARDWARE_STATUS_PAPERJAM;
        case TWCC_PAPERDOUBLEFEED:
            return QZHARDWARE_STATUS_DOUBLE_FEED;
        case TWCC_CHECKDEVICEONLINE:
            return QZHARDWARE_STATUS_NOTFOUND;
        case TWCC_INTERLOCK:
            return QZHARDWARE_STATUS_LIDOPEN;
        case TWCC_NOMEDIA:
            return QZHARDWARE_STATUS_ADF_EMPTY;
        case TWCC_KDX_DOCSKEW:
            return QZHARDWARE_STATUS_DOCSKEW;
        case TWCC_KDX_SHIPLOCK:
            return QZHARDWARE_STATUS_SHIPLOCK;
        case TWCC_KDX_BLANKPAGE:
            return QZHARDWARE_STATUS_BLANK_PAGE;
        default:
            return QZHARDWARE_STATUS_FAIL;
    }
}

// Drops the session, gives the reserved id back to the registry and clears it, then returns
// `status` unchanged so callers can write return FailOpen(x).
_QZSTATUS CTWAINwrap::FailOpen(_QZSTATUS status) {
    m_pSession.reset();
    CTWAINSessionRegistry::Remove(m_nSessionId);
    m_nSessionId = 0;
    return status;
}

// The close results are ignored. Callers that go on to FailOpen use this so the source and manager
// are closed before the session object is destroyed.
_QZSTATUS CTWAINwrap::CloseSourceAndFail() {
    m_pSession->CloseSource();
    m_pSession->CloseSourceManager();
    return QZHARDWARE_STATUS_FAIL;
}

_QZSTATUS CTWAINwrap::Open(_QZSCANINFO* pinfo, const char16_t* dataSourcePath) {
    // An object holds at most one session, so opening again first tears down the current one.
    if (m_nSessionId) Close(pinfo);
    // Held in the registry from here, so an open on another thread takes another id.
    m_nSessionId = CTWAINSessionRegistry::Reserve();
    // A zero id means "no session" everywhere else (Close, Finish), so a failed reservation cannot
    // go on.
    if (!m_nSessionId) return QZHARDWARE_STATUS_OUT_OF_MEMORY;
    m_pSession.reset(new (std::nothrow) CTWAINSession);
    if (!m_pSession) return FailOpen(QZHARDWARE_STATUS_OUT_OF_MEMORY);
    CTWAINSession& session = *m_pSession;
    // A new session must come with an event and be in state 2. Otherwise it is refused before any
    // identity or state is written into it.
    if (!session.m_hEvent || session.m_nState != 2) return FailOpen(QZHARDWARE_STATUS_FAIL);

    session.m_nId = m_nSessionId;
    fillIdentity(session.m_AppIdentity, m_nSessionId);
    session.m_hModule = nullptr;
    session.m_pDSEntry = nullptr;
    session.m_SrcIdentity.Id = 0;
    // The state is set to 3 directly, before OpenSource runs. On failure it is put back to 2.
    session.m_nState = 3;

    // A null path is passed on as an empty string.
    TW_UINT32 r = session.OpenSource(dataSourcePath ? dataSourcePath : u"");
    if (r != 0) {
        session.m_nState = 2;
        // The condition code is used only on a failure return. For example, TWCC_MAXCONNECTIONS
        // maps to DRIVERBUSY and TWCC_CHECKDEVICEONLINE to NOTFOUND; everything else maps to FAIL.
        const TW_UINT16 cc = returnCode(r) == TWRC_FAILURE ? conditionCode(r) : 0;
        return FailOpen(cc == TWCC_MAXCONNECTIONS      ? QZHARDWARE_STATUS_DRIVERBUSY
                        : cc == TWCC_CHECKDEVICEONLINE ? QZHARDWARE_STATUS_NOTFOUND
                                                       : QZHARDWARE_STATUS_FAIL);
    }

    // The feeder and automatic medium sensing start off. Only the feeder result is checked, and
    // only the bummer result aborts the open.
    r = session.SetCap(CAP_FEEDERENABLED, TWTY_BOOL, TWON_ONEVALUE, false, CTWAINNumber(1));
    session.SetCap(CAP_AUTOMATICSENSEMEDIUM, TWTY_BOOL, TWON_ONEVALUE, false, CTWAINNumber(1));
    if (r == kTwainResultBummer) return FailOpen(CloseSourceAndFail());

    // The demoire message aborts the open only on the bummer result, a cancel, or a
    // max-connections failure. Any other failure is ignored.
    if (pinfo && pinfo->Demoire != 0) {
        r = session.SendUIMessage(MSG_KDX_DEMOIRE, 0);
        _QZSTATUS status = QZHARDWARE_STATUS_OK;
        if (r == kTwainResultBummer)
            status = QZHARDWARE_STATUS_FAIL;
        else if (returnCode(r) == TWRC_CANCEL ||
                 (returnCode(r) == TWRC_FAILURE && conditionCode(r) == TWCC_MAXCONNECTIONS))
            status = MapTwainResult(r);
        if (status != QZHARDWARE_STATUS_OK) {
            // The FAIL that CloseSourceAndFail returns is dropped, so the caller sees the mapped
            // cancel or busy status instead.
            CloseSourceAndFail();
            return FailOpen(status);
        }
    }

    // The open-flag setting's result is ignored.
    session.SetCap(CAP_KDX_OPENFLAG, TWTY_BOOL, TWON_ONEVALUE, false, CTWAINNumber(1));
    // The session is registered last, so only a fully opened session can be found by id. A failed
    // add closes the source again.
    if (!CTWAINSessionRegistry::Add(&session)) return FailOpen(CloseSourceAndFail());
    return QZHARDWARE_STATUS_OK;
}

_QZSTATUS CTWAINwrap::Close(_QZSCANINFO* /*pinfo*/) {
    // The flags are cleared first, so after Close GetADFStatus asks the source again, finds no
    // session and answers FAIL.
    m_bEnabled = m_bJobDone = m_bPending = 0;
    // The teardown runs only when the registry still maps this id to this session object. It steps
    // down from transfer to closed manager, and every result is ignored.
    if (m_nSessionId && m_pSession && CTWAINSessionRegistry::Find(m_nSessionId) == m_pSession.get()) {
        CTWAINSession& session = *m_pSession;
        session.EndTransfer(nullptr, nullptr);
        session.ResetTransfers();
        session.DisableSource();
        session.CloseSource();
        session.CloseSourceManager();
    }
    // Out of the registry before it is destroyed: a late notification then finds no session.
    if (m_nSessionId) CTWAINSessionRegistry::Remove(m_nSessionId);
    m_pSession.reset();
    m_nSessionId = 0;
    return QZHARDWARE_STATUS_OK;
}

// While enabled, the answer comes from the pending flag that Finish set, and after a finished job
// it is ADF_EMPTY. Otherwise the source is asked.
_QZSTATUS CTWAINwrap::GetADFStatus() {
    if (m_bEnabled) return m_bPending ? QZHARDWARE_STATUS_ADF_PAGE : QZHARDWARE_STATUS_ADF_EMPTY;
    if (m_bJobDone) return QZHARDWARE_STATUS_ADF_EMPTY;
    if (!m_pSession) return QZHARDWARE_STATUS_FAIL;
    CTWAINNumber value;
    TW_UINT16 type = 0;
    TW_UINT32 r = m_pSession->GetCapCurrent(CAP_FEEDERENABLED, &value, &type);
    if (r == kTwainResultBummer) return QZHARDWARE_STATUS_FAIL;
    // A feeder that cannot be read, is not boolean, or is off counts as a page being present. Only
    // a readable, true CAP_FEEDERENABLED goes on to the loaded check.
    if (r != 0 || type != TWTY_BOOL || value.Value() == 0) return QZHARDWARE_STATUS_ADF_PAGE;
    r = m_pSession->GetCapCurrent(CAP_FEEDERLOADED, &value, &type);
    if (r == kTwainResultBummer) return QZHARDWARE_STATUS_FAIL;
    // Only a readable boolean FALSE for CAP_FEEDERLOADED reports the feeder as empty. Any other
    // non-bummer answer counts as a page.
    if (r == 0 && type == TWTY_BOOL && value.Value() == 0) return QZHARDWARE_STATUS_ADF_EMPTY;
    return QZHARDWARE_STATUS_ADF_PAGE;
}

// Each value falls back to 0 or false when its get fails; the returned type is not checked. This
// runs before enabling in Start and again after each finished image in Read.
void CTWAINwrap::ReadImageValues() {
    CTWAINSession& session = *m_pSession;
    CTWAINNumber value;
    TW_UINT16 type = 0;
    m_nPerImage = session.GetCapCurrent(CAP_KDX_PERIMAGE, &value, &type) == 0 ? value.ToInt32() : 0;
    m_nSupportedSizes = session.GetCapCurrent(ICAP_SUPPORTEDSIZES, &value, &type) == 0 ? value.ToInt32() : 0;
    m_bOrientation = session.GetCapCurrent(ICAP_ORIENTATION, &value, &type) == 0 && value.Value() != 0;
}

// Pumps this thread's queue until the source says a transfer is ready, closes, fails, or the event
// fires.
_QZSTATUS CTWAINwrap::WaitForSource(void* event) {
    CTWAINSession& session = *m_pSession;
    DWORD idle = 0;
    while (true) {
        plat::MSG msg{};
        if (!plat::PeekMessageW(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
            QZ4Sleep(kIdleSleep);
            idle += kIdleSleep;
            // idle grows only on empty polls and is never reset, so about 3000 empty 10 ms polls
            // in total (30010 > 30000) end the wait as a user cancel.
            if (idle > kIdleLimit) return QZHARDWARE_STATUS_USERCANCEL;
        } else if (msg.message == plat::WM_QUIT) {
            // The application's loop is to see its quit request too.
            plat::PostQuitMessage(static_cast<int>(msg.wParam));
            return QZHARDWARE_STATUS_OK;
        } else {
            TW_UINT16 message = MSG_NULL;
            bool claimed = false;
            // The source sees each message first. A non-zero result ends the wait with its mapped
            // status, and claimed messages are not dispatched.
            const TW_UINT32 r = session.ProcessEvent(&msg, &message, &claimed);
            if (r != 0) return MapTwainResult(r);
            if (!claimed) {
                plat::TranslateMessage(&msg);
                plat::DispatchMessageW(&msg);
            } else if (message == MSG_XFERREADY) {
                return QZHARDWARE_STATUS_OK;
            } else if (message == MSG_CLOSEDSREQ) {
                return QZHARDWARE_STATUS_USERCANCEL;
            }
        }
        // After each message or idle sleep, the event is polled without waiting. A timeout keeps
        // looping, a signal with MSG_XFERREADY as the last message is success, and any other
        // outcome counts as a cancel.
        const DWORD signalled = plat::WaitForSingleObject(event, 0);
        if (signalled == plat::WAIT_TIMEOUT) continue;
        if (signalled == plat::WAIT_OBJECT_0 && session.m_usLastMessage == MSG_XFERREADY)
            return QZHARDWARE_STATUS_OK;
        return QZHARDWARE_STATUS_USERCANCEL;
    }
}

_QZSTATUS CTWAINwrap::Start(_QZSCANINFO* pinfo) {
    if (!m_pSession || !pinfo) return QZHARDWARE_STATUS_FAIL;
    CTWAINSession& session = *m_pSession;
    // Only the first Start of a job enables the source. After Finish leaves a page pending,
    // m_bEnabled is still set and Start goes straight to the image info.
    if (!m_bEnabled) {
        // Scan direction and raw format reach the source before it is enabled. Only the bummer
        // result aborts, and it also closes the source.
        if (session.SendUIMessage(MSG_KDX_SCANDIRECTION, static_cast<TW_UINT32>(pinfo->ScanDirection)) ==
            kTwainResultBummer)
            return CloseSourceAndFail();
        if (pinfo->RawDataFormat != 0 &&
            session.SendUIMessage(MSG_KDX_RAWDATAFORMAT, static_cast<TW_UINT32>(pinfo->RawDataFormat)) ==
                kTwainResultBummer)
            return CloseSourceAndFail();
        ReadImageValues();
        m_bEnabled = 1;
        plat::HANDLE event = nullptr;
        const TW_UINT32 enabled = session.EnableSource(&event);
        // A non-zero mapped status is a failure and is returned as is.
        if (const _QZSTATUS status = MapTwainResult(enabled)) return status;
        // Only a plain TWRC_SUCCESS waits for the source. Other results that map to OK skip the
        // wait.
        if (enabled == TWRC_SUCCESS)
            if (const _QZSTATUS status = WaitForSource(event)) return status;
        TW_SETUPMEMXFER setup{};
        session.GetSetupMemXfer(&setup);
        m_bEnabled = 1;
    }

    TW_IMAGEINFO info{};
    // The record's image fields change only on OK. The counters below are reset either way.
    const _QZSTATUS status = MapTwainResult(session.GetImageInfo(&info));
    if (status == QZHARDWARE_STATUS_OK) {
        pinfo->WidthPixels = info.ImageWidth;
        pinfo->PixelBits = info.BitsPerPixel;
        pinfo->WidthBytes = QZ4PaddedRowBytes(info.ImageWidth, info.BitsPerPixel);
        pinfo->Lines = info.ImageLength;
        pinfo->Xresolution = roundedResolution(info.XResolution);
        pinfo->Yresolution = roundedResolution(info.YResolution);
        if (info.PixelType == TWPT_BW)
            pinfo->DataType = QZSCANMODE_BITONAL;
        else if (info.PixelType == TWPT_GRAY)
            pinfo->DataType = info.BitsPerPixel > 8 ? QZSCANMODE_GREY16 : QZSCANMODE_GREY;
        else if (info.PixelType == TWPT_RGB)
            pinfo->DataType = info.BitsPerPixel > 24 ? QZSCANMODE_COLOR48 : QZSCANMODE_COLOR;
        // JPEG keeps the record's other compression bits and sets bit 0. Anything else clears the
        // whole field, and Read tests bit 0.
        pinfo->Compression = info.Compression == TWCP_JPEG ? pinfo->Compression | 1 : 0;
    }
    pinfo->LinesScanned = 0;
    // In duplex, each page after the first flips ActiveSide (0 becomes 1; 1 or any other value
    // becomes 0).
    if (pinfo->Duplex != 0 && pinfo->PagesScanned != 0) pinfo->ActiveSide = pinfo->ActiveSide == 0 ? 1 : 0;
    ReadExtendedInfo(pinfo, false);
    ReadBackDuplex(pinfo);
    m_ulBytesTransferred = 0;
    // Read stops at this byte count. For example, 3300 lines of 216 bytes gives 712800.
    m_ulBytesExpected = static_cast<TW_UINT32>(pinfo->Lines) * static_cast<TW_UINT32>(pinfo->WidthBytes);
    // Read divides by the row width, so a zero or negative width fails here even on an OK result.
    if (status == QZHARDWARE_STATUS_OK && pinfo->WidthBytes <= 0) return QZHARDWARE_STATUS_FAIL;
    return status;
}

LONG CTWAINwrap::Read(_QZSCANINFO* pinfo, BYTE* buffer, LONG size, _QZSTATUS* status, BOOL* end) {
    if (end) *end = 0;
    if (!m_pSession || !pinfo || pinfo->WidthBytes <= 0) {
        if (status) *status = QZHARDWARE_STATUS_FAIL;
        return 0;
    }
    // Once the expected bytes are in, Read reports the end and returns 0 without touching *status.
    if (m_ulBytesTransferred >= m_ulBytesExpected) {
        if (end) *end = 1;
        return 0;
    }
    const auto rowBytes = static_cast<TW_UINT32>(pinfo->WidthBytes);
    // The request is cut down to whole rows. For example, 1000 bytes with 216-byte rows asks for
    // 864, and less than one row asks for 0.
    const TW_UINT32 length = size > 0 ? static_cast<TW_UINT32>(size) / rowBytes * rowBytes : 0;
    TW_IMAGEMEMXFER xfer{};
    xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, length, buffer};
    const TW_UINT32 result = m_pSession->TransferMemory(&xfer);
    const _QZSTATUS mapped = MapTwainResult(result);
    // A source claiming more than it was offered wrote at most what it was offered.
    const TW_UINT32 reported = xfer.BytesWritten;  // a copy: the record is packed
    const TW_UINT32 written = std::min(reported, length);
    m_ulBytesTransferred += written;
    // For uncompressed 24-bit data, the first and third byte of every three-byte group are
    // swapped, in complete rows only. With 304-byte rows, 101 groups cover 303 bytes and the
    // padding byte stays as it is.
    if (mapped == QZHARDWARE_STATUS_OK && (pinfo->Compression & 1) == 0 && pinfo->PixelBits == 24) {
        const TW_UINT32 groups = rowBytes / 3;
        for (TW_UINT32 row = 0; row + rowBytes <= written; row += rowBytes)
            for (TW_UINT32 g = 0; g < groups; ++g)
                std::swap(buffer[row + g * 3], buffer[row + g * 3 + 2]);
    }
    // LinesScanned counts whole rows over the whole image so far, not just this block.
    pinfo->LinesScanned = static_cast<std::int32_t>(m_ulBytesTransferred / rowBytes);
    // When the source reports the image done, the byte count is forced to the expected total, so
    // the next Read reports the end even if fewer bytes arrived.
    if (result == TWRC_XFERDONE) {
        ReadImageValues();
        m_ulBytesTransferred = m_ulBytesExpected;
        if (end) *end = 1;
        ReadExtendedInfo(pinfo, true);
    }
    // Finish marks the job done only when this last result was OK.
    m_LastReadResult = mapped;
    if (status) *status = mapped;
    // A failed block returns 0 bytes, although its written bytes were still added to the running
    // total.
    return mapped == QZHARDWARE_STATUS_OK ? static_cast<LONG>(written) : 0;
}

_QZSTATUS CTWAINwrap::Finish(_QZSCANINFO* pinfo) {
    if (!pinfo) return QZHARDWARE_STATUS_FAIL;
    // Value is reset to 0 and set to 1 only when the job completes. QZ4RecordAddress never takes 1
    // for an address.
    pinfo->Value = 0;
    if (!m_nSessionId || !m_pSession) return QZHARDWARE_STATUS_OK;
    CTWAINSession& session = *m_pSession;
    // Scan-direction values above 100 are sent to the source again before the transfer ends.
    if (pinfo->ScanDirection > 100 &&
        session.SendUIMessage(MSG_KDX_SCANDIRECTION, static_cast<TW_UINT32>(pinfo->ScanDirection)) ==
            kTwainResultBummer)
        return CloseSourceAndFail();
    bool pending = false;
    TW_UINT32 eoj = 0;
    // EndTransfer reports whether another page is pending and the end-of-job value, which is
    // stored in Endorser.
    const _QZSTATUS status = MapTwainResult(session.EndTransfer(&pending, &eoj));
    pinfo->Endorser = static_cast<std::int32_t>(eoj);
    m_bPending = pending ? 1 : 0;
    // With a page pending, the source stays enabled and m_bEnabled stays set, so the next Start
    // only reads the new image info.
    if (pending && status == QZHARDWARE_STATUS_OK) return QZHARDWARE_STATUS_OK;
    m_bEnabled = 0;
    // The job counts as done only if both the end of the transfer and the last Read succeeded.
    if (status == QZHARDWARE_STATUS_OK && m_LastReadResult == QZHARDWARE_STATUS_OK) {
        m_bJobDone = 1;
        pinfo->Value = 1;
    }
    // Every outcome without a pending page disables the source, failures included.
    session.DisableSource();
    return status;
}

// Once m_bJobDone is set, GetADFStatus reports ADF_EMPTY until Close clears the flags.
_QZSTATUS CTWAINwrap::Cancel() {
    if (m_pSession) {
        m_pSession->EndTransfer(nullptr, nullptr);
        m_pSession->ResetTransfers();
        m_pSession->DisableSource();
    }
    m_bEnabled = 0;
    m_bJobDone = 1;
    m_bPending = 0;
    return QZHARDWARE_STATUS_OK;
}
