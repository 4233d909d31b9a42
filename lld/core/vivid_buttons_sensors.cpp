// The scan buttons, the function indicator and the paper, cover and lock sensors, each addressed by a
// node of the supported document.
#include <cstring>
#include <optional>
#include <string>
#include "lld/contract/result_codes.h"
#include "lld/core/button_table.h"
#include "lld/core/decimal_field.h"
#include "lld/core/vivid_avadov_ava.h"
#include "lld/settings/store_cursor.h"
#include "platform/base/format.h"
#include "support/msxml6_store_bstr.h"

namespace {

// This is the AbilityEx2 bit that HasButtons requires before any button poll.
constexpr BYTE kButtonsReported = 0x04;  // inquiry byte 51
// These are scanner failure codes from TestUnitReady that PollSensor reads as cover open or lock
// engaged.
constexpr int kErrorCoverOpen = 4;
constexpr int kErrorLockEngaged = 50;

// Media status of the media check: bit 0 paper present, bits 5-4 where it lies.
constexpr BYTE kPaperPresent = 0x01;
// The mask picks out bits 5-4 of the media status; the three place values below are compared
// against that masked result.
constexpr BYTE kPaperPlace = 0x30;
constexpr BYTE kPlaceAdf = 0x00;
constexpr BYTE kPlaceRearTray = 0x10;
constexpr BYTE kPlaceFrontTray = 0x20;

// Copies the value byte by byte, so pOut needs no alignment but must hold at least four bytes.
void StoreDword(void* pOut, DWORD value) {
    std::memcpy(pOut, &value, sizeof value);
}

// A null XPath becomes an empty string, both for SetContext and for the log text.
const char16_t* PathText(const char16_t* strXPath) {
    return strXPath ? strXPath : u"";
}

// The number of a button ID, read as "Button%d"; none when it does not start so.
std::optional<int> ButtonNumber(std::u16string_view id) {
    std::size_t pos = 0;
    if (!ScanLiteral(id, pos, u"Button")) return std::nullopt;
    // Reads the number after the prefix; for example, "Button3" gives 3.
    return ScanDecimalField(id, pos);
}

}  // namespace

// Logs the ability byte when the button bit is clear, so callers can fail with only an error code.
bool VIVIDAvadovAVA::HasButtons() {
    const BYTE ability = m_RudizorScanner.m_Inquiry.AbilityEx2;
    if (ability & kButtonsReported) return true;
    LogError(u"PollButton failed because AbilityEx2 is %d", ability);
    return false;
}

// Parses the supported document into store and moves its context to the XPath, so callers read
// attributes of that node. A missing or unparsable document gives LLD_FAILURE, and a path that
// selects nothing gives INVALID_VALUE.
DWORD VIVIDAvadovAVA::SelectSupportedNode(const char16_t* operation, const char16_t* strXPath,
                                          MSXML6StoreBSTR& store) {
    plat::Bstr supported;
    supported.attach(m_pSettings->GetSupported());
    if (!supported.get()) {
        LogError(u"%s failed because GetSupported failed", operation);
        return ZRNLLD_ERR_LLD_FAILURE;
    }
    if (!store.ParseXML(supported.get())) {
        LogError(u"%s failed because ParseXML failed", operation);
        return ZRNLLD_ERR_LLD_FAILURE;
    }
    if (!store.SetContext(PathText(strXPath))) {
        LogError(u"%s failed because SetContext failed - %s", operation, PathText(strXPath));
        return ZRNLLD_ERR_INVALID_VALUE;
    }
    return 0;
}

DWORD VIVIDAvadovAVA::PollButtons(BSTR* pstrOut) {
    *pstrOut = nullptr;
    if (const DWORD code = RequireLocked(u"PollButton")) return code;
    if (!HasButtons()) return ZRNLLD_ERR_INVALID_VALUE;
    plat::Bstr supported;  // only asked for: the document has nothing the answer needs
    supported.attach(m_pSettings->GetSupported());
    if (!supported.get()) {
        LogError(u"PollButton failed because GetSupported failed");
        return ZRNLLD_ERR_LLD_FAILURE;
    }
    // Each index of entries is a button number, and one function value applies to every press
    // reported.
    const ButtonTable::Contents presses = ProcessButtonTable()->TakeAll();
    std::u16string doc = u"<Buttons>\r\n";
    for (std::size_t i = 0; i < presses.entries.size(); ++i) {
        const BYTE entry = presses.entries[i];
        if (entry == ButtonTable::kNoPress) continue;
        // For an entry at index 2 that is a short press, with function 1, this emits ID "2",
        // Function "1", text Short, and an XPath to the item whose ID is Button2.
        doc += plat::FormatW(
            u"<Button ID=\"%u\">\r\n<Event Function=\"%u\">%s</Event>\r\n"
            u"<XPath><![CDATA[/Scanner/Buttons/List/Item[@ID=\"Button%u\"]]]></XPath>\r\n</Button>\r\n",
            i, presses.function, entry == ButtonTable::kShortPress ? u"Short" : u"Long", i);
    }
    doc += u"</Buttons>";
    *pstrOut = plat::SysAllocStringLen(doc.data(), static_cast<UINT>(doc.size()));
    // *pstOut was cleared first, so a null allocation leaves it null and returns OUT_OF_MEMORY.
    return *pstrOut ? 0 : ZRNLLD_ERR_OUT_OF_MEMORY;
}

