/*
 * Forwards each step of a scan to a wrapper object the engine owns, after checking the record and
 * filling in what the wrapper needs. Initialize makes the wrapper if none exists and opens the
 * device; until then the device steps fail, while Uninitialize and Cancel report OK. Config works
 * out the image size from the window, Start and Read move the data, and m_bEndFlag carries an end
 * seen by one Read over to the next.
 */
#include "qz4hal/qz4_zrn_hal.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include "qz4hal/twain_wrap_factory.h"

namespace {

constexpr bool fitsLong(std::int64_t value) {
    // Only values from 0 to the 32-bit maximum fit the record's fields.
    return value >= 0 && value <= std::numeric_limits<std::int32_t>::max();
}

std::int64_t pixelBitsOf(_QZSCANMODE dataType) {
    switch (dataType) {
        case QZSCANMODE_GREY:
            return 8;
        case QZSCANMODE_COLOR:
            return 24;
        default:
            // Any type other than grey and colour counts as 1 bit per pixel.
            return 1;
    }
}

}  // namespace

CQZ4ZRNHAL::CQZ4ZRNHAL() : LoggingMixin(u"QZ4ZRNHAL Interface") {}

CQZ4ZRNHAL::~CQZ4ZRNHAL() {
    // Releasing it in the body frees the wrapper before any member or base is destroyed.
    m_pWrap.reset();
}

_QZSTATUS CQZ4ZRNHAL::Initialize(_QZSCANINFO* pinfo) {
    if (!m_pWrap) m_pWrap = QZ4MakeWrap(QZ4WrapKind::Plain);
    if (!m_pWrap) return QZHARDWARE_STATUS_OUT_OF_MEMORY;
    if (!pinfo) return QZHARDWARE_STATUS_FAIL;
    return m_pWrap->Open(pinfo, m_strDataSourcePath.c_str());
}

_QZSTATUS CQZ4ZRNHAL::Uninitialize(_QZSCANINFO* pinfo) {
    return m_pWrap ? m_pWrap->Close(pinfo) : QZHARDWARE_STATUS_OK;
}

_QZSTATUS CQZ4ZRNHAL::GetADFStatus() {
    return m_pWrap ? m_pWrap->GetADFStatus() : QZHARDWARE_STATUS_FAIL;
}

_QZSTATUS CQZ4ZRNHAL::Config(_QZSCANINFO* pinfo) {
    m_bEndFlag = 0;
    if (!pinfo) return QZHARDWARE_STATUS_FAIL;
    pinfo->PagesScanned = 0;
    if (pinfo->DataType == QZSCANMODE_DSDATA)
        return m_pWrap ? m_pWrap->ConfigDSData(pinfo) : QZHARDWARE_STATUS_FAIL;
    // The window's edges come from the application: their differences and the row size are worked out
    // wide, so a hostile window cannot wrap into a small positive image.
    const _QZSCANWINDOW& window = pinfo->Window;
    const std::int64_t lines = std::int64_t{window.yExtent} - window.yPos;
    const std::int64_t width = std::int64_t{window.xExtent} - window.xPos;
    const std::int64_t bits = pixelBitsOf(pinfo->DataType);
    if (!fitsLong(lines) || !fitsLong(width)) return QZHARDWARE_STATUS_FAIL;
    // Rows round up to whole bytes: a window 2550 wide is 319 bytes at 1 bit, 2550 at 8 and 7650
    // at 24.
    const std::int64_t rowBytes = (width * bits + 7) / 8;
    if (!fitsLong(rowBytes)) return QZHARDWARE_STATUS_FAIL;
    pinfo->Lines = static_cast<std::int32_t>(lines);
    pinfo->WidthPixels = static_cast<std::int32_t>(width);
    pinfo->PixelBits = static_cast<std::int32_t>(bits);
    pinfo->WidthBytes = static_cast<std::int32_t>(rowBytes);
    return m_pWrap ? m_pWrap->Config(pinfo) : QZHARDWARE_STATUS_FAIL;
}

_QZSTATUS CQZ4ZRNHAL::Start(_QZSCANINFO* pinfo) {
    m_bEndFlag = 0;
    if (!m_pWrap || !pinfo) return QZHARDWARE_STATUS_FAIL;
    return m_pWrap->Start(pinfo);
}

LONG CQZ4ZRNHAL::Read(_QZSCANINFO* pinfo, BYTE* buffer, LONG size, _QZSTATUS* status) {
    _QZSTATUS ignored = QZHARDWARE_STATUS_OK;
    if (!status) status = &ignored;
    *status = QZHARDWARE_STATUS_OK;
    // The end came with data on the previous call, so this call answers 0 bytes without asking the
    // wrapper and clears the flag.
    if (m_bEndFlag) {
        m_bEndFlag = 0;
        m_lLastStatus = 0;
        return 0;
    }
    if (!m_pWrap || !pinfo) {
        *status = QZHARDWARE_STATUS_FAIL;
        m_lLastStatus = static_cast<LONG>(*status);
        return 0;
    }
    BOOL end = FALSE;
    const LONG n = m_pWrap->Read(pinfo, buffer, size, status, &end);
    if (end && n != 0) m_bEndFlag = 1;
    // Back-side status is not an error to keep, so it leaves m_lLastStatus alone.
    if (*status != QZHARDWARE_STATUS_OK && *status != QZHARDWARE_STATUS_BACKSIDE)
        m_lLastStatus = static_cast<LONG>(*status);
    return n;
}

_QZSTATUS CQZ4ZRNHAL::Finish(_QZSCANINFO* pinfo) {
    m_bEndFlag = 0;
    if (!pinfo) return QZHARDWARE_STATUS_FAIL;
    pinfo->LinesScanned = 0;
    return m_pWrap ? m_pWrap->Finish(pinfo) : QZHARDWARE_STATUS_FAIL;
}

_QZSTATUS CQZ4ZRNHAL::Cancel() {
    return m_pWrap ? m_pWrap->Cancel() : QZHARDWARE_STATUS_OK;
}

LONG CQZ4ZRNHAL::CustomizeEvent(const char* text, _QZSCANINFO* pinfo) {
    if (!text || !pinfo) return 0;
    if (std::strcmp(text, "DUPLEX") == 0) {
        // A duplex value already set is kept; any other text changes nothing.
        if (pinfo->Duplex == 0) pinfo->Duplex = 1;
    } else if (std::strcmp(text, "SIMPLEX") == 0) {
        pinfo->Duplex = 0;
    }
    return 0;
}
