#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "platform/devices/shared_bytes.h"

// How the simulated scanner hands one sheet's image data to the host, READ by READ, in the duplex
// transfer mode it reports.
//
// Each READ returns at most what it asks for, never more than the rest of the current strip. The READ
// that brings a side's last byte ends with the end-of-image condition (the blank-page condition for a
// side found blank), the READ that brings a strip's last byte with the strip-end condition; both carry
// the width in pixels and the lines of that strip (of the image, when it has one strip). Which side the
// next READ serves:
//   AlternateReads  the other side after every READ, while the other side still has data; a request
//                   for the cropped width between two READs keeps the side for the next one.
//   Blocks          raw duplex data as one image: `blockLines` front lines, as many back lines, and so on.
//   SideAfterSide   the whole front image, then the whole back image.
//   AlternateStrips the other side after each strip, while the other side still has data.
namespace sim {

enum class TransferMode : std::uint8_t { AlternateReads, Blocks, SideAfterSide, AlternateStrips };

// One side's image as the scanner sends it.
struct SideImage {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> stripEnds;  // cumulative; the last is bytes.size()
    std::vector<std::uint32_t> stripLines;
    std::uint32_t pixels = 0;        // width in pixels, reported with each strip end and image end
    std::uint32_t bytesPerLine = 0;  // the (cropped) width in bytes
    bool blank = false;              // ends with the blank-page condition
};

enum class ReadEnd : std::uint8_t { None, Strip, Image, Blank };

// The sides a transfer serves are shared, never copied: a scanner serving pre-rendered pages hands the
// same images to every sheet, and each READ is a view into them.
using SharedSide = std::shared_ptr<const SideImage>;

struct ImageRead {
    plat::SharedBytes bytes;  // a part of the side's image
    ReadEnd end = ReadEnd::None;
    std::uint32_t width = 0, lines = 0;  // with an end: pixels per line, lines of the strip or image
    int side = 0;                        // 0 front, 1 back
};

class SheetTransfer final {
  public:
    // `sides` holds the images as servedSides made them: one (simplex: the side in `firstSide`, or the
    // merged image of Blocks) or two (front, back).
    SheetTransfer(std::vector<SharedSide> sides, TransferMode mode, int firstSide = 0);

    ImageRead read(std::uint32_t length);
    // The host asked for the cropped width: the next READ stays on the side just read.
    void keepSide() { switchPending_ = false; }
    bool finished() const;
    // The cropped width in bytes of the side the last READ served.
    std::uint32_t lastBytesPerLine() const { return sides_[last_].image->bytesPerLine; }

  private:
    struct Cursor {
        SharedSide image;
        std::size_t at = 0;
        std::size_t strip = 0;
        bool ended = false;
    };
    std::size_t otherOf(std::size_t side) const { return sides_.size() > 1 ? 1 - side : side; }

    std::vector<Cursor> sides_;
    TransferMode mode_;
    std::size_t current_ = 0, last_ = 0;
    bool switchPending_ = false;
    int firstSide_ = 0;
};

// Interleaves two raw images of the same width into one: `blockLines` lines of the front, then of the
// back, to the end of both.
SideImage interleaveBlocks(const SideImage& front, const SideImage& back, std::uint32_t blockLines);

// The images a transfer of `mode` serves for the built `sides`: Blocks merges two into one, and an image
// without strips is given one. Made once per page, so that every sheet of it can share them.
std::vector<SharedSide> servedSides(std::vector<SideImage> sides, TransferMode mode,
                                    std::uint32_t blockLines);

}  // namespace sim
