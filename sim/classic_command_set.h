#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include "sim/command_responder.h"
#include "sim/device_records.h"
#include "sim/scanner_core.h"

// The classic command set of the simulated scanner: 6- and 10-byte blocks (use it with the scanner's
// classic framing), answered from the scanner core it shares with the 12-byte command set: the inquiry
// record, NVRAM, calibration format, button and lamp status, the paper (MEDIA CHECK), the window (SET
// WINDOW), and the sheet: SCAN pulls it in, READ(10) of image data brings it, RELEASE UNIT and OBJECT
// POSITION let it go. A check condition keeps its sense data for the next REQUEST SENSE, which reports it
// once in the fixed 22- or 32-byte form the request asks for.
//
// This family reads no duplex transfer mode: the scanner sends raw duplex data in alternating blocks of
// kClassicDuplexBlockLines lines (the line unit the host assumes) and JPEG sides read by read in turn.
// Its inquiry ends before the byte that would announce complete JPEG files, so JPEG sides come bare.
namespace sim {

inline constexpr std::uint8_t kClassicTestUnitReady = 0x00;
inline constexpr std::uint8_t kClassicRequestSense = 0x03;
inline constexpr std::uint8_t kClassicMediaCheck = 0x08;
inline constexpr std::uint8_t kClassicInquiry = 0x12;
inline constexpr std::uint8_t kClassicReserveUnit = 0x16;
inline constexpr std::uint8_t kClassicReleaseUnit = 0x17;
inline constexpr std::uint8_t kClassicScan = 0x1B;
inline constexpr std::uint8_t kClassicSetWindow = 0x24;
inline constexpr std::uint8_t kClassicRead = 0x28;
inline constexpr std::uint8_t kClassicSend = 0x2A;
inline constexpr std::uint8_t kClassicObjectPosition = 0x31;

inline constexpr std::uint16_t kClassicDuplexBlockLines = 32;

// The classic sense record (big-endian fields), as long as the request asks (at most 32 bytes).
std::vector<std::uint8_t> classicSense(const Sense& sense, std::size_t length);

class ClassicCommandSet final : public CommandResponder {
  public:
    // A command set of the scanner `core` (by default a scanner of its own, as it leaves the factory).
    explicit ClassicCommandSet(std::shared_ptr<ScannerCore> core = std::make_shared<ScannerCore>());

    CommandReply command(std::span<const std::uint8_t> block) override;
    StatusBlock dataReceived(std::span<const std::uint8_t> data, const StatusBlock& planned) override;

    // Answers a test puts in place of the scanner's: by operation code, and for READ(10) by data type
    // too. Successive answers of one command are taken in order, the last one staying. Any thread.
    void setAnswer(std::uint8_t operation, std::vector<std::uint8_t> data);
    void setReadAnswer(std::uint8_t dataType, std::vector<std::uint8_t> data);
    void queueAnswer(std::uint8_t operation, std::vector<std::uint8_t> data);
    // The next command with this operation code ends with a check condition and `sense`.
    void checkOn(std::uint8_t operation, const Sense& sense);

    // What the host sent in this family. Any thread.
    struct Received {
        std::vector<std::uint8_t> window;                // the last parameter list, as it came
        std::array<std::vector<std::uint8_t>, 3> gamma;  // red, green, blue
        std::vector<std::uint8_t> quantization;          // the 128 table bytes
        std::vector<std::uint8_t> matrix;                // the 18 matrix bytes
        std::vector<std::uint8_t> headTruncation, tailTruncation;
        std::optional<bool> lamp;
        std::vector<std::uint8_t> reserveControls, releaseControls;
        std::uint32_t resets = 0, positions = 0;
    };
    Received received() const;

  private:
    CommandReply answerLocked(std::span<const std::uint8_t> block) PLAT_REQUIRES(mutex_);
    CommandReply readLocked(std::uint8_t type, std::uint32_t length) PLAT_REQUIRES(mutex_);
    bool acceptLocked(std::span<const std::uint8_t> data) PLAT_REQUIRES(mutex_);
    CommandReply checkLocked(const Sense& sense) PLAT_REQUIRES(mutex_);
    std::optional<std::vector<std::uint8_t>> overrideLocked(std::uint8_t operation, std::uint8_t dataType)
        PLAT_REQUIRES(mutex_);

    std::shared_ptr<ScannerCore> core_;
    plat::Mutex& mutex_ = core_->mutex;
    Model& model_ PLAT_GUARDED_BY(mutex_) = core_->model;
    ScanEngine& scan_ PLAT_GUARDED_BY(mutex_) = core_->scan;
    std::map<std::uint16_t, std::vector<std::vector<std::uint8_t>>> answers_ PLAT_GUARDED_BY(mutex_);
    std::map<std::uint8_t, Sense> checks_ PLAT_GUARDED_BY(mutex_);
    std::optional<Sense> lastCheck_ PLAT_GUARDED_BY(mutex_);
    std::array<std::uint8_t, 10> outBlock_ PLAT_GUARDED_BY(mutex_){};  // the block whose data is due
    std::optional<Sense> outCheck_ PLAT_GUARDED_BY(mutex_);            // a check after the data-out phase
    Received received_ PLAT_GUARDED_BY(mutex_);
};

}  // namespace sim
