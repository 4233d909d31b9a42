/*
 * Merges a client settings document (m_N) into a working copy (m_pW) of the stored
 * supported-settings document, one node type per pass. Run parses the client text, copies the
 * stored tree and strips module nodes. It then runs the passes in a fixed order and stops at the
 * first that returns a code; EjectDirectionPass runs last and returns none. Most passes go through
 * ForEachNode, which finds each selected client node's XPath in the copy, so a body runs with m_N
 * on the client node and the copy on the matching stored node. Values the client got wrong are
 * corrected in the copy with a call to Adjusted(). Faults of the stored document give kFailure,
 * and faults of the client document mostly give kInvalidXml.
 */
#include "lld/settings/settings_merge.h"

#include <array>
#include <new>
#include "lld/contract/result_codes.h"
#include "lld/settings/settings_decimal.h"
#include "lld/settings/store_cursor.h"
#include "platform/base/format.h"
#include "support/wide_to_int.h"

namespace {

constexpr DWORD kFailure = ZRNLLD_ERR_LLD_FAILURE;
constexpr DWORD kInvalidXml = ZRNLLD_ERR_INVALID_XML;
constexpr DWORD kInvalidValue = ZRNLLD_ERR_INVALID_VALUE;

bool IsElement(MSXML6StoreBSTR& store) {
    plat::Bstr name;
    // Non-element nodes have names that start with '#', such as text and comment nodes.
    return store.GetCurrentNodeName(name) && !name.view().starts_with(u'#');
}

// The element children of the context, in order.
std::vector<StorePosition> ElementChildren(MSXML6StoreBSTR& store) {
    std::vector<StorePosition> elements;
    for (StorePosition& child : ChildPositions(store)) {
        child.Restore();
        if (IsElement(store)) elements.push_back(std::move(child));
    }
    return elements;
}

// The integer text of the node `path` selects from the context, or `fallback`.
long long IntAt(MSXML6StoreBSTR& store, const std::u16string& path, long long fallback) {
    const auto text = TextAt(store, path);
    // A missing node gives the fallback; a present text goes through WideToInt.
    return text ? WideToInt(*text) : fallback;
}

// A Range value's text after clamping: whole numbers when step and minimum are whole.
std::u16string RangeText(std::int64_t x, std::int64_t minimum, std::int64_t step) {
    // Minimum 0.5 and step 0.25 are not whole, so the value prints with max(1, 2) = 2 decimals, as
    // in "0.50".
    const bool whole = step % kMicroUnitsPerUnit == 0 && minimum % kMicroUnitsPerUnit == 0;
    return FormatDecimalMicro(x, whole, std::max(DecimalPlaces(step), DecimalPlaces(minimum)));
}

}  // namespace

CSettingsMerge::CSettingsMerge(CZRNScannerSettingsBase& owner, MSXML6StoreBSTR& stored)
    : m_owner(owner), m_stored(stored), m_pW(std::make_unique<MSXML6StoreBSTR>()) {}

CSettingsMerge::Found CSettingsMerge::Locate(const std::u16string& path) {
    // On success the copy's context is the located node. Out of memory becomes std::bad_alloc
    // rather than a code. A failed HRESULT means the path was rejected, and anything else is a
    // plain miss.
    if (m_pW->SetContext(path.c_str())) return Found::Yes;
    const HRESULT hr = m_pW->GetLastResult();
    if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
    return FAILED(hr) ? Found::Refused : Found::No;
}