DWORD VIVIDAvadovAVA::PollButton(void* pOut, const char16_t* strIn) {
    if (!pOut) return ZRNLLD_ERR_INVALID_PARAMETER;
    // Zero is written before any check, so every failure after this point leaves the output at 0.
    StoreDword(pOut, 0);
    if (const DWORD code = RequireLocked(u"PollButton")) return code;
    if (!HasButtons()) return ZRNLLD_ERR_INVALID_VALUE;
    MSXML6StoreBSTR store;
    if (const DWORD code = SelectSupportedNode(u"PollButton", strIn, store)) return code;
    const std::optional<std::u16string> id = AttributeOf(store, u"ID");
    if (!id) {
        LogError(u"PollButton failed to GetAttribute ID");
        return ZRNLLD_ERR_LLD_FAILURE;
    }
    const std::optional<int> button = ButtonNumber(*id);
    if (!button) {
        LogError(u"PollButton failed because of bad format of strN - %s", *id);
        return ZRNLLD_ERR_LLD_FAILURE;
    }
    // The index is range-checked before TakeButton so that only entries 0 to kButtonCount-1 are
    // read.
    if (*button < 0 || *button >= static_cast<int>(ButtonTable::kButtonCount)) {
        LogError(u"PollButton failed because of bad button index - %d", *button);
        return ZRNLLD_ERR_INVALID_VALUE;
    }
    StoreDword(pOut, ProcessButtonTable()->TakeButton(static_cast<std::size_t>(*button)));
    return 0;
}

// Selects the node and accepts it only when its Type attribute is exactly "Segment"; GetIndicator
// and SetIndicator share this check.
DWORD VIVIDAvadovAVA::SelectSegmentIndicator(const char16_t* operation, const char16_t* strXPath) {
    MSXML6StoreBSTR store;
    if (const DWORD code = SelectSupportedNode(operation, strXPath, store)) return code;
    const std::optional<std::u16string> type = AttributeOf(store, u"Type");
    if (!type) {
        LogError(u"%s failed to GetAttribute Type", operation);
        return ZRNLLD_ERR_LLD_FAILURE;
    }
    // An "LED" indicator is a known kind, but this family drives only the digit.
    if (*type != u"Segment") {
        LogError(u"%s failed because of unsupported Type = %s", operation, *type);
        return ZRNLLD_ERR_INVALID_VALUE;
    }
    return 0;
}

DWORD VIVIDAvadovAVA::GetIndicator(void* pOut, std::size_t* pstOutBuffSize, const char16_t* strIn) {
    if (const DWORD code = RequireLocked(u"GetIndicator")) return code;
    if (const DWORD code = SelectSegmentIndicator(u"GetIndicator", strIn)) return code;
    // The lock and node checks run before the buffer check, so a bad buffer with a bad node
    // reports the node error.
    if (!pOut || !pstOutBuffSize || *pstOutBuffSize < sizeof(DWORD)) {
        LogError(u"GetIndicator failed because *pstActualSizeOut = %d", pstOutBuffSize ? *pstOutBuffSize : 0);
        return ZRNLLD_ERR_INVALID_PARAMETER;
    }
    m_RudizorScanner.m_dwTimeout = m_dwShortTimeout;
    RudizorButtonStatus status{};
    if (!(m_bNewFamily ? m_RudizorScanner.ReadButtonStatusNew(&status)
                       : m_RudizorScanner.ReadButtonStatus(&status))) {
        *pstOutBuffSize = 0;
        LogError(u"GetIndicator failed because ReadButtonStatus failed");
        return static_cast<DWORD>(m_RudizorScanner.GetFailureCode());
    }
    // The output receives the scanner's current function number as a DWORD, and the size is set to
    // four bytes.
    StoreDword(pOut, status.FuncNum);
    *pstOutBuffSize = sizeof(DWORD);
    return 0;
}

