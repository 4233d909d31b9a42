/*
 * Answers commands from a queue of canned steps, all under one mutex. command counts each block
 * and takes the next step; when the step expects a block, a differing one is noted as hex text.
 * Once the queue is empty, the fallback reply is given. Data phases are stored and answered with
 * the status that was planned for them.
 */
#include "sim/scripted_responder.h"

#include <cstdio>

namespace sim {
namespace {

// Writes two upper-case hex digits per byte, with no separators, so {0x0A, 0xFF} gives "0AFF". The
// cell has room for two digits and the terminator.
std::string hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    char cell[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(cell, sizeof(cell), "%02X", b);
        text += cell;
    }
    return text;
}

}  // namespace

void ScriptedResponder::add(CommandReply reply, std::optional<std::vector<std::uint8_t>> expected) {
    plat::MutexLock lock(mutex_);
    steps_.push_back({std::move(reply), std::move(expected)});
}

void ScriptedResponder::setFallback(CommandReply reply) {
    plat::MutexLock lock(mutex_);
    fallback_ = std::move(reply);
}

CommandReply ScriptedResponder::command(std::span<const std::uint8_t> block) {
    plat::MutexLock lock(mutex_);
    // The count grows before the fallback check, so the 1-based number in a mismatch counts every
    // command, fallback ones included.
    ++commands_;
    if (steps_.empty()) return fallback_;
    Step step = std::move(steps_.front());
    steps_.pop_front();
    // The lengths must match as well as the bytes.
    if (step.expected &&
        !std::equal(block.begin(), block.end(), step.expected->begin(), step.expected->end()))
        mismatches_.push_back("command " + std::to_string(commands_) + ": expected " + hex(*step.expected) +
                              ", got " + hex(block));
    // The step's reply goes out even when its block did not match.
    return step.reply;
}

StatusBlock ScriptedResponder::dataReceived(std::span<const std::uint8_t> data, const StatusBlock& planned) {
    plat::MutexLock lock(mutex_);
    received_.emplace_back(data.begin(), data.end());
    // The data is stored and the planned status passes through unchanged.
    return planned;
}

std::vector<std::string> ScriptedResponder::mismatches() const {
    plat::MutexLock lock(mutex_);
    return mismatches_;
}

std::vector<std::vector<std::uint8_t>> ScriptedResponder::received() const {
    plat::MutexLock lock(mutex_);
    return received_;
}

std::size_t ScriptedResponder::remaining() const {
    plat::MutexLock lock(mutex_);
    return steps_.size();
}

}  // namespace sim