DWORD CSettingsMerge::Run(const char16_t* strSettings) {
    // N first: a document that does not parse costs no copy of the stored one.
    if (!m_N.ParseXML(strSettings)) {
        if (m_N.GetLastResult() == E_OUTOFMEMORY) throw std::bad_alloc();
        m_owner.LogError(u"SetCurrent cannot parse strSettings");
        return kInvalidXml;
    }
    // W is a copy of the stored tree: the same document its text would parse into, without writing and
    // reading 170 KB of it for every call.
    if (!m_pW->CopyDocument(m_stored)) {
        if (m_pW->GetLastResult() == E_OUTOFMEMORY) throw std::bad_alloc();
        m_owner.LogError(u"SetCurrent cannot parse strXML");
        return kFailure;
    }
    CZRNScannerSettingsBase::RemoveModuleNodes(*m_pW);
    using Pass = DWORD (CSettingsMerge::*)();
    constexpr std::array<Pass, 9> kPasses = {
        &CSettingsMerge::EnumPass,          &CSettingsMerge::ListPass,         &CSettingsMerge::RangePass,
        &CSettingsMerge::FramePass,         &CSettingsMerge::GammaPass,        &CSettingsMerge::MatrixPass,
        &CSettingsMerge::PrinterStringPass, &CSettingsMerge::StreamOptionPass, &CSettingsMerge::PowerTimePass,
    };
    // The order matters: FramePass reads the Resolutions value EnumPass made current, and
    // PowerTimePass reads the values RangePass wrote.
    for (Pass pass : kPasses)
        if (const DWORD code = (this->*pass)()) return code;
    EjectDirectionPass();
    // No pass failed, so the answer is m_dwResult.
    return m_dwResult;
}

template <class Body>
DWORD CSettingsMerge::ForEachNode(const char16_t* selection, Body&& body) {
    for (const StorePosition& node : SelectAll(m_N, selection)) {
        node.Restore();
        // The path is built from the client's node and carries the client's literals. Locate moves
        // the copy's context onto the match.
        const std::u16string path = CZRNScannerSettingsBase::BuildNodeXPath(m_N);
        switch (Locate(path)) {
            case Found::No:
                // Client nodes that the stored document lacks are ignored, not rejected.
                m_owner.LogInfo(u"SetCurrent skipping %s", path);
                continue;
            case Found::Refused:
                m_owner.LogError(u"SetCurrent failed because of bad path - %s", path);
                return kInvalidXml;
            case Found::Yes:
                break;
        }
        // A body's code ends the whole pass; later nodes are not looked at.
        if (const DWORD code = body(path)) return code;
    }
    return 0;
}

DWORD CSettingsMerge::EnumPass() {
    MSXML6StoreBSTR& w = *m_pW;
    return ForEachNode(u"//Enum", [&](const std::u16string& path) -> DWORD {
        const auto values = ElementChildren(w);
        // An Enum without element values is a fault of the stored document, hence kFailure.
        if (values.empty()) {
            m_owner.LogError(u"SetCurrent failed because of bad Supported settings XML - %s", path);
            return kFailure;
        }
        // Every stored value loses IsCurrent first, so after the pass at most one value is
        // current.
        for (const StorePosition& value : values) {
            value.Restore();
            w.RemoveAttribute(u"IsCurrent");
        }
        const auto offered = ElementChildren(m_N);
        if (offered.empty()) {
            m_owner.LogError(u"SetCurrent failed because of bad Enum (no items)- %s", path);
            return kInvalidXml;
        }
        bool made = false;
        for (const StorePosition& choice : offered) {
            choice.Restore();
            if (AttributeOf(m_N, u"IsCurrent") != u"true") continue;
            // A second current choice is logged and counted as an adjustment, and the first one
            // matched stays current.
            if (made) {
                m_owner.LogError(u"SetCurrent failed because of bad Enum (more then one current value)- %s",
                                 path);
                Adjusted();
                break;
            }
            const std::u16string choicePath = CZRNScannerSettingsBase::BuildNodeXPath(m_N);
            // This checks that the choice's path exists in the copy. The value to mark is then
            // chosen by comparing texts below.
            if (Locate(choicePath) != Found::Yes) {
                m_owner.LogError(u"SetCurrent failed because of bad Enum (bad tag)- %s", choicePath);
                return kInvalidXml;
            }
            const auto text = ContextText(m_N);
            if (!text) {
                m_owner.LogError(u"SetCurrent failed because of bad Enum (bad value)- %s", choicePath);
                return kInvalidXml;
            }
            // The first stored value whose text equals the client's is marked. When none matches,
            // made stays false and later current choices of the client are still tried.
            for (const StorePosition& value : values) {
                value.Restore();
                const auto offeredText = ContextText(w);
                if (!offeredText) {
                    m_owner.LogError(u"SetCurrent failed because bad Supported settings XML- %s", path);
                    return kFailure;
                }
                if (*offeredText == *text) {
                    w.SetAttribute(u"IsCurrent", u"true");
                    made = true;
                    break;
                }
            }
        }
        // Falls back to the first stored value that has an IsDefault attribute, whatever its text.
        // If there is none, no value is current, yet the pass still succeeds with an adjustment.
        if (!made) {
            m_owner.LogError(u"SetCurrent failed because of bad Enum (no current value)- %s", path);
            for (const StorePosition& value : values) {
                value.Restore();
                if (AttributeOf(w, u"IsDefault")) {
                    w.SetAttribute(u"IsCurrent", u"true");
                    break;
                }
            }
            Adjusted();
        }
        return 0;
    });
}

