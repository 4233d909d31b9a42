/*
 * Renders the first bytes of a buffer as comma-joined hex, with a marker when bytes were cut off.
 */
#include "lld/protocol/format_hex_bytes.h"

#include <algorithm>
#include "platform/base/format.h"

std::u16string FormatHexBytes(std::span<const BYTE> bytes) {
    constexpr std::size_t kShown = 10;
    const std::size_t shown = std::min(bytes.size(), kShown);
    std::u16string text;
    for (std::size_t i = 0; i < shown; ++i) {
        const bool last = i + 1 == shown;
        // For 12 bytes, ten are shown: nine end in a comma and the tenth is followed by " (...)".
        // An empty span never enters the loop and gives empty text.
        text += plat::FormatW(!last                   ? u"0x%02X,"
                              : bytes.size() > kShown ? u"0x%02X (...)"
                                                      : u"0x%02X",
                              bytes[i]);
    }
    return text;
}
