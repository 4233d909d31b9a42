/*
 * Converts the calibration record's 16-bit fields between device and host order and renders the
 * record as labelled trace text. The dump prints each field as it stands, so it reads correctly
 * only after conversion to host order.
 */
#include "lld/protocol/rudizor_calibration_format.h"

#include "lld/protocol/byte_order.h"
#include "platform/base/format.h"

void ConvertCalibrationFormatByteOrder(RudizorCalibrationFormat& record) {
    const auto b = rudizor::recordBytes(record);
    // These are the offsets of the nine WORD fields in the packed layout: 0 is PixelPerLine, 9 to
    // 19 are the six shading values and 22 and 24 are the true gray ones.
    for (std::size_t at : {0, 9, 11, 13, 15, 17, 19, 22, 24})
        rudizor::flip(b, at, 2);
}

std::u16string CalibrationFormatDumpText(const RudizorCalibrationFormat& c) {
    // The six Unused bytes are left out of the dump.
    return plat::FormatW(
        u"\nPixel Per Line: %u\nBytes Per Channel: %u\nLine Count: %u\nFlag: 0x%02X\nAbility1: 0x%02X\n"
        u"Red Gain: %u\nGreen Gain: %u\nBlue Gain: %u\nRed Shading Target: %u\nGreen Shading Target: %u\n"
        u"Blue Shading Target: %u\nRed Dark Shading: %u\nGreen Dark Shading: %u\nBlue Dark Shading: %u\n"
        u"True Gray Gain: %u\nTrue Gray Shading Target: %u\nTrue Gray Dark Shading: %u\n",
        c.PixelPerLine, c.BytesPerChannel, c.LineCount, c.Flag, c.Ability1, c.RedGain, c.GreenGain,
        c.BlueGain, c.RedShadingTarget, c.GreenShadingTarget, c.BlueShadingTarget, c.RedDarkShading,
        c.GreenDarkShading, c.BlueDarkShading, c.TrueGrayGain, c.TrueGrayShadingTarget,
        c.TrueGrayDarkShading);
}