DWORD CSettingsMerge::ListPass() {
    MSXML6StoreBSTR& w = *m_pW;
    return ForEachNode(u"//List", [&](const std::u16string&) -> DWORD {
        const auto items = ElementChildren(m_N);
        // An empty client List leaves the stored IsSet and IsSelected flags untouched.
        if (items.empty()) return 0;
        const auto offered = ElementChildren(w);
        for (const StorePosition& item : offered) {
            item.Restore();
            w.RemoveAttribute(u"IsSet");
            w.RemoveAttribute(u"IsSelected");
        }
        bool anySet = false;
        for (const StorePosition& item : items) {
            item.Restore();
            const auto name = AttributeOf(m_N, u"Name");
            const bool set = AttributeOf(m_N, u"IsSet") == u"true";
            // IsSelected is honoured only on items named Stream, ImageSource or DocumentSource.
            const bool selected = AttributeOf(m_N, u"IsSelected") == u"true" &&
                                  (name == u"Stream" || name == u"ImageSource" || name == u"DocumentSource");
            if (!set && !selected) continue;
            const bool hasId = AttributeOf(m_N, u"ID").has_value();
            const std::u16string itemPath = CZRNScannerSettingsBase::BuildNodeXPath(m_N);
            const bool found = Locate(itemPath) == Found::Yes;
            // A set item must exist in the copy and carry an ID. A selected item missing from the
            // copy is skipped without an error.
            if (set) {
                if (!found) {
                    m_owner.LogError(u"SetCurrent failed because of bad List (bad tag)- %s", itemPath);
                    return kInvalidXml;
                }
                if (!hasId) {
                    m_owner.LogError(u"SetCurrent failed because of bad List (no ID)- %s", itemPath);
                    return kInvalidXml;
                }
                w.SetAttribute(u"IsSet", u"true");
                anySet = true;
            }
            if (selected && found) w.SetAttribute(u"IsSelected", u"true");
        }
        // With nothing set, the first stored item that has an IsSetByDefault attribute is set. No
        // adjustment is recorded.
        if (!anySet) {
            for (const StorePosition& item : offered) {
                item.Restore();
                if (AttributeOf(w, u"IsSetByDefault")) {
                    w.SetAttribute(u"IsSet", u"true");
                    break;
                }
            }
        }
        return 0;
    });
}

