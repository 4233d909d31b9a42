#pragma once
#include <deque>
#include <optional>
#include <string>
#include "platform/base/mutex.h"
#include "sim/command_responder.h"

namespace sim {

// Canned replies, one per command in order, for tests and for a daemon started with a script. A step may
// name the block it expects; a block that differs is noted (mismatches()) and answered all the same.
// Once the script is used up, every command gets the fallback reply (good status, no data).
class ScriptedResponder final : public CommandResponder {
  public:
    void add(CommandReply reply, std::optional<std::vector<std::uint8_t>> expected = std::nullopt);
    void setFallback(CommandReply reply);

    CommandReply command(std::span<const std::uint8_t> block) override;
    StatusBlock dataReceived(std::span<const std::uint8_t> data, const StatusBlock& planned) override;

    std::vector<std::string> mismatches() const;
    // The data-out bytes received, one entry per data phase.
    std::vector<std::vector<std::uint8_t>> received() const;
    std::size_t remaining() const;

  private:
    struct Step {
        CommandReply reply;
        std::optional<std::vector<std::uint8_t>> expected;
    };
    mutable plat::Mutex mutex_;
    std::deque<Step> steps_ PLAT_GUARDED_BY(mutex_);
    CommandReply fallback_ PLAT_GUARDED_BY(mutex_);
    std::vector<std::string> mismatches_ PLAT_GUARDED_BY(mutex_);
    std::vector<std::vector<std::uint8_t>> received_ PLAT_GUARDED_BY(mutex_);
    std::size_t commands_ PLAT_GUARDED_BY(mutex_) = 0;
};

}  // namespace sim