DWORD VIVIDAvadovAVA::SetIndicator(void* pIn, std::size_t stSizeIn, const char16_t* strIn) {
    DWORD value = 0;
    if (const DWORD code = RequireLockedInput(u"SetIndicator", u"*stSizeIn", pIn, stSizeIn, value))
        return code;
    // The value is range-checked before the node is parsed, so an out-of-range value fails without
    // touching the document.
    if (value > m_dwMaxIndicator) {
        LogError(u"SetIndicator failed because *pIn = %d", value);
        return ZRNLLD_ERR_INVALID_VALUE;
    }
    if (const DWORD code = SelectSegmentIndicator(u"SetIndicator", strIn)) return code;
    m_RudizorScanner.m_dwTimeout = m_dwShortTimeout;
    const auto digit = static_cast<BYTE>(value);
    if (m_bNewFamily ? m_RudizorScanner.SendLEDNumNew(digit) : m_RudizorScanner.SendLEDNum(digit)) return 0;
    LogError(u"SetIndicator failed because SendLEDNum failed");
    return static_cast<DWORD>(m_RudizorScanner.GetFailureCode());
}

// Answers 1 when the polled condition holds and 0 otherwise. Media is checked against where the
// paper lies; Cover and Lock are inferred from TestUnitReady's failure code.
DWORD VIVIDAvadovAVA::PollSensor(void* pOut, const char16_t* strIn) {
    if (!pOut) return ZRNLLD_ERR_INVALID_PARAMETER;
    StoreDword(pOut, 0);
    if (const DWORD code = RequireLocked(u"PollSensor")) return code;
    MSXML6StoreBSTR store;
    if (const DWORD code = SelectSupportedNode(u"PollSensor", strIn, store)) return code;

    const auto unrecognized = [this] {
        LogError(u"PollSensor failed because of unrecognized sensor type or bad XPath");
        return ZRNLLD_ERR_INVALID_VALUE;
    };
    // A missing Usage attribute also fails this test, because an empty optional never equals
    // "Poll".
    if (AttributeOf(store, u"Usage") != u"Poll") {
        LogError(u"PollSensor failed because GetAttribute \"Usage\" failed");
        return unrecognized();
    }
    const std::optional<std::u16string> type = AttributeOf(store, u"Type");
    if (!type) {
        LogError(u"PollSensor failed because GetAttribute \"Type\" failed");
        return unrecognized();
    }

    if (*type == u"Media") {
        // Sensor item -> List -> Sensors -> the document source's item.
        static constexpr const char16_t* kSeekParentFailed[] = {
            u"PollSensor failed because SeekParent_0 failed",
            u"PollSensor failed because SeekParent_1 failed",
            u"PollSensor failed because SeekParent_2 failed"};
        // Climbs exactly three parents to reach the source item; each climb that fails logs its
        // own message.
        for (const char16_t* line : kSeekParentFailed) {
            if (!store.SeekParent()) {
                LogError(line);
                return ZRNLLD_ERR_LLD_FAILURE;
            }
        }
        const std::optional<std::u16string> source = AttributeOf(store, u"Type");
        if (!source) {
            LogError(u"PollSensor failed because GetAttribute \"Type\" failed");
            return ZRNLLD_ERR_LLD_FAILURE;
        }
        if (*source != u"ADF" && *source != u"Feeder") {
            LogError(u"PollSensor failed because of unsupported document source");
            return ZRNLLD_ERR_INVALID_VALUE;
        }
        BYTE media = 0;
        if (const DWORD code = MediaCheck(&media)) {
            LogError(u"PollSensor failed because MediaCheck failed with %d", code);
            return code;
        }
        // ADF expects place 0x00. For Feeder, the source ID RearTray selects 0x10 and any other ID
        // selects 0x20. For example, media 0x11 on RearTray answers 1, while 0x10 answers 0
        // because bit 0 is clear.
        BYTE wanted = kPlaceAdf;
        if (*source == u"Feeder")
            wanted = AttributeOf(store, u"ID") == u"RearTray" ? kPlaceRearTray : kPlaceFrontTray;
        StoreDword(pOut, (media & kPaperPresent) && (media & kPaperPlace) == wanted ? 1 : 0);
        return 0;
    }

    // Cover and Lock share one rule: a ready unit answers 0, and a failure whose code matches the
    // sensor answers 1.
    int reported = 0;
    if (*type == u"Cover") {
        reported = kErrorCoverOpen;
    } else if (*type == u"Lock") {
        reported = kErrorLockEngaged;
    } else {
        return unrecognized();
    }
    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
    if (m_bNewFamily ? m_RudizorScanner.TestUnitReadyNew() : m_RudizorScanner.TestUnitReady()) return 0;
    const int error = m_RudizorScanner.GetFailureCode();
    // A failure with a different code is returned as an error; for example, code 50 when polling
    // Cover returns 50 with the output still 0.
    if (error != reported) return static_cast<DWORD>(error);
    StoreDword(pOut, 1);
    return 0;
}