DWORD CSettingsMerge::RangePass() {
    MSXML6StoreBSTR& w = *m_pW;
    return ForEachNode(u"//Range", [&](const std::u16string& path) -> DWORD {
        // The copy moves to the Range's Value child; Minimum, Maximum and Step are read from that
        // stored element.
        if (!w.SetContext(u"Value")) {
            m_owner.LogError(u"SetCurrent failed because of bad Supported settings XML - %s", path);
            return kFailure;
        }
        const auto minimum = AttributeOf(w, u"Minimum");
        if (!minimum) {
            m_owner.LogError(u"SetCurrent failed because of bad Supported settings XML(Min) - %s", path);
            return kFailure;
        }
        const auto maximum = AttributeOf(w, u"Maximum");
        if (!maximum) {
            m_owner.LogError(u"SetCurrent failed because of bad Supported settings XML(Max) - %s", path);
            return kFailure;
        }
        const auto step = AttributeOf(w, u"Step");
        const std::int64_t s = step ? ParseDecimalMicro(*step) : 0;
        if (s <= 0) {  // a step that is missing or cannot advance is a bad description
            m_owner.LogError(u"SetCurrent failed because of bad Supported settings XML(Step) - %s", path);
            return kFailure;
        }
        const auto text = TextAt(m_N, u"Value");
        if (!text) {
            m_owner.LogError(u"SetCurrent failed because of bad Range (no value)- %s", path);
            return kInvalidXml;
        }
        // A client text without digits reads as 0 and is then checked like any other value.
        const std::int64_t v = ParseDecimalMicro(*minimum);
        const std::int64_t q = ParseDecimalMicro(*maximum);
        const std::int64_t u = ParseDecimalMicro(*text);
        // A valid value keeps the client's own text, so "10.0" is stored as written.
        std::u16string stored = *text;
        // __int128 keeps u - v from overflowing when the two lie near opposite ends of the 64-bit
        // range.
        const bool offStep = u >= v && u <= q && (static_cast<__int128>(u) - v) % s != 0;
        if (u < v || u > q || offStep) {
            m_owner.LogError(u"SetCurrent failed because of bad Range (value out of range)- %s", path);
            Adjusted();
            // Below the minimum clamps to the minimum and above the maximum to the maximum. An
            // off-step value rounds down onto the grid from the minimum: with minimum 0, step 5
            // and value 12, x becomes 10 and prints "10".
            std::int64_t x = v;
            if (u > q)
                x = q;
            else if (u >= v)
                x = static_cast<std::int64_t>(v + (static_cast<__int128>(u) - v) / s * s);
            // With minimum 0.5, step 0.25 and client value 0.6, the distance 0.1 holds no whole
            // step, so x is 0.5, stored as "0.50".
            stored = RangeText(x, v, s);
        }
        if (!w.SetString(stored.c_str())) {
            m_owner.LogError(u"SetCurrent failed because SetString failed- %s", path);
            return kFailure;
        }
        return 0;
    });
}

DWORD CSettingsMerge::FrameLimits(const std::u16string& path, int resolution, long long& maxWidth,
                                  long long& maxLength, long long& minWidth, long long& minLength) {
    MSXML6StoreBSTR& w = *m_pW;
    // The document source is the parent of the frame's ImageSources ancestor: found by the tree, never
    // by cutting the path text, which holds the client's literals.
    bool found = false;
    // Walks up from the frame until an ImageSources node. Without one, found stays false and the
    // limits cannot be read.
    while (w.SeekParent()) {
        plat::Bstr name;
        if (w.GetCurrentNodeName(name) && name.view() == u"ImageSources") {
            found = w.SeekParent();
            break;
        }
    }
    const std::u16string sourcePath = found ? CZRNScannerSettingsBase::BuildNodeXPath(w) : std::u16string();
    // Limits is looked up as a child of the document source.
    if (!found || !w.SetContext(u"Limits")) {
        m_owner.LogError(u"SetCurrent failed because of bad Supported settings XML - %s", path);
        return kFailure;
    }
    const auto width = TextAt(w, u"Width");
    if (!width) {
        m_owner.LogError(u"SetCurrent failed because of bad Supported settings(Frame.Width) - %s", path);
        return kFailure;
    }
    maxWidth = WideToInt(*width);
    const auto longLength = TextAt(w, u"LongLength");
    const auto length = TextAt(w, u"Length");
    const auto lines = TextAt(w, u"LongLengthLines");
    std::optional<long long> limit;
    // With 14000 lines at resolution 200 the limit is 70000; a LongLength of 50000 lowers it to
    // 50000.
    if (lines && resolution != 0) {
        limit = static_cast<long long>(WideToInt(*lines)) * 1000 / resolution;
        if (longLength && WideToInt(*longLength) < *limit) limit = WideToInt(*longLength);
    } else {
        const auto atDpi = TextAt(w, u"LongLengthAtDPI");
        if (atDpi && resolution != 0) {
            limit = WideToInt(*atDpi);
            w.SetContext(u"LongLengthAtDPI");
            // Duplex means more than one set ImageSources item, counted in the stored document
            // rather than in the copy the passes change.
            const bool duplex =
                SelectAll(m_stored, sourcePath + u"/ImageSources/List/Item[@IsSet=\"true\"]").size() > 1;
            const auto threshold = AttributeOf(w, duplex ? u"DuplexResolution" : u"SimplexResolution");
            // Below the simplex or duplex threshold, LongLength or else Length replaces the
            // per-resolution limit.
            if (threshold && resolution < WideToInt(*threshold)) {
                limit.reset();
                if (longLength)
                    limit = WideToInt(*longLength);
                else if (length)
                    limit = WideToInt(*length);
            }
            // Returns to Limits so that MinWidth and MinLength are read there.
            w.SeekParent();
        } else if (longLength) {
            limit = WideToInt(*longLength);
        } else if (length) {
            limit = WideToInt(*length);
        }
    }
    // None of LongLengthLines, LongLengthAtDPI, LongLength or Length gave a limit.
    if (!limit) {
        m_owner.LogError(u"SetCurrent failed because of bad Supported settings(Frame.Length) - %s", path);
        return kFailure;
    }
    maxLength = *limit;
    const auto minW = TextAt(w, u"MinWidth");
    if (!minW) {
        m_owner.LogError(u"SetCurrent failed because of bad Supported settings(Frame.MinWidth) - %s", path);
        return kFailure;
    }
    const auto minL = TextAt(w, u"MinLength");
    if (!minL) {
        m_owner.LogError(u"SetCurrent failed because of bad Supported settings(Frame.MinLength) - %s", path);
        return kFailure;
    }
    minWidth = WideToInt(*minW);
    minLength = WideToInt(*minL);
    return 0;
}

