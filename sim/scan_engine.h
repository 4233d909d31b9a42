#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include "sim/device_records.h"
#include "sim/kdx_model.h"
#include "sim/paper_stack.h"
#include "sim/scan_window.h"
#include "sim/sheet_transfer.h"

// The scanning side of the simulated KDX: the paper in the feeder, the window the host set, the sheet
// being scanned and its image data. The command set calls it with its own lock held.
//
// A sheet is pulled in by RESERVE UNIT with control 0 in the 12-byte family, by SCAN in the classic one (a
// jam or a multi-feed shows there, as a check condition) and counted in the NVRAM; its image data then
// follows READ by READ (see SheetTransfer); RELEASE UNIT with control 0 ends the sheet (a sheet that jams
// on its way out shows there). A window of
// one line feeds no paper: its READs bring one line of the empty feeder's background per side.
namespace sim {

// What the host sent that shapes the image data, and the duplex transfer mode the scanner serves it in
// (as the 12-byte family reports it: its mode byte and line count).
struct ScanInputs {
    std::span<const std::uint8_t> imageProcessing;  // the 36-byte block, empty when none was sent
    std::span<const std::uint8_t> quantization;     // the 128 table bytes, empty when none were sent
    std::uint8_t transferMode = 0;
    std::uint16_t transferLines = 0;
    bool completeJpeg = false;  // JPEG sides as whole files, header included
};

struct ImageReply {
    plat::SharedBytes bytes;
    std::optional<Sense> check;  // the condition the READ ends with
};

class ScanEngine final {
  public:
    // The paper. Without a stack loaded the feeder follows the model's media status (never runs empty
    // while it says paper).
    PaperStack& paper();
    void warmUpLamp(std::uint32_t reads) { warmUpReads_ = reads; }

    // The window the host set: the 96-byte block, or a window of the classic family with the bytes it
    // came in (none: a window the scanner cannot scan).
    void setWindow(std::span<const std::uint8_t> block);
    void setWindow(std::optional<ScanWindow> window, std::span<const std::uint8_t> block);
    // RESERVE and RELEASE UNIT: control 0 starts and ends a sheet, any other changes nothing here.
    std::optional<Sense> reserve(std::uint8_t control, Model& model, const ScanInputs& inputs);
    std::optional<Sense> release(std::uint8_t control, Model& model);
    // Pulls in the next sheet (the background when the window has one line); ends the sheet in hand.
    std::optional<Sense> startSheet(Model& model, const ScanInputs& inputs);
    std::optional<Sense> endSheet(Model& model);
    std::uint8_t mediaStatus(const Model& model) const;
    std::uint8_t lampStatus(const Model& model);
    std::optional<std::vector<std::uint8_t>> backgroundRaster(const Model& model, std::uint32_t length) const;
    // An image read of up to `length` bytes. A model with fixed image data answers each one with those
    // bytes, whatever sheet is in.
    ImageReply readImage(const Model& model, std::uint32_t length);
    // The current-condition sense request: carries the cropped width of the side last read.
    void onConditionRequest(Sense& sense);

    // Sheets scanned since the engine was made.
    std::uint32_t sheetsScanned() const { return sheetsScanned_; }

  private:
    std::optional<SheetTransfer> sheetTransfer(const Sheet& sheet, const Model& model,
                                               const ScanInputs& inputs);

    PaperStack paper_;
    bool paperLoaded_ = false;
    std::uint32_t warmUpReads_ = 0;
    std::optional<ScanWindow> window_;
    std::vector<std::uint8_t> windowBlock_;
    std::optional<Sheet> sheet_;
    std::optional<SheetTransfer> transfer_;
    bool cropping_ = false;
    std::uint32_t virtualSheets_ = 0;
    std::uint32_t sheetsScanned_ = 0;
    // Pre-rendered sides as the transfer serves them, by the window block and the inputs that shaped them.
    std::map<std::vector<std::uint8_t>, std::vector<SharedSide>> rendered_;
};

}  // namespace sim
