#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the simulated KDX reports about itself, in one place. A test copies the default model, changes what
// it needs (another firmware revision, a broken inquiry, a short NVRAM reply) and hands it to the device.
namespace sim {

// The scanner's NVRAM contents in plain values; the device keeps them in its own 128-byte image.
struct Nvram {
    std::uint32_t padScans = 0;
    std::uint32_t adfSimplexScans = 0;
    std::uint32_t adfDuplexScans = 0;
    std::uint32_t flatbedScans = 0;
    std::array<std::int16_t, 6> edges{};  // leading and side edge: flatbed, ADF front, ADF rear
    std::uint16_t bornMonth = 0, bornDay = 0, bornYear = 0;
    std::uint16_t firstScanMonth = 0, firstScanDay = 0, firstScanYear = 0;
    std::uint16_t verticalMagnification = 0, horizontalMagnification = 0;
    std::uint8_t ccdType = 0, scanSpeed = 0;
    std::string serialNumber;  // up to 24 characters
    std::uint16_t powerSavingMinutes = 0;
    std::uint8_t autoFeed = 0;
    std::uint32_t rollerCount = 0, multifeedCount = 0, jamCount = 0;
    std::string identifyInfo, formalName;  // up to 16 characters each
    std::uint16_t powerOffMinutes = 0;
};

// The fields of the extended inquiry reply, by what they mean.
struct Inquiry {
    std::uint8_t qualifier = 6;
    std::string vendor, product, revision;  // 8, 16 and 4 characters at most
    std::uint16_t flatbedMaxWidth = 0, flatbedMaxLength = 0;
    std::uint16_t adfMaxWidth = 0, adfMaxLength = 0;  // 1/300 inch
    std::uint8_t adfHardMaxLengthHigh = 0;
    std::uint16_t adfHardMaxLength = 0;
    std::uint16_t transparencyMaxWidth = 0, transparencyMaxLength = 0;
    std::uint16_t scannerKind = 0;  // reply word 54
    std::uint16_t features = 0;     // reply word 56
    std::uint16_t opticalResolution = 0, maxResolution = 0, maxResolutionAlt = 0;
    std::vector<std::uint8_t> halftones;  // the halftone list (its count is its size)
    std::uint8_t errorDiffusionCount = 0;
    std::uint8_t lineartBound = 0, grayBound = 0, colorBound = 0, halftoneBound = 0, gray4Bound = 0,
                 errorDiffusionBound = 0;
    std::uint8_t buttons = 0;
    std::array<std::uint16_t, 4> words80{};   // reply words 80, 82, 84, 86
    std::array<std::uint8_t, 5> abilities{};  // reply bytes 88-92
    std::uint8_t yCbCr = 0;                   // reply byte 93
    std::uint8_t extraAbilities = 0;          // reply byte 96: bit 4 LCD strings, bit 0 complete JPEG files
    std::array<std::uint8_t, 4> bytes98{};
    std::array<std::uint8_t, 3> frontLevels{}, rearLevels{};  // reply bytes 103-105, 109-111
};

// One entry of the LCD string data: a 16-bit value and up to 258 bytes of text.
struct LcdString {
    std::uint16_t value = 0;
    std::string text;
};

// How the scanner scans, beyond what its records say.
struct ScanBehaviour {
    bool backgroundRaster = true;    // answers the background raster READ
    std::uint32_t cropPixels = 0;    // the auto-cropped width of raw images (0: 7/8 of the window's)
    std::uint32_t stripLines = 128;  // lines of a strip in the strip transfer mode
    // Renders one sheet's sides once per window and serves copies of them for every sheet after
    // (every page then shows page 1), so a benchmark measures the host, not the renderer.
    bool prerendered = false;
};

struct Model {
    Inquiry inquiry;
    // Served instead of the reply built from `inquiry` when set (a broken or hostile device).
    std::optional<std::vector<std::uint8_t>> inquiryReply;
    Nvram nvram;
    // The most NVRAM bytes (header included) a read returns, when set: a short reply.
    std::optional<std::size_t> nvramReplyLimit;
    bool nvramShortHeader = false;                     // the 4-byte header form
    std::array<std::uint8_t, 16> buttonStatus{};       // as the device sends it
    std::array<std::uint8_t, 32> calibrationFormat{};  // device order
    std::vector<LcdString> lcdStrings;
    std::uint32_t lcdStringValue = 0;  // the 32-bit value of the string information
    std::uint8_t duplexTransferMode = 0;
    std::uint16_t duplexTransferValue = 0;
    std::uint8_t lampStatus = 0;
    std::uint8_t adfStatus = 0;  // the media check's answer: 0 no paper
    // What a READ of image data delivers when set, instead of the scan of a sheet.
    std::vector<std::uint8_t> imageData;
    ScanBehaviour scan;
};

// This model as it leaves the factory.
Model defaultModel();

}  // namespace sim
