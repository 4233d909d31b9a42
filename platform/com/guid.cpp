/*
 * Converts GUIDs to and from the 38-character registry form and offers the COM-style entry points
 * built on those two conversions. guidToString formats fixed-width upper-case hex. parseGuid
 * checks the length and the hyphen positions, then reads each field with readHex. StringFromGUID2
 * and CLSIDFromString adapt them to caller buffers and HRESULTs.
 */
#include "platform/com/guid.h"

#include "platform/base/format.h"
#include "platform/base/utf.h"

namespace plat {
namespace {

// Maps one character to its value 0 to 15, in either case; any other character, non-ASCII
// included, gives no value.
std::optional<unsigned> hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return std::nullopt;
}

// Reads `count` hex digits from `text` at `at` into `value`.
bool readHex(std::u16string_view text, std::size_t at, std::size_t count, std::uint64_t& value) {
    value = 0;
    // Callers keep at+count within text. Each digit shifts the value four bits, so "1F" gives
    // 0x1F, and eight digits fit easily in 64 bits.
    for (std::size_t k = 0; k < count; ++k) {
        const auto d = hexDigit(text[at + k]);
        if (!d) return false;
        value = (value << 4) | *d;
    }
    return true;
}

}  // namespace

std::u16string guidToString(const GUID& g) {
    return FormatWC(u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                    g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                    g.Data4[7]);
}

std::optional<GUID> parseGuid(std::u16string_view text) {
    if (text.size() == 38) {
        if (text.front() != u'{' || text.back() != u'}') return std::nullopt;
        text = text.substr(1, 36);
    }
    // With the braces stripped, the 36 characters hold hyphens at 8, 13, 18 and 23, and the hex
    // runs between them are read at fixed offsets.
    if (text.size() != 36 || text[8] != u'-' || text[13] != u'-' || text[18] != u'-' || text[23] != u'-')
        return std::nullopt;
    GUID g;
    std::uint64_t v = 0;
    if (!readHex(text, 0, 8, v)) return std::nullopt;
    g.Data1 = static_cast<std::uint32_t>(v);
    if (!readHex(text, 9, 4, v)) return std::nullopt;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!readHex(text, 14, 4, v)) return std::nullopt;
    g.Data3 = static_cast<std::uint16_t>(v);
    // Data4's first two bytes sit before the fourth hyphen, at offsets 19 and 21; the other six
    // follow it, from 24.
    static constexpr std::size_t kByteAt[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int k = 0; k < 8; ++k) {
        if (!readHex(text, kByteAt[k], 2, v)) return std::nullopt;
        g.Data4[k] = static_cast<std::uint8_t>(v);
    }
    return g;
}

int StringFromGUID2(const GUID& guid, char16_t* buffer, int capacity) {
    const std::u16string text = guidToString(guid);
    // The text is always 38 characters, so the capacity must be at least 39 to hold the
    // terminator.
    if (!buffer || capacity < static_cast<int>(text.size()) + 1) return 0;
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    return static_cast<int>(text.size()) + 1;
}

HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid) {
    if (!clsid) return E_INVALIDARG;
    *clsid = GUID_NULL;
    if (!text) return E_INVALIDARG;
    const std::u16string_view view(text, wideLength(text));
    if (view.size() != 38) return E_INVALIDARG;  // the braces are required here
    const auto parsed = parseGuid(view);
    if (!parsed) return E_INVALIDARG;
    *clsid = *parsed;
    return S_OK;
}

// Same parse and same results as CLSIDFromString, including the zeroed id on failure.
HRESULT IIDFromString(const char16_t* text, IID* iid) {
    return CLSIDFromString(text, iid);
}

}  // namespace plat
