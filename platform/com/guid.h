#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include "platform/base/export.h"
#include "platform/base/hresult.h"

namespace plat {

// A 128-bit class, interface or device-class id, in the platform's field layout.
struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};

    friend bool operator==(const GUID&, const GUID&) = default;
    friend auto operator<=>(const GUID&, const GUID&) = default;
};
using CLSID = GUID;
using IID = GUID;
inline constexpr GUID GUID_NULL{};

// The registry form, "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}": braces, upper-case hex.
PLAT_API std::u16string guidToString(const GUID& guid);

// Parses the registry form, in either case, with or without braces (both or neither).
PLAT_API std::optional<GUID> parseGuid(std::u16string_view text);

// Writes the registry form and its terminator into `buffer` of `capacity` characters; returns the
// characters written including the terminator, or 0 when the buffer holds fewer than 39.
PLAT_API int StringFromGUID2(const GUID& guid, char16_t* buffer, int capacity);

// Parses the registry form (with braces); E_INVALIDARG for null or malformed text (the id is then zero).
PLAT_API HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid);
PLAT_API HRESULT IIDFromString(const char16_t* text, IID* iid);

}  // namespace plat
