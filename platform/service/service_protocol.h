#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/ipc/received_frame.h"
#include "platform/service/service_control.h"

// The manager daemon's two protocols, one frame per message (platform/ipc framing), every number a
// little-endian 32-bit word, every text a count of UTF-16 units and the units, every byte string a count
// and the bytes.
//
// Clients (one connection per call): a request, then one reply whose first word is 0 or the platform's
// error number. A start that was accepted is followed by a second reply once the service runs (0) or has
// stopped (its Win32 exit code).
//
// A service process's channel (a socket the daemon hands it at start): the daemon sends Begin, then
// controls; the service sends its status reports (each acknowledged, so a report is visible to every
// process once SetServiceStatus returns) and the handler's result of every control that carries a
// sequence number.
namespace plat::detail {

enum class ManagerOp : std::uint32_t {
    Query = 1,    // name -> error, status
    Start = 2,    // name, arguments -> error; then result
    Control = 3,  // name, control, event type, data -> error, handler result, status
    Delete = 4,   // name -> error
};

enum class ChannelOp : std::uint32_t {
    Begin = 16,        // daemon: name, arguments
    Control = 17,      // daemon: sequence (0: no answer wanted), control, event type, data
    StatusAck = 18,    // daemon: the last report is recorded
    Status = 19,       // service: the seven words of SERVICE_STATUS
    ControlDone = 20,  // service: sequence, handler result
};

// The most event data a control carries; a request with more closes its connection.
inline constexpr std::size_t kMaxEventData = 64 * 1024;
// Names, arguments and numbers around the data stay well below this.
inline constexpr FrameLimits kManagerFrameLimits{static_cast<std::uint32_t>(kMaxEventData + 16 * 1024), 0};
inline constexpr std::size_t kMaxServiceText = 4096;
inline constexpr std::size_t kMaxArguments = 64;

// The variable that names the channel's descriptor in a service process.
inline constexpr const char* kServiceChannelVariable = "KDX_SERVICE_CHANNEL";

class PLAT_API MessageWriter final {
  public:
    MessageWriter& word(std::uint32_t value);
    MessageWriter& text(std::u16string_view value);
    MessageWriter& bytes(std::span<const std::uint8_t> value);
    MessageWriter& status(const SERVICE_STATUS_PROCESS& value);
    std::span<const std::uint8_t> data() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Reads what a writer wrote; every read checks the bounds and fails once anything was missing.
class PLAT_API MessageReader final {
  public:
    explicit MessageReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool word(std::uint32_t& value);
    bool text(std::u16string& value);
    bool bytes(std::vector<std::uint8_t>& value, std::size_t max);
    bool status(SERVICE_STATUS_PROCESS& value);
    // Every byte was read and nothing was missing.
    bool complete() const { return ok_ && at_ == bytes_.size(); }

  private:
    bool take(std::size_t count, const std::uint8_t*& from);
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// The bit of the accepted-controls mask that lets a control through, or 0 for a control that is never
// gated (interrogate, device events, user codes and the codes the mapping does not name).
PLAT_API DWORD acceptedBit(DWORD control);

}  // namespace plat::detail
