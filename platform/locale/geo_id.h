#pragma once
#include "platform/base/export.h"
#include "platform/base/types.h"

// The user's geographic location, as the platform's regional settings keep it: the decimal text of the
// REG_SZ value `Nation` under HKEY_CURRENT_USER\Control Panel\International\Geo of the prefix.
namespace plat {

using GEOID = LONG;
using GEOCLASS = DWORD;

inline constexpr GEOCLASS GEOCLASS_NATION = 16;
inline constexpr GEOID GEOID_NOT_AVAILABLE = -1;

// The nation's geographic id; GEOID_NOT_AVAILABLE for any other class, and when the value is missing, is
// not a REG_SZ or is not a positive decimal number. Any thread.
PLAT_API GEOID GetUserGeoID(GEOCLASS geoClass);

}  // namespace plat
