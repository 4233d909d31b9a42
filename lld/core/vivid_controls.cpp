// The controls a document source offers (load check, rewind, eject, lamp) and the upload of one LCD page.
#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include "lld/contract/result_codes.h"
#include "lld/core/decimal_field.h"
#include "lld/core/lcd_frame_bitmap.h"
#include "lld/core/vivid_avadov_ava.h"
#include "lld/settings/store_cursor.h"
#include "support/msxml6_store_bstr.h"

namespace {

constexpr BYTE kPaperMoveEject = 1;
constexpr BYTE kPaperMoveRewind = 2;
constexpr BYTE kReleaseHeldUnit = 2;

// The LCD upload: a 10-byte header (the command layer completes bytes 0-6), then the frames.
constexpr std::size_t kLcdHeader = 10;
constexpr int kLcdSlotBase = 4000;          // the device's number of function slot 0
constexpr int kLcdMaxSlot = 0xFFFF - 4000;  // the slot's device number is 16-bit
constexpr int kLcdMaxFrames = 0xFF;         // the frame count is one byte

// Function slot n and frame count k of a page name "F%dN%d", read as the platform's scanf reads it:
// k is 1 when the name has no second number; none when it has no first one.
struct LcdPageName {
    int slot = 0;
    int frames = 1;
};
std::optional<LcdPageName> ParseLcdPageName(std::u16string_view name) {
    std::size_t pos = 0;
    if (!ScanLiteral(name, pos, u"F")) return std::nullopt;
    const std::optional<int> slot = ScanDecimalField(name, pos);
    if (!slot) return std::nullopt;
    LcdPageName page{.slot = *slot};
    if (ScanLiteral(name, pos, u"N")) page.frames = ScanDecimalField(name, pos).value_or(1);
    return page;
}

}  // namespace

DWORD VIVIDAvadovAVA::ExecControl(void* pIn, std::size_t stSizeIn, const char16_t* strIn) {
    DWORD value = 0;
    if (const DWORD code = RequireLockedInput(u"ExecControl", u"stSizeIn", pIn, stSizeIn, value)) return code;

    MSXML6StoreBSTR store;
    if (const DWORD code = SelectSupportedNode(u"ExecControl", strIn, store)) return code;
    const std::optional<std::u16string> name = AttributeOf(store, u"Name");
    if (!name) {
        LogError(u"ExecControl failed because GetAttribute Name");
        return ZRNLLD_ERR_INVALID_VALUE;
    }
    if (*name != u"Control") {
        LogError(u"ExecControl failed because of unsupported function - %s", *name);
        return ZRNLLD_ERR_INVALID_VALUE;
    }
    const std::optional<std::u16string> type = AttributeOf(store, u"Type");
    if (!type) {
        LogError(u"ExecControl failed because GetAttribute \"Type\" failed");
        return ZRNLLD_ERR_INVALID_VALUE;
    }
    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;

    if (*type == u"Lamp") {
        // The 12-byte family switches the lamp itself.
        if (m_bNewFamily || m_RudizorScanner.LampControl(value != 0)) return 0;
        LogError(u"ExecControl failed because LampControl() failed");
        return static_cast<DWORD>(m_RudizorScanner.GetFailureCode());
    }
    const bool load = *type == u"Load", rewind = *type == u"Rewind", eject = *type == u"Eject";
    if (!load && !rewind && !eject) {
        LogError(u"ExecControl failed because of unsupported control");
        return ZRNLLD_ERR_INVALID_VALUE;
    }
    if (value == 0 && !load) {
        LogWarn(rewind ? u"Rewind (false) does nothing" : u"Eject (false) does nothing");
        return 0;
    }
    BYTE media = 0;
    if (const DWORD code = MediaCheck(&media)) {
        LogError(u"ExecControl failed because MediaCheck failed with %d", code);
        return code;
    }
    if (load) return 0;
    if (rewind || m_bNewFamily) return MovePaper(rewind ? kPaperMoveRewind : kPaperMoveEject);
    m_RudizorScanner.ObjectPosition();  // the classic family's eject
    return 0;
}

DWORD VIVIDAvadovAVA::MovePaper(BYTE byMove) {
    m_RudizorScanner.m_dwTimeout = m_dwReleaseTimeout;
    if (m_bUnitHeld) {
        m_bNewFamily ? m_RudizorScanner.ReleaseUnitNew(kReleaseHeldUnit)
                     : m_RudizorScanner.ReleaseUnit(kReleaseHeldUnit);
        m_bUnitHeld = false;
    }
    // Only the 12-byte family moves paper on command. A move the scanner refuses is the control's
    // failure: the paper did not go where the caller asked.
    DWORD result = 0;
    if (m_bNewFamily && !m_RudizorScanner.SendPaperMoveNew(byMove)) {
        result = static_cast<DWORD>(m_RudizorScanner.GetFailureCode());
        LogError(u"ExecControl failed because SendPaperMove(%d) failed with %d", byMove, result);
    }
    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
    return result;
}

DWORD VIVIDAvadovAVA::WriteToLCD(void* pIn, std::size_t stSizeIn, const char16_t* strIn) {
    const std::u16string_view pageName = strIn ? strIn : u"";
    const std::optional<LcdPageName> page = ParseLcdPageName(pageName);
    if (!page) {
        LogError(u"WriteToLCD failed because of unsupported page name - %s", pageName);
        return ZRNLLD_ERR_NOT_IMPLEMENTED;
    }
    // The block sent never reaches beyond the frames supplied, and the slot and count fit their fields.
    if (page->slot < 0 || page->slot > kLcdMaxSlot || page->frames < 1 || page->frames > kLcdMaxFrames ||
        !pIn || stSizeIn != static_cast<std::size_t>(page->frames) * LcdFrameBitmap::kSize) {
        LogError(u"WriteToLCD failed because of bad page %s with stSizeIn = %d", pageName, stSizeIn);
        return ZRNLLD_ERR_INVALID_PARAMETER;
    }
    if (!m_bNewFamily) {
        LogError(u"WriteToLCD failed because the command family has no LCD upload");
        return ZRNLLD_ERR_NOT_IMPLEMENTED;
    }
    std::vector<BYTE> block(kLcdHeader + stSizeIn, 0);
    const WORD deviceSlot = static_cast<WORD>(page->slot + kLcdSlotBase);
    std::memcpy(&block[7], &deviceSlot, sizeof deviceSlot);  // host order; the command layer turns it
    block[9] = static_cast<BYTE>(page->frames);
    std::memcpy(block.data() + kLcdHeader, pIn, stSizeIn);

    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
    if (m_RudizorScanner.SendLCDDisplayData(block.data(), static_cast<DWORD>(block.size()))) return 0;
    const DWORD code = static_cast<DWORD>(m_RudizorScanner.GetFailureCode());
    LogError(u"WriteToLCD failed because SendLCDDisplayData failed with %d", code);
    return code;
}