DWORD CSettingsMerge::FramePass() {
    MSXML6StoreBSTR& w = *m_pW;
    return ForEachNode(u"//Frame", [&](const std::u16string& path) -> DWORD {
        // The frame position is kept because FrameLimits and every write move the copy's context.
        const StorePosition frame(w);
        const int resolution =
            static_cast<int>(IntAt(w, u"../Resolutions/Enum/Value[@IsCurrent=\"true\"]", 0));
        long long maxWidth = 0, maxLength = 0, minWidth = 0, minLength = 0;
        if (const DWORD code = FrameLimits(path, resolution, maxWidth, maxLength, minWidth, minLength))
            return code;
        frame.Restore();

        // Each value is tested and written in turn; the later rules use the values already written.
        struct Side {
            const char16_t* name;
            const char16_t* adjusted;
            const char16_t* unwritable;
        };
        // When adjust is true this logs and records the adjustment. It then writes the value as
        // decimal text into the frame's child named side.name.
        auto write = [&](const Side& side, long long value, bool adjust) -> DWORD {
            if (adjust) {
                m_owner.LogError(side.adjusted, path);
                Adjusted();
            }
            frame.Restore();
            if (!w.SetString(side.name, plat::FormatWC(u"%lld", value).c_str())) {
                m_owner.LogError(side.unwritable, path);
                return kFailure;
            }
            return 0;
        };
        const Side top{u"Top", u"SetCurrent failed because of bad Frame.Top value - %s",
                       u"SetCurrent failed to set Frame.Top - %s"};
        const Side left{u"Left", u"SetCurrent failed because of bad Frame.Left value - %s",
                        u"SetCurrent failed to set Frame.Left - %s"};
        const Side length{u"Length", u"SetCurrent failed because of bad Frame.Length value - %s",
                          u"SetCurrent failed to set Frame.Length - %s"};
        const Side width{u"Width", u"SetCurrent failed because of bad Frame.Width value - %s",
                         u"SetCurrent failed to set Frame.Width - %s"};

        long long t = IntAt(m_N, u"Top", -1);
        // A missing Top reads as -1, is out of range, and becomes 0 as an adjustment.
        const bool badTop = t < 0 || t > maxLength - minLength;
        if (badTop) t = 0;
        if (const DWORD code = write(top, t, badTop)) return code;

        long long l = IntAt(m_N, u"Left", -1);
        const bool badLeft = l < 0 || l > maxWidth - minWidth;
        if (badLeft) l = 0;
        if (const DWORD code = write(left, l, badLeft)) return code;

        // Length is checked against the Top already written. With maxLength 14000, t 13000 and n
        // 2000, the sum 15000 exceeds the limit, so n becomes 1000.
        long long n = IntAt(m_N, u"Length", -1);
        bool badLength = true;
        if (t + n > maxLength)
            n = maxLength - t;
        else if (n < minLength)
            n = minLength;
        else
            badLength = false;
        if (const DWORD code = write(length, n, badLength)) return code;

        long long wd = IntAt(m_N, u"Width", -1);
        bool badWidth = true;
        // Width is checked against the Left already written, in the same way as Length.
        if (l + wd > maxWidth)
            wd = maxWidth - l;
        else if (wd < minWidth)
            wd = minWidth;
        else
            badWidth = false;
        if (const DWORD code = write(width, wd, badWidth)) return code;

        // Overscan choices of the client's frame, where they are known words.
        const StorePosition clientFrame(m_N);
        // Only sides present in the client's frame are looked at; a missing or empty OverScan
        // means "Off".
        for (const char16_t* side : {u"Top", u"Left", u"Width", u"Length"}) {
            clientFrame.Restore();
            if (!m_N.SetContext(side)) continue;
            std::u16string overscan = AttributeOf(m_N, u"OverScan").value_or(u"");
            if (overscan.empty()) overscan = u"Off";
            // Unknown words are not copied, so the stored OverScan attribute stays as it was.
            if (overscan != u"Off" && overscan != u"On" && overscan != u"Auto") continue;
            frame.Restore();
            if (w.SetContext(side)) w.SetAttribute(u"OverScan", overscan.c_str());
        }
        return 0;
    });
}

