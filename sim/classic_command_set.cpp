#include "sim/classic_command_set.h"

#include <algorithm>

namespace sim {

namespace {

constexpr std::size_t kMostSenseLength = 32;
constexpr std::uint8_t kNoType = 0;

std::uint16_t answerKey(std::uint8_t operation, std::uint8_t dataType) {
    return static_cast<std::uint16_t>((operation << 8) | dataType);
}

std::uint32_t transferLength(std::span<const std::uint8_t> b) {
    return (std::uint32_t{b[6]} << 16) | (std::uint32_t{b[7]} << 8) | b[8];
}

constexpr StatusBlock kCheck{0, 0, kStatusCheckCondition};

}  // namespace

std::vector<std::uint8_t> classicSense(const Sense& sense, std::size_t length) {
    std::vector<std::uint8_t> b(kMostSenseLength, 0);
    b[0] = 0x70;
    b[2] = sense.key;
    put32(b, 3, sense.information);
    b[7] = static_cast<std::uint8_t>(kMostSenseLength - 8);
    b[12] = sense.asc;
    b[13] = sense.ascq;
    put32(b, 18, sense.blockSize);
    b[22] = static_cast<std::uint8_t>(sense.vendor1 >> 16);
    put16(b, 23, sense.vendor1);
    b[25] = static_cast<std::uint8_t>(sense.vendor2 >> 16);
    put16(b, 26, sense.vendor2);
    put32(b, 28, sense.vendor3);
    b.resize(std::min(length, kMostSenseLength));
    return b;
}

void ClassicCommandSet::setAnswer(std::uint8_t operation, std::vector<std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    answers_[answerKey(operation, kNoType)] = {std::move(data)};
}

void ClassicCommandSet::setReadAnswer(std::uint8_t dataType, std::vector<std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    answers_[answerKey(kClassicRead, dataType)] = {std::move(data)};
}

void ClassicCommandSet::queueAnswer(std::uint8_t operation, std::vector<std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    answers_[answerKey(operation, kNoType)].push_back(std::move(data));
}

void ClassicCommandSet::checkOn(std::uint8_t operation, const Sense& sense) {
    std::lock_guard lock(mutex_);
    checks_[operation] = sense;
}

std::vector<std::uint8_t> ClassicCommandSet::answerLocked(std::uint8_t operation, std::uint8_t dataType) {
    const auto it = answers_.find(answerKey(operation, dataType));
    if (it == answers_.end() || it->second.empty()) return {};
    std::vector<std::uint8_t> answer = it->second.front();
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return answer;
}

CommandReply ClassicCommandSet::command(std::span<const std::uint8_t> block) {
    std::lock_guard lock(mutex_);
    outCheck_.reset();
    if (block.size() < 10) return CommandReply{.status = kCheck};
    const std::uint8_t operation = block[0];
    CommandReply reply;
    if (operation == kClassicRequestSense) {
        reply.dataIn = classicSense(lastCheck_.value_or(Sense{}), block[4]);
        lastCheck_.reset();
        return reply;
    }
    std::optional<Sense> check;
    if (const auto it = checks_.find(operation); it != checks_.end()) {
        check = it->second;
        checks_.erase(it);
    }
    switch (operation) {
        case kClassicSetWindow:
            reply.dataOutLength = block[8];
            break;
        case kClassicSend:
            reply.dataOutLength = transferLength(block);
            break;
        case kClassicRead:
            reply.dataIn = plat::SharedBytes(answerLocked(operation, block[2])).first(transferLength(block));
            break;
        default:
            reply.dataIn = plat::SharedBytes(answerLocked(operation, kNoType)).first(block[4]);
            break;
    }
    if (check && reply.dataOutLength) {
        outCheck_ = check;  // the data phase runs; the check ends it
    } else if (check) {
        reply.status = kCheck;
        lastCheck_ = check;
    }
    return reply;
}

StatusBlock ClassicCommandSet::dataReceived(std::span<const std::uint8_t> data, const StatusBlock& planned) {
    (void)data;
    std::lock_guard lock(mutex_);
    if (!outCheck_) return planned;
    lastCheck_ = outCheck_;
    outCheck_.reset();
    return kCheck;
}

}  // namespace sim
