/*
 * Reads the user's nation id from the registry's Nation string and accepts it only as a positive
 * decimal number; any other class or failure gives GEOID_NOT_AVAILABLE.
 */
#include "platform/locale/geo_id.h"

#include <charconv>
#include <string>
#include "platform/base/utf.h"
#include "platform/registry/unique_key.h"

namespace plat {

GEOID GetUserGeoID(GEOCLASS geoClass) {
    if (geoClass != GEOCLASS_NATION) return GEOID_NOT_AVAILABLE;
    UniqueKey geo;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Control Panel\\International\\Geo", 0, KEY_QUERY_VALUE,
                      geo.out()) != 0)
        return GEOID_NOT_AVAILABLE;
    char16_t text[16] = {};
    DWORD type = 0, size = sizeof(text) - sizeof(char16_t);  // room for a terminator we add ourselves
    if (RegQueryValueExW(geo.get(), u"Nation", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != 0 ||
        type != REG_SZ)
        return GEOID_NOT_AVAILABLE;
    // size is in bytes as the query reports it; an odd final byte is dropped by the division.
    std::u16string_view digits(text, size / sizeof(char16_t));
    // Trailing nulls stored in the value are not part of the number.
    while (!digits.empty() && digits.back() == u'\0')
        digits.remove_suffix(1);
    const std::string narrow = toUtf8(digits);
    GEOID id = 0;
    const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), id);
    // The whole text must parse: "244" gives 244, while "244x", "-5", "0" and an empty string are
    // rejected.
    if (error != std::errc() || end != narrow.data() + narrow.size() || id <= 0) return GEOID_NOT_AVAILABLE;
    return id;
}

}  // namespace plat
