/*
 * Reads a string value into a buffer bounded by the caller's byte limit and checks its type. It
 * then applies the chosen StringEnd rule to find where the text ends. The optional and presence
 * forms wrap the same query.
 */
#include "support/registry_string.h"

#include <vector>
#include "platform/base/win32_error.h"

plat::LSTATUS ReadRegistryString(plat::HKEY key, const char16_t* name, plat::DWORD maxBytes, StringEnd end,
                                 std::u16string& value, StringTypes types) {
    // One character more than the value may fill, so the text always finds a NUL.
    std::vector<char16_t> buffer(maxBytes / sizeof(char16_t) + 1, u'\0');
    plat::DWORD type = 0;
    // The query may fill only maxBytes, so the extra zeroed character of the buffer is never
    // written.
    plat::DWORD size = maxBytes;
    if (const plat::LSTATUS rc = plat::RegQueryValueExW(key, name, nullptr, &type,
                                                        reinterpret_cast<plat::BYTE*>(buffer.data()), &size);
        rc != 0)
        return rc;
    // REG_EXPAND_SZ passes only with TextOrExpandable, and nothing in it is expanded.
    if (type != plat::REG_SZ && (types == StringTypes::TextOnly || type != plat::REG_EXPAND_SZ))
        return plat::ERROR_INVALID_DATA;
    std::u16string text(buffer.data(), size / sizeof(char16_t));
    // An odd byte count is never taken as terminated, and the half character is cut off when the
    // text is built.
    const bool terminated = size % sizeof(char16_t) == 0 && !text.empty() && text.back() == u'\0';
    switch (end) {
        case StringEnd::FirstNul:
            break;
        case StringEnd::TerminatorFirstNul:
            if (!terminated) return plat::ERROR_INVALID_DATA;
            break;
        case StringEnd::TerminatorOrEmpty:
            if (size == 0) {
                value.clear();
                return 0;
            }
            [[fallthrough]];
        // Data "ab\0c\0" reads as "ab\0c" here, as "ab" under FirstNul and TerminatorFirstNul, and
        // as "ab\0c" under TrailingNuls.
        case StringEnd::Terminator:
            if (!terminated) return plat::ERROR_INVALID_DATA;
            text.pop_back();
            value = std::move(text);
            return 0;
        case StringEnd::TrailingNuls:
            while (!text.empty() && text.back() == u'\0')
                text.pop_back();
            value = std::move(text);
            return 0;
    }
    // Only FirstNul and TerminatorFirstNul reach this cut.
    if (const std::size_t nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
    value = std::move(text);
    return 0;
}

std::optional<std::u16string> QueryRegistryString(plat::HKEY key, const char16_t* name, plat::DWORD maxBytes,
                                                  StringEnd end, StringTypes types) {
    std::u16string value;
    if (ReadRegistryString(key, name, maxBytes, end, value, types) != 0) return std::nullopt;
    return value;
}

bool HasRegistryValue(plat::HKEY key, const char16_t* name) {
    plat::DWORD size = 0;
    return plat::RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size) == 0;
}
