#pragma once
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "platform/base/types.h"

// The sides of a scan job as files a person opens, for the scan tools (kdx-scan through the driver,
// kdx-hal-scan through the HAL): each side of each sheet becomes page-P-front / page-P-back, .jpg for a
// compressed image as it came, .ppm, .pgm or .pbm for raw colour, gray and line art, with a document
// beside it as .xml (none for a side without one). An image of both sides (line-interleaved blocks of
// LinesPerSide lines) is split into its two sides.

// The text of the first <name>...</name> of a document the driver made (well-formed, no attributes on
// the elements read here); empty when it is not there.
std::u16string elementText(std::u16string_view doc, std::u16string_view name);

// What the side files take from one piece of a side: which side it belongs to and how its bytes lie.
struct SideFormat {
    long page = 0;
    std::u16string side;      // "Front", "Back", or "Both" for an image of both sides
    bool compressed = false;  // the bytes go out as they came (.jpg)
    long bitsPerPixel = 0;    // 24 colour, 8 gray, 1 line art
    long bytesPerLine = 0;
    long width = 0;
    long length = 0;           // the lines a compressed image says it has
    bool bgr = false;          // colour bytes in BGR order
    bool blackIsZero = false;  // line art with 0 for black
    long linesPerSide = 0;     // of an image of both sides: lines of one side per block
    bool backFirst = false;    // of an image of both sides: its first block is of the back
};

// The format an image metadata document of the driver describes.
SideFormat SideFormatOf(std::u16string_view metadata);

// One side of one sheet as it arrives: its bytes go to a file of their own beside the images as they
// come, so no side is ever held whole; the image is made from it when the side ends.
struct SideImage {
    std::filesystem::path raw;
    std::ofstream stream;
    std::uint64_t bytes = 0;
    SideFormat format;        // of its last piece
    std::u16string document;  // written beside it: that of its last piece, or the one its end was given
    bool complete = false;    // its last piece came
    std::string said;         // the lines saying which files it became, not yet said
};

// The sides of a job in the order they began, written into one folder. The lines it says and writes on
// failure begin with the tool's name.
class SideFiles final {
  public:
    SideFiles(std::filesystem::path folder, std::string tool);
    SideFiles(const SideFiles&) = delete;
    SideFiles& operator=(const SideFiles&) = delete;
    // The raw files of sides that never ended go; those of ended sides went when their images were made.
    ~SideFiles();

    // One piece of the side `format` names, with the document to write beside it; with `ends` its images
    // are made. False with the reason on `err` when a file cannot be written.
    bool add(std::span<const plat::BYTE> bytes, const SideFormat& format, std::u16string document, bool ends,
             std::ostream& err);
    // Makes the images of every side begun and not ended, each with `document` beside it in place of its
    // last piece's; false at the first that cannot be written.
    bool endSides(std::ostream& err, std::u16string_view document);

    // What every ended side became and was not said yet, in the order the sides began.
    void say(std::ostream& out);

  private:
    using Key = std::pair<long, std::u16string>;
    bool finish(const Key& key, SideImage& side, std::ostream& err);

    const std::filesystem::path folder_;
    const std::string tool_;
    std::map<Key, SideImage> sides_;
    std::vector<Key> order_;
};