DWORD CSettingsMerge::GammaPass() {
    MSXML6StoreBSTR& w = *m_pW;
    struct Table {
        const char16_t* name;
        const char16_t* unparsable;
        const char16_t* unwritable;
    };
    static constexpr Table kTables[] = {
        {u"Red", u"SetCurrent failed to parse Red Gamma table - %s",
         u"SetCurrent failed to set Red Gamma table - %s"},
        {u"Green", u"SetCurrent failed to parse Green Gamma table - %s",
         u"SetCurrent failed to set Green Gamma table - %s"},
        {u"Blue", u"SetCurrent failed to parse Blue Gamma table - %s",
         u"SetCurrent failed to set Blue Gamma table - %s"},
        {u"Gray", u"SetCurrent failed to parse Gray Gamma table - %s",
         u"SetCurrent failed to set Gray Gamma table - %s"},
    };
    return ForEachNode(u"//Gamma/EightBit", [&](const std::u16string& path) -> DWORD {
        const StorePosition client(m_N);
        const StorePosition tables(w);
        // Tables missing from the client are skipped. The others are written in order, so an error
        // in a later table comes after earlier tables were written to the copy.
        for (const Table& table : kTables) {
            client.Restore();
            if (!m_N.SetContext(table.name)) continue;
            const std::u16string text = ContextText(m_N).value_or(u"");
            std::array<BYTE, kGammaTableSize> scratch{};
            // ParseGamma here only validates the text; the scratch bytes are discarded and the
            // client's text itself is stored.
            if (!m_owner.ParseGamma(text.c_str(), scratch.data())) {
                m_owner.LogError(table.unparsable, path);
                return kInvalidValue;
            }
            tables.Restore();
            if (!w.SetString(table.name, text.c_str())) {
                m_owner.LogError(table.unwritable, path);
                return kFailure;
            }
        }
        return 0;
    });
}

DWORD CSettingsMerge::MatrixPass() {
    MSXML6StoreBSTR& w = *m_pW;
    return ForEachNode(u"//Matrix/TwelveBitMatrix", [&](const std::u16string& path) -> DWORD {
        const auto text = ContextText(m_N);
        // A matrix without text leaves the stored one unchanged.
        if (!text) return 0;
        std::array<BYTE, kMatrixSize> scratch{};
        // Parsed only to validate the text; the client's text is what gets stored.
        if (!m_owner.ParseMatrix(text->c_str(), scratch.data())) {
            m_owner.LogError(u"SetCurrent failed to parse 3x3 Matrix - %s", path);
            return kInvalidValue;
        }
        if (!w.SetString(text->c_str())) {
            m_owner.LogError(u"SetCurrent failed to set 3x3 Matrix - %s", path);
            return kFailure;
        }
        return 0;
    });
}

