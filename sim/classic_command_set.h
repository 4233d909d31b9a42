#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>
#include "sim/command_responder.h"
#include "sim/device_records.h"

// The classic command set of the simulated scanner: 6- and 10-byte blocks (use it with the scanner's
// classic framing). Data-in commands answer what a test set for them, cut to the length the block asks;
// data-out commands take the length their block names. A check condition keeps its sense data for the
// next REQUEST SENSE, which reports it once in the fixed 22- or 32-byte form.
namespace sim {

inline constexpr std::uint8_t kClassicRequestSense = 0x03;
inline constexpr std::uint8_t kClassicInquiry = 0x12;
inline constexpr std::uint8_t kClassicSetWindow = 0x24;
inline constexpr std::uint8_t kClassicRead = 0x28;
inline constexpr std::uint8_t kClassicSend = 0x2A;

// The classic sense record (big-endian fields), as long as the request asks (at most 32 bytes).
std::vector<std::uint8_t> classicSense(const Sense& sense, std::size_t length);

class ClassicCommandSet final : public CommandResponder {
  public:
    CommandReply command(std::span<const std::uint8_t> block) override;
    StatusBlock dataReceived(std::span<const std::uint8_t> data, const StatusBlock& planned) override;

    // What a data-in command answers: by operation code, and for READ(10) by data type too. Successive
    // answers of one command are taken in order, the last one staying. Any thread.
    void setAnswer(std::uint8_t operation, std::vector<std::uint8_t> data);
    void setReadAnswer(std::uint8_t dataType, std::vector<std::uint8_t> data);
    void queueAnswer(std::uint8_t operation, std::vector<std::uint8_t> data);
    // The next command with this operation code ends with a check condition and `sense`.
    void checkOn(std::uint8_t operation, const Sense& sense);

  private:
    std::vector<std::uint8_t> answerLocked(std::uint8_t operation, std::uint8_t dataType);

    mutable std::mutex mutex_;
    std::map<std::uint16_t, std::vector<std::vector<std::uint8_t>>> answers_;  // guarded by mutex_
    std::map<std::uint8_t, Sense> checks_;                                     // guarded by mutex_
    std::optional<Sense> lastCheck_;                                           // guarded by mutex_
    std::optional<Sense> outCheck_;  // guarded by mutex_: a check after the data-out phase
};

}  // namespace sim
