// The two ways the application drives a scan: ScanCommand for the control commands, Scan for the four
// steps of the data path. Both reach the engine, which hands everything that touches the device to its
// wrapper.
#include <algorithm>
#include <cstring>
#include <string>
#include "platform/base/format.h"
#include "qz4hal/module/kdx_scanner.h"
#include "qz4hal/twain_wrap.h"

namespace {

using plat::HRESULT;

// The 14 bytes of the application's buffer for the network name, its zero included.
constexpr std::size_t kNetworkNameBuffer = 14;

// Errors are the statuses with either of the two top bits set.
constexpr bool IsError(std::uint32_t status) {
    // For example 0x80000000 and 0x40000000 count as errors, while a status of 0 does not.
    return (status & 0xC0000000u) != 0;
}

// The bytes of `text` that fit `room`, cut before a UTF-8 sequence that would not fit whole.
std::size_t WholeSequences(const std::string& text, std::size_t room) {
    // Cuts at `room`, then steps back over continuation bytes (10xxxxxx) to the lead byte, so the
    // cut falls before a sequence that would straddle the limit. With room 13 and a two-byte
    // character at bytes 12 and 13, byte 13 is a continuation byte, the cut moves to 12 and 12
    // bytes are kept.
    if (text.size() <= room) return text.size();
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

}  // namespace

// Answers S_OK whenever Status is valid; the command's outcome is only in *Status, which is also
// kept in m_lLastStatus for GetLastError.
HRESULT CKDX_Scanner::ScanCommand(_QZSCANCOMMAND cmd, _QZSCANINFO* pinfo, _QZSTATUS* Status) {
    if (!Status) return plat::E_POINTER;
    *Status = QZHARDWARE_STATUS_OK;
    Dispatch(cmd, pinfo, Status);
    m_lLastStatus = static_cast<LONG>(*Status);
    return plat::S_OK;
}

void CKDX_Scanner::Dispatch(_QZSCANCOMMAND cmd, _QZSCANINFO* pinfo, _QZSTATUS* Status) {
    // The commands that read or answer through the record fail without one.
    const auto answer = [&](LONG value) {
        if (pinfo)
            pinfo->Value = value;
        else
            *Status = QZHARDWARE_STATUS_FAIL;
    };
    switch (cmd) {
        case QZSCAN_INITIALIZE:
            *Status = pinfo ? Initialize(pinfo) : QZHARDWARE_STATUS_FAIL;
            return;
        case QZSCAN_UNINITIALIZE:
            *Status = Uninitialize(pinfo);
            return;
        case QZSCAN_GETADFSTATUS:
        case QZSCAN_GETADFSTATUSEX:
            *Status = GetADFStatus();
            return;
        case QZSCAN_CANCELSCAN:
            // Cancel's own status is dropped, so a cancel always reports OK.
            Cancel();
            return;
        case QZSCAN_CUSTOMIZE_EVENT: {
            // Value holds a handle that QZ4RecordAddress turns into the address of the event text;
            // a missing record or a null address fails the command.
            const auto* text = pinfo ? static_cast<const char*>(QZ4RecordAddress(pinfo->Value)) : nullptr;
            if (!text) {
                *Status = QZHARDWARE_STATUS_FAIL;
                return;
            }
            CustomizeEvent(text, pinfo);
            return;
        }
        case QZSCAN_GETBORDERFILLSUPPORT:
        case QZSCAN_ISBORDERFILLENABLED:
        case QZSCAN_CONTROLBORDERFILL:
            answer(0);
            return;
        case QZSCAN_GETMINHEIGHT:
            answer(m_lMinHeight);
            return;
        case QZSCAN_GETMINWIDTH:
            answer(m_lMinWidth);
            return;
        case QZSCAN_GET_MIN_ADF_LONG_DOC_LIMIT:
            answer(m_lLongDocLimit);
            return;
        case QZSCAN_GET_SCANNER_TYPE:
            answer(m_bAlternateId ? 2 : 1);
            return;
        case QZSCAN_PUT_LIST_IN_FRIENDLY_NAME:
            PutListInFriendlyName();
            return;
        case QZSCAN_SET_FRIENDLY_NUMBER:
            *Status = SetFriendlyNumber(pinfo);
            return;
        case QZSCAN_GET_NETWORKNAME:
            *Status = CopyNetworkName(pinfo);
            return;
        // Unknown commands leave *Status at OK.
        default:
            return;
    }
}

_QZSTATUS CKDX_Scanner::SetFriendlyNumber(const _QZSCANINFO* pinfo) {
    // Without a record nothing changes and the command still succeeds.
    if (!pinfo) return QZHARDWARE_STATUS_OK;
    m_lFriendlyNumber = pinfo->Value;
    try {
        // A number of 0 restores the plain model name; 2 gives the model name followed by " #2".
        const std::u16string name =
            pinfo->Value == 0 ? m_strModelFriendlyName
                              : plat::FormatW(u"%s #%i", m_strModelFriendlyName.c_str(), pinfo->Value);
        m_bstrFriendlyName = plat::Bstr(name);
    } catch (const std::bad_alloc&) {
        return QZHARDWARE_STATUS_OUT_OF_MEMORY;
    }
    // The new name is stored before FindDevice runs, which is handed no status to fill.
    FindDevice(nullptr);
    return QZHARDWARE_STATUS_OK;
}

_QZSTATUS CKDX_Scanner::CopyNetworkName(const _QZSCANINFO* pinfo) {
    // At most 13 bytes of the name and a closing zero are written, the 14 bytes the buffer holds.
    auto* buffer = pinfo ? static_cast<char*>(QZ4RecordAddress(pinfo->Value)) : nullptr;
    if (!buffer) return QZHARDWARE_STATUS_FAIL;
    try {
        const std::string name = GetNetworkName();
        const std::size_t length = WholeSequences(name, kNetworkNameBuffer - 1);
        std::memcpy(buffer, name.data(), length);
        buffer[length] = '\0';
    } catch (const std::bad_alloc&) {
        return QZHARDWARE_STATUS_OUT_OF_MEMORY;
    }
    return QZHARDWARE_STATUS_OK;
}

HRESULT CKDX_Scanner::Scan(_QZSCANCOMMAND cmd, _QZSCANINFO* pinfo, plat::LONG size, plat::BYTE* pBuf,
                           plat::LONG* written) {
    if (!pinfo || !written) return plat::E_POINTER;
    // A negative size is treated as 0, so the reads below never get a negative length.
    size = std::max<plat::LONG>(size, 0);
    switch (cmd) {
        case QZSCAN_CONFIG: {
            // Each new configuration clears the error kept from the last scan.
            m_lKeptError = 0;
            const _QZSTATUS status = Config(pinfo);
            *written = static_cast<plat::LONG>(status);
            // The status itself goes back through *written; lamp warm-up is an error status but is
            // still answered with S_OK.
            return IsError(status) && status != QZHARDWARE_STATUS_LAMPWARMUP ? plat::E_FAIL : plat::S_OK;
        }
        case QZSCAN_START: {
            // A null buffer is allowed only for a zero-size read.
            if (!pBuf && size > 0) return plat::E_POINTER;
            m_lKeptError = 0;
            const _QZSTATUS status = Start(pinfo);
            if (IsError(status)) {
                m_lKeptError = static_cast<LONG>(status);
                *written = 0;
                return static_cast<HRESULT>(status);
            }
            // After a good start the first block is read at once, as for QZSCAN_SCAN.
            [[fallthrough]];
        }
        case QZSCAN_SCAN: {
            if (!pBuf && size > 0) return plat::E_POINTER;
            _QZSTATUS status = QZHARDWARE_STATUS_FAIL;
            *written = Read(pinfo, pBuf, size, &status);
            if (!IsError(status)) return plat::S_OK;
            // Read errors are kept in m_lKeptError so that QZSCAN_FINISH can answer with them.
            m_lKeptError = static_cast<LONG>(status);
            return static_cast<HRESULT>(status);
        }
        case QZSCAN_FINISH: {
            *written = 0;
            const _QZSTATUS status = Finish(pinfo);
            if (!IsError(status)) return plat::S_OK;
            // When the scan stopped on a skewed document, that kept error outranks whatever Finish
            // reports.
            return m_lKeptError == static_cast<LONG>(QZHARDWARE_STATUS_DOCSKEW)
                       ? static_cast<HRESULT>(QZHARDWARE_STATUS_DOCSKEW)
                       : static_cast<HRESULT>(status);
        }
        default:
            return plat::S_OK;
    }
}
