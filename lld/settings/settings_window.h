#pragma once
#include <array>
#include <string>
#include "lld/protocol/rudizor_window.h"
#include "lld/settings/gamma_tables.h"
#include "support/suite_types.h"

// What one document source needs for a scan: its 111-byte window descriptor (host order, distances in
// 1/1200 inch), its three gamma tables, its colour matrix, its ID and its head and tail truncation
// lengths (1/600 inch).
inline constexpr std::size_t kWindowDescriptorSize = 111;
using WindowDescriptor = std::array<BYTE, kWindowDescriptorSize>;  // a descriptor being built
static_assert(sizeof(RudizorWindow) == kWindowDescriptorSize && sizeof(RudizorColorMatrix) == kMatrixSize);

// Descriptor bytes the settings write and the scan code reads.
namespace window_byte {
inline constexpr std::size_t XRes = 2, YRes = 4, XStart = 6, YStart = 10, Width = 14, Length = 18;
inline constexpr std::size_t Brightness = 22, Threshold = 23, Contrast = 24, ImageComp = 25,
                             BitsPerChannel = 26;
inline constexpr std::size_t HalftoneNum = 27, RIF = 29, CompressType = 32, CompressArg = 33;
inline constexpr std::size_t FillShort = 36, FeedOptions = 39, VendorSP = 40, VSPLength = 41, ADF = 42;
inline constexpr std::size_t Highlight = 43, Shadow = 44, PixelNum = 45, LineNum = 47, UseTrans = 49;
inline constexpr std::size_t RExposure = 51, GExposure = 53, BExposure = 55, SetCapEx1 = 57;
inline constexpr std::size_t HiBytePixelNum = 59, HiByteLineNum = 60, BackgroundLines = 61, PagesPerJob = 62;
inline constexpr std::size_t MFDenable = 63, MFDlevel = 64, JpegQuality = 65, Blur = 78, Sharpen = 79;
inline constexpr std::size_t BlankPage = 81, AutoCrop = 87, Rotation = 96, FeedFlags = 107;
}  // namespace window_byte

struct SettingsWindow {
    RudizorWindow descriptor{};
    std::array<BYTE, kGammaBufferSize> gamma{};
    RudizorColorMatrix matrix{};
    std::u16string sourceId;
    DWORD headTruncation = 0;
    DWORD tailTruncation = 0;
};
