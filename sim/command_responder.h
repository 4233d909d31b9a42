#pragma once
#include <cstdint>
#include <span>
#include <vector>
#include "platform/devices/shared_bytes.h"
#include "sim/scanner_usb.h"

namespace sim {

// What the scanner does with one command block: the bytes its data-in phase delivers (image data shares
// the page it comes from), how many bytes its data-out phase takes, and the status block that ends it.
struct CommandReply {
    plat::SharedBytes dataIn;
    std::uint32_t dataOutLength = 0;
    StatusBlock status{0, 0, kStatusGood};
};

// The scanner's command set, plugged into the simulated scanner's USB side. The scanner calls it with its
// own lock held, on the thread of the transfer that brought the bytes: an implementation must not call
// back into the scanner.
class CommandResponder {
  public:
    virtual ~CommandResponder() = default;
    // A command block arrived: kCommandBlockSize bytes on the control endpoint in the vendor framing, the
    // bytes of the bulk-out write in the classic framing.
    virtual CommandReply command(std::span<const std::uint8_t> block) = 0;
    // The data-out phase of the last command brought `data`; returns the status block to answer.
    virtual StatusBlock dataReceived(std::span<const std::uint8_t> data, const StatusBlock& planned) {
        (void)data;
        return planned;
    }
};

}  // namespace sim
