/*
 * Widens a fixed device text field to UTF-16, one byte to one character.
 */
#include "lld/protocol/device_text.h"

std::u16string DeviceText(std::span<const char> field) {
    std::u16string text;
    for (const char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0) break;
        // Control bytes are skipped rather than ending the text: a tab (0x09) vanishes, while 0xE9
        // stays as U+00E9.
        if (byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) continue;
        text.push_back(static_cast<char16_t>(byte));
    }
    return text;
}
