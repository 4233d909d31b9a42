/*
 * Serves a sheet's side images in READ-sized pieces. servedSides merges two sides into one image
 * for block transfers, gives any side without strips a single strip covering all of it, and wraps
 * each side as a shared, read-only image. SheetTransfer keeps one cursor per side. Each read moves
 * the current cursor on, stops at a strip end or at the image end, and then picks the next side by
 * the transfer mode.
 */
#include "sim/sheet_transfer.h"

#include <algorithm>

namespace sim {

// Sends blocks of blockLines lines in turn, first from the front and then from the back. With 2
// lines of 16 bytes that is 32 front bytes, then 32 back bytes, and so on. Once a side runs out it
// adds nothing more, so the longer side's tail comes last. Width and line size are taken from the
// front.
SideImage interleaveBlocks(const SideImage& front, const SideImage& back, std::uint32_t blockLines) {
    SideImage merged;
    merged.pixels = front.pixels;
    merged.bytesPerLine = front.bytesPerLine;
    merged.blank = front.blank && back.blank;
    const std::size_t block = std::size_t{std::max<std::uint32_t>(1, blockLines)} * front.bytesPerLine;
    merged.bytes.reserve(front.bytes.size() + back.bytes.size());
    // Goes on until both sides are used up.
    for (std::size_t at = 0; at < front.bytes.size() || at < back.bytes.size(); at += block) {
        for (const SideImage* side : {&front, &back}) {
            const std::size_t from = std::min(at, side->bytes.size());
            const std::size_t to = std::min(at + block, side->bytes.size());
            merged.bytes.insert(merged.bytes.end(), side->bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                side->bytes.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
    // The merged image is one strip covering all its bytes.
    merged.stripEnds = {merged.bytes.size()};
    merged.stripLines = {
        merged.bytesPerLine ? static_cast<std::uint32_t>(merged.bytes.size() / merged.bytesPerLine) : 0};
    return merged;
}

std::vector<SharedSide> servedSides(std::vector<SideImage> sides, TransferMode mode,
                                    std::uint32_t blockLines) {
    // Sides are merged only when there are exactly two, in block mode.
    if (mode == TransferMode::Blocks && sides.size() == 2) {
        SideImage merged = interleaveBlocks(sides[0], sides[1], blockLines);
        sides.clear();  // the two halves go before the next page is built
        sides.push_back(std::move(merged));
    }
    std::vector<SharedSide> served;
    for (SideImage& s : sides) {
        if (s.stripEnds.empty()) {
            s.stripEnds = {s.bytes.size()};
            // Lines are the bytes divided by the line size: 0 when the line size is 0, and a
            // partial last line is dropped.
            s.stripLines = {s.bytesPerLine ? static_cast<std::uint32_t>(s.bytes.size() / s.bytesPerLine) : 0};
        }
        served.push_back(std::make_shared<const SideImage>(std::move(s)));
    }
    return served;
}

SheetTransfer::SheetTransfer(std::vector<SharedSide> sides, TransferMode mode, int firstSide)
    : mode_(mode), firstSide_(firstSide) {
    for (SharedSide& s : sides)
        sides_.push_back(Cursor{std::move(s)});
}

bool SheetTransfer::finished() const {
    return std::all_of(sides_.begin(), sides_.end(), [](const Cursor& c) { return c.ended; });
}

ImageRead SheetTransfer::read(std::uint32_t length) {
    ImageRead r;
    if (sides_.empty()) return r;
    // In alternating mode the switch decided by the previous read happens here, and only if the
    // other side still has data.
    if (mode_ == TransferMode::AlternateReads && switchPending_ && !sides_[otherOf(current_)].ended)
        current_ = otherOf(current_);
    switchPending_ = false;
    Cursor& c = sides_[current_];
    last_ = current_;
    // With a single side the reported side is firstSide_, so a back-only transfer says 1.
    r.side = sides_.size() > 1 ? static_cast<int>(current_) : firstSide_;
    const SideImage& image = *c.image;
    // Reads past the last strip use the last strip's end.
    const std::size_t stripEnd = image.stripEnds[std::min(c.strip, image.stripEnds.size() - 1)];
    // A read never crosses a strip end. With the strip ending at 1000, the cursor at 900 and 256
    // asked for, it brings 100 bytes and ends the strip.
    const std::size_t n = std::min<std::size_t>(length, stripEnd - std::min(c.at, stripEnd));
    r.bytes = plat::SharedBytes(c.image, std::span(image.bytes).subspan(c.at, n));
    c.at += n;
    // The image end takes precedence when it falls at a strip end.
    if (c.at >= image.bytes.size()) {
        r.end = image.blank ? ReadEnd::Blank : ReadEnd::Image;
        c.ended = true;
    } else if (c.at == stripEnd) {
        r.end = ReadEnd::Strip;
    }
    // The width and the strip's line count are reported only when something ended; the strip index
    // then moves on.
    if (r.end != ReadEnd::None) {
        r.width = image.pixels;
        r.lines = image.stripLines[std::min(c.strip, image.stripLines.size() - 1)];
        ++c.strip;
    }
    const bool otherRuns = !sides_[otherOf(current_)].ended;
    switch (mode_) {
        case TransferMode::AlternateReads:
            switchPending_ = true;
            break;
        case TransferMode::AlternateStrips:
            // Alternating strips switch sides after each strip or side end, as long as the other
            // side is not finished.
            if (r.end != ReadEnd::None && otherRuns) current_ = otherOf(current_);
            break;
        case TransferMode::SideAfterSide:
        case TransferMode::Blocks:
            // A side is sent through to its end before the other one starts.
            if (c.ended && otherRuns) current_ = otherOf(current_);
            break;
    }
    return r;
}

}  // namespace sim
