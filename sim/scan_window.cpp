/*
 * Reads the 96-byte SET WINDOW block into a ScanWindow. The block is rejected when its size or
 * length field is wrong, or when its image kind or side code is unknown.
 */
#include "sim/scan_window.h"

#include "sim/device_records.h"

namespace sim {

std::optional<ScanWindow> parseWindowBlock(std::span<const std::uint8_t> b) {
    // Both the span's size and the length field at offset 3 must be 96.
    if (b.size() != 96 || get16(b, 3) != 96) return std::nullopt;
    ScanWindow w;
    w.xResolution = get16(b, 23);
    w.yResolution = get16(b, 25);
    w.pixelsPerLine = get32(b, 27);
    w.lines = get32(b, 31);
    w.bytesPerLine = get32(b, 35);
    switch (get32(b, 39)) {
        case 1:
        case 2:
            w.kind = ImageKind::LineArt;
            break;
        case 16:
            w.kind = ImageKind::Gray;
            break;
        case 128:
            w.kind = ImageKind::Colour;
            break;
        default:
            return std::nullopt;
    }
    switch (get16(b, 43)) {
        case 0:
        case 1:
            w.sides = Sides::Front;
            break;
        case 4:
            w.sides = Sides::Both;
            break;
        case 5:
            w.sides = Sides::Back;
            break;
        default:
            return std::nullopt;
    }
    // Every side code accepted above except 0 counts as the feeder.
    w.feeder = get16(b, 43) != 0;
    w.jpeg = b[45] != 0;
    w.subsampling = b[46];
    return w;
}

}  // namespace sim
