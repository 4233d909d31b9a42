#pragma once
#include <deque>
#include <mutex>
#include <optional>
#include <string>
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
    mutable std::mutex mutex_;
    std::deque<Step> steps_;                           // guarded by mutex_
    CommandReply fallback_;                            // guarded by mutex_
    std::vector<std::string> mismatches_;              // guarded by mutex_
    std::vector<std::vector<std::uint8_t>> received_;  // guarded by mutex_
    std::size_t commands_ = 0;                         // guarded by mutex_
};

}  // namespace sim
