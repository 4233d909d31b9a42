/*
 * Exercises CTWAINNumber and the unit conversions built on it. A CTWAINNumber holds either a plain
 * integer or a 16.16 fixed-point raw value, which is the number times 65536. Arithmetic that mixes
 * the two kinds yields fixed, and division yields fixed in every combination tested. The
 * conversions take fixed values and return fixed values.
 */
#include "qz4hal/twain/twain_number.h"

#include <gtest/gtest.h>
#include "qz4hal/twain/twain_units.h"

namespace {

// Builds a fixed number from a raw value of value × 65536, truncated toward zero by the cast, so
// fixed(3.49) holds 228720 and fixed(2.54) holds 166461.
constexpr CTWAINNumber fixed(double value) {
    return CTWAINNumber(static_cast<std::int64_t>(value * 65536), true);
}

TEST(CTWAINNumber, DividesIntoFixedPoint) {
    const CTWAINNumber half = CTWAINNumber(7) / CTWAINNumber(2);
    EXPECT_TRUE(half.IsFixed());
    // 7 / 2 is 3.5, raw 229376, and each mix of plain and fixed operands gives the same raw value.
    EXPECT_EQ(half.Value(), 3 * 65536 + 32768);
    EXPECT_EQ((fixed(7) / fixed(2)).Value(), 3 * 65536 + 32768);
    EXPECT_EQ((fixed(7) / CTWAINNumber(2)).Value(), 3 * 65536 + 32768);
    EXPECT_EQ((CTWAINNumber(7) / fixed(2)).Value(), 3 * 65536 + 32768);
}

TEST(CTWAINNumber, RoundsFixedValuesAndTruncatesPlainOnes) {
    struct Case {
        CTWAINNumber n;
        std::int32_t i32;
        std::int16_t i16;
    };
    // ToInt32 rounds fixed values half up, so 3.5 gives 4, -0.5 gives 0 and -1.5 gives -1, while
    // plain values pass unchanged. ToInt16 keeps only the low 16 bits, so 40000 reads -25536 and
    // 70000 reads 4464.
    const Case kCases[] = {
        {fixed(3.5), 4, 4},
        {fixed(3.49), 3, 3},
        {fixed(-0.5), 0, 0},
        {fixed(-1.25), -1, -1},
        {fixed(-1.5), -1, -1},
        {fixed(40000), 40000, -25536},
        {CTWAINNumber(70000), 70000, 4464},
        {CTWAINNumber(-3), -3, -3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.n.Value() << (c.n.IsFixed() ? " fixed" : " plain"));
        EXPECT_EQ(c.n.ToInt32(), c.i32);
        EXPECT_EQ(c.n.ToInt16(), c.i16);
    }
}

TEST(CTWAINNumber, GivesFix32) {
    struct Case {
        CTWAINNumber n;
        TW_INT16 whole;
        TW_UINT16 frac;
    };
    // Whole is the floor and Frac the fraction above it: -1.25 is -2 + 0.75, and 0.75 × 65536 is
    // 0xC000.
    const Case kCases[] = {{fixed(-1.25), -2, 0xC000},
                           {fixed(2.5), 2, 0x8000},
                           {CTWAINNumber(300), 300, 0},
                           {CTWAINNumber(-7), -7, 0}};
    for (const Case& c : kCases) {
        const TW_FIX32 f = c.n.ToFix32();
        EXPECT_EQ(f.Whole, c.whole);
        EXPECT_EQ(f.Frac, c.frac);
        // FromFix32 gives a fixed number, so a plain value comes back scaled by 65536.
        EXPECT_EQ(CTWAINNumber::FromFix32(f).Value(), c.n.IsFixed() ? c.n.Value() : c.n.Value() * 65536);
    }
}

TEST(CTWAINNumber, MixedArithmeticTurnsFixed) {
    // Adding a plain 2 to a fixed 0.5 gives fixed 2.5, while a sum of two plain numbers stays
    // plain.
    const CTWAINNumber sum = CTWAINNumber(2) + fixed(0.5);
    EXPECT_TRUE(sum.IsFixed());
    EXPECT_EQ(sum.Value(), fixed(2.5).Value());
    EXPECT_EQ((fixed(0.5) - CTWAINNumber(2)).Value(), fixed(-1.5).Value());
    EXPECT_EQ((CTWAINNumber(2) + CTWAINNumber(3)).Value(), 5);
    EXPECT_FALSE((CTWAINNumber(2) + CTWAINNumber(3)).IsFixed());
    const CTWAINNumber product = fixed(1.5) * CTWAINNumber(3);
    EXPECT_TRUE(product.IsFixed());
    EXPECT_EQ(product.Value(), fixed(4.5).Value());
    EXPECT_EQ((fixed(1.5) * fixed(-2)).Value(), fixed(-3).Value());
    EXPECT_EQ((CTWAINNumber(6) * CTWAINNumber(7)).Value(), 42);
    EXPECT_TRUE(fixed(1) > fixed(0.5));
    EXPECT_TRUE(fixed(-1) < fixed(0.5));
}

TEST(TwainUnits, ConvertLengthsAndResolutionsBothWays) {
    // A length of `unitValue` in the unit reads as `inchesRaw` / 65536 inches (truncating division, so
    // 2.54 cm are 65535: 1.0 once rounded); one inch is `oneInchRaw` / 65536 of the unit.
    struct Case {
        TW_UINT16 units;
        double unitValue;
        std::int64_t inchesRaw;
        std::int64_t oneInchRaw;
    };
    // Pixels and unit code 9 convert to 0 in both directions, yet the result still reports itself
    // as fixed.
    const Case kCases[] = {
        {TWUN_INCHES, 2.0, 131072, 65536},
        {TWUN_CENTIMETERS, 2.54, 65535, 166461},
        {TWUN_PICAS, 12.0, 131072, 6 * 65536},
        {TWUN_POINTS, 144.0, 131072, 72 * 65536},
        {TWUN_TWIPS, 2880.0, 131072, 1440 * 65536},
        {TWUN_MILLIMETERS, 25.4, 65535, 1664614},
        {TWUN_PIXELS, 300.0, 0, 0},
        {9, 1.0, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "units " << c.units);
        const CTWAINNumber inches = LengthToInches(fixed(c.unitValue), c.units);
        EXPECT_TRUE(inches.IsFixed());
        EXPECT_EQ(inches.Value(), c.inchesRaw);
        EXPECT_EQ(LengthFromInches(fixed(1), c.units).Value(), c.oneInchRaw);
        // A resolution in dots per unit converts with the opposite factor.
        EXPECT_EQ(ResolutionFromInches(fixed(1), c.units).Value(), LengthToInches(fixed(1), c.units).Value());
        EXPECT_EQ(ResolutionToInches(fixed(1), c.units).Value(), c.oneInchRaw);
    }
    EXPECT_EQ(LengthToInches(fixed(2.54), TWUN_CENTIMETERS).ToInt32(), 1);
    // A resolution goes the other way: 118.11 dots per centimetre are 300 dots per inch.
    EXPECT_EQ(ResolutionToInches(fixed(100), TWUN_CENTIMETERS).Value(), fixed(100).Value() * 254 / 100);
    // 118.11 × 2.54 is just under 300, and the result reaches 300 only because ToInt32 rounds
    // fixed values instead of truncating them.
    EXPECT_EQ(ResolutionToInches(fixed(118.11), TWUN_CENTIMETERS).ToInt32(), 300);
    EXPECT_EQ(ResolutionFromInches(fixed(254), TWUN_CENTIMETERS).Value(), fixed(100).Value());
    EXPECT_EQ(ResolutionToInches(fixed(300), TWUN_PIXELS).Value(), 0);
    // CapabilityToInches picks the conversion by capability: a resolution scales by 254/100, a
    // length by 100/254, and brightness passes through unchanged.
    EXPECT_EQ(CapabilityToInches(ICAP_XRESOLUTION, fixed(100), TWUN_CENTIMETERS).Value(), fixed(254).Value());
    EXPECT_EQ(CapabilityToInches(ICAP_PHYSICALWIDTH, fixed(2.54), TWUN_CENTIMETERS).Value(), 65535);
    EXPECT_EQ(CapabilityToInches(ICAP_BRIGHTNESS, fixed(2.54), TWUN_CENTIMETERS).Value(),
              fixed(2.54).Value());
}

}  // namespace
