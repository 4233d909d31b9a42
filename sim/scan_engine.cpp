/*
 * Runs one sheet at a time through the simulated feeder. startSheet takes a sheet from the paper
 * stack, or from an endless virtual feeder, counts it in the model's NVRAM and builds its sides
 * into a SheetTransfer. readImage then drains that transfer and ends each piece with a short-read
 * sense, and endSheet drops it. When the model is pre-rendered, the served sides are cached under
 * a key made of the window block and the inputs, and later sheets reuse them.
 */
#include "sim/scan_engine.h"

#include <algorithm>
#include "sim/side_image_builder.h"

namespace sim {
namespace {

// The conditions of the scan as the scanner reports them. A short READ carries the incorrect-length
// bit with the bytes it brought as the information field.
constexpr std::uint8_t kShortRead = 0x20;
constexpr std::uint8_t kVendorAsc = 0x80;
// The ascq values readImage puts into the short-read sense to say where the read stopped: at image
// end, at the end of a blank side, or at a strip end.
constexpr std::uint8_t kEndOfImage = 0x04, kBlankPage = 0x21, kEndOfStrip = 0x22;
constexpr Sense kNoPaper{.key = 2, .asc = kVendorAsc, .ascq = 0x03};
constexpr Sense kJam{.key = 3, .asc = kVendorAsc, .ascq = 0x01};
constexpr Sense kMultiFeed{.key = 3, .asc = kVendorAsc, .ascq = 0x05};
// The answer when a READ finds no transfer, or when a sheet's sides could not be built.
constexpr Sense kSequenceError{.key = 5, .asc = 0x2C, .ascq = 0x00};

// The RESERVE and RELEASE control value that starts and ends a sheet.
constexpr std::uint8_t kReserveScan = 0;
constexpr std::size_t kIpBlankThreshold = 10, kIpCrop = 16;  // window bytes 81 and 87 in the 36-byte block

// The crop width when the model gives none: the line's pixel count, taken to 7/8 and rounded down
// to a multiple of 8. A gray line of 1000 bytes gives 875, which becomes 872.
std::uint32_t defaultCrop(const ScanWindow& w) {
    const std::uint32_t pixels = w.kind == ImageKind::Colour ? w.bytesPerLine / 3
                                 : w.kind == ImageKind::Gray ? w.bytesPerLine
                                                             : w.bytesPerLine * 8;
    return pixels * 7 / 8 / 8 * 8;
}

}  // namespace

PaperStack& ScanEngine::paper() {
    // Any call switches the engine to the stack for good, even if nothing is loaded; from then on
    // an empty stack means no paper.
    paperLoaded_ = true;
    return paper_;
}

void ScanEngine::setWindow(std::span<const std::uint8_t> block) {
    setWindow(parseWindowBlock(block), block);
}

void ScanEngine::setWindow(std::optional<ScanWindow> window, std::span<const std::uint8_t> block) {
    window_ = window;
    windowBlock_.assign(block.begin(), block.end());
}

std::uint8_t ScanEngine::mediaStatus(const Model& model) const {
    return paperLoaded_ ? paper_.mediaStatus() : model.adfStatus;
}

std::uint8_t ScanEngine::lampStatus(const Model& model) {
    // Each call during warm-up uses up one read. After warmUpLamp(3), three calls answer 2 and the
    // fourth answers the model's status.
    if (warmUpReads_) {
        --warmUpReads_;
        return 2;  // warming up
    }
    return model.lampStatus;
}

std::optional<std::vector<std::uint8_t>> ScanEngine::backgroundRaster(const Model& model,
                                                                      std::uint32_t length) const {
    if (!model.scan.backgroundRaster) return std::nullopt;
    const ImageKind kind = window_ ? window_->kind : ImageKind::Gray;
    // The first half holds the front background and the rest the back, so a length of 7 gives 3
    // front bytes and 4 back bytes.
    std::vector<std::uint8_t> raster(length, backgroundValue(kind, false));
    std::fill(raster.begin() + length / 2, raster.end(), backgroundValue(kind, true));
    return raster;
}

std::optional<Sense> ScanEngine::reserve(std::uint8_t control, Model& model, const ScanInputs& inputs) {
    if (control != kReserveScan) return std::nullopt;  // holding the unit changes nothing here
    return startSheet(model, inputs);
}

std::optional<Sense> ScanEngine::startSheet(Model& model, const ScanInputs& inputs) {
    // Whatever was left of the previous sheet is dropped first, so a failure below leaves nothing
    // to read.
    transfer_.reset();
    sheet_.reset();
    if (!window_) return std::nullopt;  // nothing to scan: a READ will say so
    if (window_->lines == 1) {          // the empty feeder's background, one line per side
        // Cropping is off, so onConditionRequest leaves the sense as it is for a background read.
        cropping_ = false;
        std::vector<SideImage> sides;
        for (bool back : {false, true})
            sides.push_back(backgroundImage(*window_, 1, backgroundValue(window_->kind, back)));
        if (!window_->duplex()) sides.resize(1);
        transfer_.emplace(servedSides(std::move(sides), TransferMode::SideAfterSide, 1),
                          TransferMode::SideAfterSide);
        return std::nullopt;
    }
    std::optional<Sheet> sheet;
    // Without a stack, bit 0 of the model's ADF status stands for paper. Each pull then makes a
    // fresh sheet printed on both sides, numbered 1, 2, ...
    if (paperLoaded_) {
        sheet = paper_.take();
    } else if (model.adfStatus & 1) {
        sheet = Sheet{.printedBack = true, .number = ++virtualSheets_};
    }
    if (!sheet) return kNoPaper;
    // The roller count grows for every sheet pulled in, including one that then jams or
    // multi-feeds.
    ++model.nvram.rollerCount;
    if (sheet->fault == SheetFault::Jam) {
        ++model.nvram.jamCount;
        return kJam;
    }
    if (sheet->fault == SheetFault::MultiFeed) {
        ++model.nvram.multifeedCount;
        // The virtual feeder has no sheet behind, so nothing more is taken.
        if (paperLoaded_) paper_.take();  // the sheet behind came along
        return kMultiFeed;
    }
    transfer_ = sheetTransfer(*sheet, model, inputs);
    // A failed build answers a sequence error. The roller was already counted, but the scan
    // counters and sheetsScanned are not.
    if (!transfer_) return kSequenceError;
    // Increments the duplex or the simplex scan counter, whichever the window calls for.
    ++(window_->duplex() ? model.nvram.adfDuplexScans : model.nvram.adfSimplexScans);
    ++sheetsScanned_;
    // The sheet is kept so that endSheet can report a jam at exit.
    sheet_ = sheet;
    return std::nullopt;
}

std::optional<Sense> ScanEngine::release(std::uint8_t control, Model& model) {
    if (control != kReserveScan) return std::nullopt;
    return endSheet(model);
}

std::optional<Sense> ScanEngine::endSheet(Model& model) {
    // The sheet is copied before the reset, so its fault can still be checked.
    const std::optional<Sheet> sheet = sheet_;
    transfer_.reset();
    sheet_.reset();
    if (sheet && sheet->fault == SheetFault::JamAtExit) {
        ++model.nvram.jamCount;
        return kJam;
    }
    return std::nullopt;
}

ImageReply ScanEngine::readImage(const Model& model, std::uint32_t length) {
    // Fixed image data wins over any transfer. Each read gets at most `length` bytes of it, with
    // no condition, and the transfer state is left alone.
    if (!model.imageData.empty())
        return {std::vector<std::uint8_t>(
                    model.imageData.begin(),
                    model.imageData.begin() + std::min<std::size_t>(model.imageData.size(), length)),
                std::nullopt};
    if (!transfer_ || transfer_->finished()) return {{}, kSequenceError};
    ImageRead r = transfer_->read(length);
    ImageReply reply{std::move(r.bytes), std::nullopt};
    if (r.end == ReadEnd::None) return reply;
    // An image end that is not blank and not a strip end reports end of image.
    const std::uint8_t ascq = r.end == ReadEnd::Strip   ? kEndOfStrip
                              : r.end == ReadEnd::Blank ? kBlankPage
                                                        : kEndOfImage;
    // The information field holds the bytes this read actually brought. The vendor fields hold the
    // width and line count of the side or strip that just ended.
    reply.check = Sense{.key = kShortRead,
                        .asc = kVendorAsc,
                        .ascq = ascq,
                        .information = static_cast<std::uint32_t>(reply.bytes.size()),
                        .vendor1 = r.width,
                        .vendor2 = r.lines};
    return reply;
}

void ScanEngine::onConditionRequest(Sense& sense) {
    // Acts only while a cropping transfer is in hand. The block size then reports the bytes per
    // line of the side read last.
    if (!transfer_ || !cropping_) return;
    sense.blockSize = transfer_->lastBytesPerLine();
    transfer_->keepSide();
}

std::optional<SheetTransfer> ScanEngine::sheetTransfer(const Sheet& sheet, const Model& model,
                                                       const ScanInputs& in) {
    const ScanWindow& w = *window_;
    TransferMode mode = TransferMode::Blocks;
    std::uint32_t blockLines = 1;
    // Mode bytes 0 and 7 alternate sides on each read, 3 merges the sides in blocks of the host's
    // line count (at least 1), 5 sends one whole side after the other, and 6 alternates at strip
    // ends.
    switch (in.transferMode) {
        case 0:
        case 7:
            mode = TransferMode::AlternateReads;
            break;
        case 3:
            blockLines = std::max<std::uint32_t>(1, in.transferLines);
            break;
        case 5:
            mode = TransferMode::SideAfterSide;
            break;
        case 6:
            mode = TransferMode::AlternateStrips;
            break;
        default:  // the host keeps its block transfer with a line unit of 1
            break;
    }
    // JPEG sides are never merged into blocks; they alternate read by read instead.
    if (w.jpeg && mode == TransferMode::Blocks) mode = TransferMode::AlternateReads;

    // Both settings need an image-processing block longer than 16 bytes. Cropping is also never
    // done for JPEG.
    const bool blankDetection =
        in.imageProcessing.size() > kIpCrop && in.imageProcessing[kIpBlankThreshold] != 0;
    cropping_ = !w.jpeg && in.imageProcessing.size() > kIpCrop && (in.imageProcessing[kIpCrop] & 1);
    SideRequest request;
    request.cropPixels = cropping_ ? (model.scan.cropPixels ? model.scan.cropPixels : defaultCrop(w)) : 0;
    request.stripLines = mode == TransferMode::AlternateStrips ? model.scan.stripLines : 0;
    // Tables are used only when exactly 128 bytes were sent.
    if (in.quantization.size() == 128) {
        request.tables.emplace();
        std::copy(in.quantization.begin(), in.quantization.end(), request.tables->begin());
    }
    request.completeJpeg = in.completeJpeg;
    request.make = model.inquiry.vendor;
    request.model = model.inquiry.product;

    std::vector<std::uint8_t> key;
    // The key holds everything that shapes the served sides. blockLines goes in as four bytes, low
    // byte first, so 300 gives 0x2C, 0x01, 0, 0.
    if (model.scan.prerendered) {
        key = windowBlock_;
        key.insert(key.end(), in.imageProcessing.begin(), in.imageProcessing.end());
        key.insert(key.end(), in.quantization.begin(), in.quantization.end());
        key.push_back(in.transferMode);
        for (int shift = 0; shift < 32; shift += 8)  // the cache holds the sides merged in blocks of this
            key.push_back(static_cast<std::uint8_t>(blockLines >> shift));
        key.push_back(request.completeJpeg);
        if (const auto it = rendered_.find(key); it != rendered_.end())
            return SheetTransfer(it->second, mode, w.sides == Sides::Back ? 1 : 0);
    }
    std::vector<SideImage> sides;
    for (const bool back : {false, true}) {
        // Builds only the sides the window asks for.
        if ((back && w.sides == Sides::Front) || (!back && w.sides == Sides::Back)) continue;
        // A pre-rendered image is always built as page 1, so one cached image fits every sheet.
        request.page = model.scan.prerendered ? 1 : sheet.number;
        request.back = back;
        // The back is printed only on a sheet printed on both sides whose back was not marked
        // blank.
        request.printed = back ? sheet.printedBack && !sheet.blank[1] : !sheet.blank[0];
        request.reportBlank = blankDetection && !request.printed;
        std::optional<SideImage> side = buildSideImage(w, w.sideLines(), request);
        // If either side fails to build, the whole sheet fails.
        if (!side) return std::nullopt;
        sides.push_back(std::move(*side));
    }
    std::vector<SharedSide> served = servedSides(std::move(sides), mode, blockLines);
    if (model.scan.prerendered) rendered_[key] = served;
    // A back-only window has one side but reports it as side 1.
    return SheetTransfer(std::move(served), mode, w.sides == Sides::Back ? 1 : 0);
}

}  // namespace sim