DWORD CSettingsMerge::PrinterStringPass() {
    MSXML6StoreBSTR& w = *m_pW;
    return ForEachNode(u"//PrinterEscString", [&](const std::u16string& path) -> DWORD {
        const auto text = ContextText(m_N);
        // The text is copied as it is, with no validation.
        if (!text) return 0;
        if (!w.SetString(text->c_str())) {
            m_owner.LogError(u"SetCurrent failed to PrinterEscString - %s", path);
            return kFailure;
        }
        return 0;
    });
}

DWORD CSettingsMerge::StreamOptionPass() {
    MSXML6StoreBSTR& w = *m_pW;
    return ForEachNode(u"//PellixStreamRequestOption", [&](const std::u16string&) -> DWORD {
        // The stored node is deleted, and the client's node is appended only when the delete
        // succeeded.
        if (w.DeleteContext()) w.AppendStore(&m_N);
        return 0;
    });
}

DWORD CSettingsMerge::PowerTimePass() {
    MSXML6StoreBSTR& w = *m_pW;
    long long sleep = 0;
    // Reads the copy after RangePass, so these are the accepted values. A missing node records no
    // time for that side.
    if (w.SetContext(u"//SleepTimeout/Range/Value")) {
        // A value node without text reads as -1 and fails like a negative value.
        sleep = ContextText(w) ? WideToInt(*ContextText(w)) : -1;
        if (sleep < 0) {
            m_owner.LogError(u"SetCurrent failed because cannot find Timeout value in Supported settings");
            return kFailure;
        }
        m_PowerTimes.bHasSleep = true;
        m_PowerTimes.wSleep = static_cast<WORD>(sleep);
    }
    if (w.SetContext(u"//OffTimeout/Range/Value")) {
        long long off = ContextText(w) ? WideToInt(*ContextText(w)) : -1;
        if (off < 0) {
            m_owner.LogError(u"SetCurrent failed because cannot find Timeout value in Supported settings");
            return kFailure;
        }
        // A positive off time below the sleep time is raised to it and written back: sleep 15 and
        // off 5 give off 15. An off time of 0 is kept.
        if (off > 0 && off < sleep) {
            w.SetString(plat::FormatWC(u"%d", static_cast<int>(sleep)).c_str());
            off = sleep;
        }
        m_PowerTimes.bHasOff = true;
        m_PowerTimes.wOff = static_cast<WORD>(off);
    }
    return 0;
}

void CSettingsMerge::EjectDirectionPass() {
    MSXML6StoreBSTR& w = *m_pW;
    // Looks at the client's set DocumentSource items; with fewer than two there is nothing to do.
    const auto sources = SelectAll(m_N, u"//Item[@Name=\"DocumentSource\"][@IsSet=\"true\"]");
    if (sources.size() < 2) return;
    sources[1].Restore();
    // The second source is used when it is a Feeder, otherwise the first.
    if (AttributeOf(m_N, u"Type") != u"Feeder") sources[0].Restore();
    // Only a current EjectDirection of exactly "Back" continues; a missing value stops here.
    if (TextAt(m_N, u"EjectDirection/Enum/Value[@IsCurrent=\"true\"]") != u"Back") return;
    if (!w.SetContext(u"//Item[@Name=\"DocumentSource\"][@ID=\"Tray\"]/EjectDirection/Enum")) return;
    const auto values = ElementChildren(w);
    // Only the first two values of the Tray's EjectDirection enum are examined.
    for (std::size_t i = 0; i < values.size() && i < 2; ++i) {
        values[i].Restore();
        const auto text = ContextText(w);
        // Front is made current and Back loses IsCurrent; each change records an adjustment.
        if (text == u"Front" && AttributeOf(w, u"IsCurrent") != u"true") {
            w.SetAttribute(u"IsCurrent", u"true");
            Adjusted();
        } else if (text == u"Back" && AttributeOf(w, u"IsCurrent")) {
            w.RemoveAttribute(u"IsCurrent");
            Adjusted();
        }
    }
}
