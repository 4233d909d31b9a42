#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/types.h"

// Security identifiers in the platform's byte layout: revision 1, the count of sub-authorities, the
// 48-bit identifier authority (big-endian), then each sub-authority as a 32-bit little-endian word.
//
// The accounts of the substitute machine are the host's: a user is S-1-22-1-<uid>, a group
// S-1-22-2-<gid>; the world is S-1-1-0. Wherever the suite forms a registry path from a user or compares
// users it uses the decimal uid (HKU\<uid>), never these; the binary identifiers only travel inside
// security descriptors. Any thread.
namespace plat {

using PSID = void*;

enum WELL_KNOWN_SID_TYPE { WinWorldSid = 1 };

inline constexpr BYTE SID_REVISION = 1;
inline constexpr BYTE SID_MAX_SUB_AUTHORITIES = 15;
inline constexpr DWORD SECURITY_MAX_SID_SIZE = 8 + 4 * SID_MAX_SUB_AUTHORITIES;

// TRUE when the bytes at `sid` are a SID of revision 1 with at most 15 sub-authorities.
PLAT_API BOOL IsValidSid(PSID sid);
// The byte size of a valid SID (0 for an invalid one, with 1337).
PLAT_API DWORD GetLengthSid(PSID sid);
// Writes the well-known SID (only the world is known here; 87 for any other, `domain` is ignored);
// a buffer smaller than needed answers 122 with the size in `size`.
PLAT_API BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID domain, PSID sid, DWORD* size);

}  // namespace plat

namespace plat::detail {

// The bytes of a SID with that authority and those sub-authorities.
PLAT_API std::vector<BYTE> makeSid(std::uint64_t authority, std::span<const DWORD> subAuthorities);
// The SID's text "S-1-<authority>-<sub>-..."; nothing when the bytes are no valid SID of that size.
PLAT_API std::optional<std::u16string> sidText(std::span<const BYTE> sid);
// The byte size of the SID starting at `bytes`, when a whole valid SID lies there.
std::optional<std::size_t> sidSize(std::span<const BYTE> bytes);

}  // namespace plat::detail
