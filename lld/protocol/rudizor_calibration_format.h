#pragma once
#include <cstddef>
#include <string>
#include "support/suite_types.h"

// The scanner's calibration format (32 bytes, host order; the 16-bit fields come big-endian).
struct __attribute__((packed)) RudizorCalibrationFormat {
    WORD PixelPerLine;
    BYTE BytesPerChannel;
    BYTE LineCount;
    BYTE Flag;
    BYTE Ability1;
    BYTE RedGain;
    BYTE GreenGain;
    BYTE BlueGain;
    WORD RedShadingTarget;
    WORD GreenShadingTarget;
    WORD BlueShadingTarget;
    WORD RedDarkShading;
    WORD GreenDarkShading;
    WORD BlueDarkShading;
    BYTE TrueGrayGain;
    WORD TrueGrayShadingTarget;
    WORD TrueGrayDarkShading;
    BYTE Unused[6];
};
static_assert(sizeof(RudizorCalibrationFormat) == 32);
static_assert(offsetof(RudizorCalibrationFormat, RedShadingTarget) == 9);
static_assert(offsetof(RudizorCalibrationFormat, TrueGrayShadingTarget) == 22);

// Turns the 16-bit fields between device and host order; the same call works both ways.
void ConvertCalibrationFormatByteOrder(RudizorCalibrationFormat& record);

// The record's trace dump.
std::u16string CalibrationFormatDumpText(const RudizorCalibrationFormat& record);
