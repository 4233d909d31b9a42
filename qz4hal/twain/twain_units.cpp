/*
 * Converts fixed numbers between a source's unit and inches through an integer ratio chosen per
 * unit. Lengths to inches scale by per / count. Resolutions, being dots per unit, use the opposite
 * direction for the same call. A unit outside the table, pixels included, yields a zero number.
 * The capability wrappers pick the length or resolution conversion by capability id and pass every
 * other capability through unchanged.
 */
#include "qz4hal/twain/twain_units.h"

namespace {

// How many of the unit make up `per` inches: to inches multiplies by per / count, from inches by
// count / per.
struct UnitRatio {
    std::int64_t per;
    std::int64_t count;
};

bool ratioOf(TW_UINT16 units, UnitRatio& ratio) {
    switch (units) {
        case TWUN_INCHES:
            ratio = {1, 1};
            return true;
        case TWUN_CENTIMETERS:
            // 1 cm is 100/254 inch, so 2.54 cm becomes 2.54 × 100 / 254 = 1 inch.
            ratio = {100, 254};
            return true;
        case TWUN_PICAS:
            ratio = {1, 6};
            return true;
        case TWUN_POINTS:
            ratio = {1, 72};
            return true;
        case TWUN_TWIPS:
            ratio = {1, 1440};
            return true;
        case TWUN_MILLIMETERS:
            // 25.4 mm becomes 25.4 × 10 / 254 = 1 inch.
            ratio = {10, 254};
            return true;
        default:
            return false;
    }
}

CTWAINNumber scaled(const CTWAINNumber& value, std::int64_t times, std::int64_t by) {
    return CTWAINNumber(value * CTWAINNumber(times)) / CTWAINNumber(by);
}

CTWAINNumber convert(const CTWAINNumber& value, TW_UINT16 units, bool toInches) {
    UnitRatio ratio{};
    // TWUN_PIXELS has no case, so it lands here along with unknown units.
    if (!ratioOf(units, ratio)) return CTWAINNumber(0, true);
    // Only inches has per equal to count, so inches are returned without any arithmetic.
    if (ratio.per == ratio.count) return value;
    return toInches ? scaled(value, ratio.per, ratio.count) : scaled(value, ratio.count, ratio.per);
}

}  // namespace

CTWAINNumber LengthToInches(const CTWAINNumber& value, TW_UINT16 units) {
    return convert(value, units, true);
}
CTWAINNumber LengthFromInches(const CTWAINNumber& value, TW_UINT16 units) {
    return convert(value, units, false);
}
// 100 dots per cm becomes 100 × 254 / 100 = 254 dots per inch, which is the from-inches direction
// of the length ratio.
CTWAINNumber ResolutionToInches(const CTWAINNumber& value, TW_UINT16 units) {
    return convert(value, units, false);
}
CTWAINNumber ResolutionFromInches(const CTWAINNumber& value, TW_UINT16 units) {
    return convert(value, units, true);
}

bool IsLengthCapability(TW_UINT16 cap) {
    return cap == ICAP_PHYSICALWIDTH || cap == ICAP_PHYSICALHEIGHT || cap == ICAP_MINIMUMHEIGHT ||
           cap == ICAP_MINIMUMWIDTH;
}

bool IsResolutionCapability(TW_UINT16 cap) {
    return cap == ICAP_XRESOLUTION || cap == ICAP_YRESOLUTION || cap == ICAP_XNATIVERESOLUTION ||
           cap == ICAP_YNATIVERESOLUTION;
}

CTWAINNumber CapabilityToInches(TW_UINT16 cap, const CTWAINNumber& value, TW_UINT16 units) {
    if (IsLengthCapability(cap)) return LengthToInches(value, units);
    if (IsResolutionCapability(cap)) return ResolutionToInches(value, units);
    return value;
}

CTWAINNumber CapabilityFromInches(TW_UINT16 cap, const CTWAINNumber& value, TW_UINT16 units) {
    if (IsLengthCapability(cap)) return LengthFromInches(value, units);
    if (IsResolutionCapability(cap)) return ResolutionFromInches(value, units);
    return value;
}
