#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include "sim/command_responder.h"
#include "sim/device_records.h"
#include "sim/firmware_flash.h"
#include "sim/kdx_model.h"
#include "sim/lcd_pages.h"
#include "sim/scan_engine.h"
#include "sim/scanner_core.h"

// The 12-byte vendor command set of the simulated KDX: parses each command block, answers it from the
// model data and keeps what the host sent (window, tables, NVRAM writes) for tests to look at. Scanning
// (the paper, the sheet being read, its image data) is the ScanEngine's.
//
// Sense: a check condition stores its sense data; the sense request with byte 11 = 0 (the host's automatic
// request) reports it once and clears it, the same block with byte 11 = 1 (the unit-ready test and the
// media check's follow-up) reports the device's current condition instead.
namespace sim {

// A check condition a test puts on a command: the next `times` commands with this operation code (any
// command but the sense request when unset) and data type (any when unset) end with `sense`. A data-in
// command delivers `dataBytes` of its reply first (all of it when unset).
struct CommandCheck {
    std::optional<std::uint8_t> operation;
    std::optional<std::uint16_t> dataType;
    Sense sense;
    std::uint32_t times = 1;
    std::optional<std::uint32_t> dataBytes;
};

class KdxCommandSet final : public CommandResponder {
  public:
    explicit KdxCommandSet(Model model = defaultModel());
    // A command set of the scanner `core` (shared with the classic command set).
    explicit KdxCommandSet(std::shared_ptr<ScannerCore> core);

    // The scanner behind this command set. Any thread.
    std::shared_ptr<ScannerCore> core() const { return core_; }

    // CommandResponder: called by the scanner under its lock.
    CommandReply command(std::span<const std::uint8_t> block) override;
    StatusBlock dataReceived(std::span<const std::uint8_t> data, const StatusBlock& planned) override;

    // Configuration and faults. Any thread.
    void update(const std::function<void(Model&)>& change);
    Model model() const;
    // The next `count` unit-ready tests report NOT READY.
    void notReady(std::uint32_t count);
    // The next command (other than a sense request) ends with UNIT ATTENTION (power-on reset).
    void unitAttention();
    void checkOn(const CommandCheck& check);
    // What the unit-ready form of the sense request reports while nothing else is due (none: no sense).
    void setCurrentCondition(std::optional<Sense> sense);
    // The paper in the feeder (loading it replaces the model's media status) and the lamp, which
    // answers "warming up" to the next `reads` status reads.
    void paper(const std::function<void(PaperStack&)>& change);
    void warmUpLamp(std::uint32_t reads);
    std::uint32_t sheetsScanned() const;

    // What the host sent. Any thread.
    struct Received {
        std::array<std::vector<std::uint8_t>, 3> gamma;  // red, green, blue tables, without their header
        std::vector<std::uint8_t> quantization;          // the 128 table bytes
        std::vector<std::uint8_t> window;                // the last 96-byte window block
        std::vector<std::uint8_t> matrix;                // the 18 matrix bytes
        std::optional<std::uint16_t> headTruncation, tailTruncation;
        std::optional<std::uint8_t> ledNumber;  // also shown as the button status's function number
        std::vector<std::uint8_t> paperMoves;
        std::vector<std::uint8_t> lcdUpload;  // the last LCD upload, header included
        std::vector<std::uint8_t> imageProcessing;
        std::vector<std::uint8_t> firmware;  // the last firmware image
        std::vector<std::uint8_t> reserveControls, releaseControls;
        std::uint32_t firmwareResets = 0;
    };
    Received received() const;
    // The frames uploaded to one LCD function slot, and the firmware images flashed (see LcdPages and
    // FirmwareFlash).
    std::optional<std::vector<std::vector<std::uint8_t>>> lcdPage(int slot) const;
    std::vector<FlashedImage> flashedFirmware() const;

  private:
    CommandReply answerLocked(std::span<const std::uint8_t> block) PLAT_REQUIRES(mutex_);
    CommandReply readLocked(std::uint16_t type, std::uint32_t length) PLAT_REQUIRES(mutex_);
    CommandReply sendLocked(std::uint16_t type, std::uint32_t length) PLAT_REQUIRES(mutex_);
    bool acceptLocked(std::span<const std::uint8_t> data) PLAT_REQUIRES(mutex_);
    CommandReply checkLocked(const Sense& sense) PLAT_REQUIRES(mutex_);
    std::optional<CommandCheck> takeCheckLocked(std::uint8_t operation, std::uint16_t dataType)
        PLAT_REQUIRES(mutex_);

    std::shared_ptr<ScannerCore> core_;
    plat::Mutex& mutex_ = core_->mutex;
    Model& model_ PLAT_GUARDED_BY(mutex_) = core_->model;
    std::vector<CommandCheck> checks_ PLAT_GUARDED_BY(mutex_);
    std::uint32_t notReady_ PLAT_GUARDED_BY(mutex_) = 0;
    std::optional<Sense> current_ PLAT_GUARDED_BY(mutex_);
    std::optional<Sense> lastCheck_ PLAT_GUARDED_BY(mutex_);
    std::array<std::uint8_t, 12> outBlock_ PLAT_GUARDED_BY(mutex_){};  // the block whose data is due
    std::optional<Sense> outCheck_ PLAT_GUARDED_BY(mutex_);            // a check after the data-out phase
    Received received_ PLAT_GUARDED_BY(mutex_);
    LcdPages lcdPages_ PLAT_GUARDED_BY(mutex_);
    FirmwareFlash flash_ PLAT_GUARDED_BY(mutex_);
    ScanEngine& scan_ PLAT_GUARDED_BY(mutex_) = core_->scan;
};

}  // namespace sim
