/*
 * Builds tone tables in two ways. ComputeToneTable draws a clamped straight line whose position
 * comes from intensity and whose steepness comes from contrast. TuneGammaCurve bends an existing
 * 256-entry table, but only when a registry switch is on. The fixed 256-entry table is also
 * defined here.
 */
#include "qz4hal/tone_table.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include "platform/registry/registry.h"
#include "platform/registry/registry_values.h"
#include "platform/registry/unique_key.h"

bool ComputeToneTable(std::int32_t intensity, std::int32_t contrast, void* table, std::size_t size) {
    if (size < kToneTableEntries || !table) return false;
    // A size of at least 65536 selects 16-bit entries. Any size from 256 up to that gives 256
    // 8-bit entries.
    const bool wide = size >= kToneTableWideEntries;
    const std::size_t n = wide ? kToneTableWideEntries : kToneTableEntries;
    const double maximum = wide ? 65535.0 : 255.0;
    const double u = std::clamp(intensity, 10, 90);
    const double q = std::clamp(contrast, 10, 90);
    const double f = static_cast<double>(n - 1);
    const double h = static_cast<double>(n) / 2;
    const double quarter = std::numbers::pi / 4;
    // Intensity moves the line sideways. At 50 the shift is 0.5f − 0.5f = 0. At 90 with n = 256 it
    // is 0.9 × 255 − 127.5 = 102.
    const double shift = u / 100 * f - f * 0.5;
    // Contrast sets the slope as tan((50 − q) · π/200 + π/4). At 50 this is tan(π/4) = 1. Clamping
    // q to 10..90 keeps the angle between π/20 and 9π/20, so the slope stays positive and finite.
    // At q = 90 the slope is about 0.16, which makes the output steeper.
    const double slope = std::tan(((50 - q) * 2 * quarter) / 100 + quarter);
    const double t = h * slope;
    // Inputs at or below `lower` map to 0, and inputs at or above `upper` map to f. For q = 50 and
    // n = 256, lower is 0 and upper is 256, so every entry equals its index (the identity).
    const double upper = h + t;
    const double lower = h - t;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = std::clamp(static_cast<double>(i) + shift, 0.0, f);
        const double a = w > lower && w < upper ? (w - h) / slope + h : w >= upper ? f : 0.0;
        // The value is rounded half up. The min keeps a shallow slope, whose line can pass f
        // before w reaches `upper`, inside the entry's range.
        const double entry = std::min(std::floor(a + 0.5), maximum);
        if (wide)
            static_cast<std::uint16_t*>(table)[i] = static_cast<std::uint16_t>(entry);
        else
            static_cast<std::uint8_t*>(table)[i] = static_cast<std::uint8_t>(entry);
    }
    return true;
}

// clang-format off
const std::uint8_t kQZ4FixedToneTable[kToneTableEntries] = {
    64, 64, 64, 64, 65, 67, 69, 70, 72, 73, 75, 76, 78, 79, 80, 82,
    83, 85, 86, 87, 89, 90, 91, 92, 94, 95, 96, 97, 98, 100, 101, 102,
    103, 104, 105, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 118, 119, 120,
    121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136,
    137, 138, 139, 139, 140, 141, 142, 143, 144, 145, 146, 146, 147, 148, 149, 150,
    151, 152, 152, 153, 154, 155, 157, 157, 158, 159, 160, 161, 161, 162, 163, 164,
    165, 165, 166, 167, 168, 169, 169, 170, 171, 172, 172, 173, 174, 175, 175, 176,
    177, 178, 178, 179, 180, 181, 181, 182, 183, 183, 184, 185, 186, 186, 187, 188,
    189, 190, 191, 191, 192, 193, 193, 194, 195, 195, 196, 197, 198, 198, 199, 200,
    200, 201, 202, 202, 203, 204, 204, 205, 206, 206, 207, 208, 208, 209, 209, 210,
    211, 211, 212, 213, 213, 214, 215, 215, 216, 217, 218, 218, 219, 220, 220, 221,
    222, 222, 223, 223, 224, 225, 225, 226, 226, 227, 228, 228, 229, 230, 230, 231,
    231, 232, 233, 233, 234, 234, 235, 236, 236, 237, 237, 238, 238, 239, 240, 240,
    241, 241, 242, 243, 244, 244, 245, 245, 246, 247, 247, 248, 248, 249, 249, 250,
    251, 251, 252, 252, 253, 253, 254, 254, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
};
// clang-format on

namespace {

bool tuningEnabled() {
    plat::UniqueKey key;
    if (plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE,
                            u"SOFTWARE\\Brantomel\\Zentrova 4.0\\Global\\TuneGammaForXIR", 0,
                            plat::KEY_READ | plat::KEY_WOW64_64KEY, key.out()) != 0)
        return false;
    // The key is opened in the 64-bit view. A missing value or a value other than 1 leaves tuning
    // off.
    return plat::queryDwordValue(key.get(), u"Enabled") == 1u;
}

// The curve for one entry with gamma 1.0.
std::uint8_t curve(int x, int b, int k) {
    // Intensity maps to e in [−1, 1). A negative e scales the value down toward 0, and a
    // non-negative e lifts it toward 1.
    const double e = (b - 128) / 128.0;
    const double v = x / 255.0;
    const double y = e < 0 ? (e + 1) * v : (1 - v) * e + v;
    // Contrast bends the value around 0.5, symmetrically from whichever end is nearer. At k = 128,
    // p is 0, the exponent is 1 and l = m, so z = y.
    const double p = (k - 128) / 128.0;
    const double m = std::max(y > 0.5 ? 1 - y : y, 0.0);
    const double exponent = p < 0 ? p + 1 : p == 1 ? 127.0 : 1 / (1 - p);
    const double l = std::pow(2 * m, exponent) * 0.5;
    const double z = y > 0.5 ? 1 - l : l;
    return static_cast<std::uint8_t>(std::clamp(z * 255, 0.0, 255.0));
}

}  // namespace

void TuneGammaCurve(std::uint8_t* table, std::int32_t intensity, std::int32_t contrast) {
    if (!table || !tuningEnabled()) return;
    // Integer scaling maps 50 to 128, the neutral point for both curve inputs. The min caps 100 at
    // 255.
    const int b = std::min(intensity * 256 / 100, 255);
    const int k = std::min(contrast * 256 / 100, 255);
    for (std::size_t i = 0; i < kToneTableEntries; ++i)
        table[i] = curve(table[i], b, k);
}
