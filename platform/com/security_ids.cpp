/*
 * Builds, measures and formats SIDs in the byte layout the header describes. The detail helpers
 * take spans and check that a whole SID lies inside them. The exported functions take a raw
 * pointer and judge a SID by its first two bytes alone. CreateWellKnownSid builds the world SID
 * with makeSid and follows the two-call size protocol.
 */
#include "platform/com/security_ids.h"

#include <cstring>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"

namespace plat::detail {

std::optional<std::size_t> sidSize(std::span<const BYTE> bytes) {
    // The size is 8 header bytes plus 4 per sub-authority: one sub-authority gives 12 bytes, the
    // maximum of 15 gives 68.
    if (bytes.size() < 8 || bytes[0] != SID_REVISION || bytes[1] > SID_MAX_SUB_AUTHORITIES)
        return std::nullopt;
    const std::size_t size = 8 + 4 * static_cast<std::size_t>(bytes[1]);
    if (bytes.size() < size) return std::nullopt;
    return size;
}

std::vector<BYTE> makeSid(std::uint64_t authority, std::span<const DWORD> subAuthorities) {
    std::vector<BYTE> sid{SID_REVISION, static_cast<BYTE>(subAuthorities.size())};
    // The 48-bit authority is written big-endian, top byte first, from shift 40 down to 0.
    for (int shift = 40; shift >= 0; shift -= 8)
        sid.push_back(static_cast<BYTE>(authority >> shift));
    // Sub-authorities are written little-endian, unlike the authority.
    for (const DWORD sub : subAuthorities)
        for (int shift = 0; shift < 32; shift += 8)
            sid.push_back(static_cast<BYTE>(sub >> shift));
    return sid;
}

std::optional<std::u16string> sidText(std::span<const BYTE> sid) {
    const auto size = sidSize(sid);
    // A span longer than its SID is refused, so callers must pass exactly the SID's bytes.
    if (!size || *size != sid.size()) return std::nullopt;
    std::uint64_t authority = 0;
    for (std::size_t i = 2; i < 8; ++i)
        authority = authority << 8 | sid[i];
    // Example: makeSid(1, {0}) gives 01 01 00 00 00 00 00 01 00 00 00 00, which reads back as
    // S-1-1-0.
    std::string text = "S-1-" + std::to_string(authority);
    for (std::size_t at = 8; at < sid.size(); at += 4) {
        const DWORD sub = static_cast<DWORD>(sid[at]) | static_cast<DWORD>(sid[at + 1]) << 8 |
                          static_cast<DWORD>(sid[at + 2]) << 16 | static_cast<DWORD>(sid[at + 3]) << 24;
        text += "-" + std::to_string(sub);
    }
    // The text holds only ASCII digits, letters and dashes, so widening each char gives the same
    // string.
    return std::u16string(text.begin(), text.end());
}

}  // namespace plat::detail

namespace plat {
namespace {

// A SID pointer is read header first: the count says how many bytes belong to it.
std::optional<std::size_t> sidAt(PSID sid) {
    if (!sid) return std::nullopt;
    const auto* bytes = static_cast<const BYTE*>(sid);
    // Only these two bytes are read; the bytes the count says follow are not inspected.
    if (bytes[0] != SID_REVISION || bytes[1] > SID_MAX_SUB_AUTHORITIES) return std::nullopt;
    return 8 + 4 * static_cast<std::size_t>(bytes[1]);
}

}  // namespace

BOOL IsValidSid(PSID sid) {
    return sidAt(sid) ? TRUE : FALSE;
}

DWORD GetLengthSid(PSID sid) {
    const auto size = sidAt(sid);
    if (!size) {
        // 0 works as the failure value because no valid SID is shorter than 8 bytes.
        SetLastError(ERROR_INVALID_SID);
        return 0;
    }
    return static_cast<DWORD>(*size);
}

BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID, PSID sid, DWORD* size) {
    if (type != WinWorldSid || !size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    constexpr DWORD kWorld[] = {0};
    const std::vector<BYTE> world = detail::makeSid(1, kWorld);
    // A null buffer or a short size reports the 12 bytes the world SID needs, ready for a second
    // call.
    if (!sid || *size < world.size()) {
        *size = static_cast<DWORD>(world.size());
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(sid, world.data(), world.size());
    *size = static_cast<DWORD>(world.size());
    return TRUE;
}

}  // namespace plat
