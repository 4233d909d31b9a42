/*
 * Answers classic-family command blocks from a ScannerCore shared with other command sets, always
 * under the core's mutex. command() serves REQUEST SENSE from the kept sense, takes any check
 * armed by checkOn, and passes the block, cut to the 10 bytes of outBlock_, to answerLocked, which
 * dispatches by operation code and hands READ to readLocked by data type. SET WINDOW and SEND
 * store their block in outBlock_ and announce a data-out length; dataReceived then has
 * acceptLocked check the data against that stored block and keep it in received_, the scan engine
 * or the model. Answers set by a test take the place of the engine's replies, keyed by operation
 * and data type.
 */
#include "sim/classic_command_set.h"

#include <algorithm>
#include "sim/classic_records.h"

namespace sim {

namespace {

// Upper bound of the sense record: classicSense builds all 32 bytes and then cuts them to the
// requested length.
constexpr std::size_t kMostSenseLength = 32;
constexpr std::uint8_t kNoType = 0;
constexpr std::uint8_t kResetControl = 1;  // byte 5 of the unit-ready block

// Senses this command set raises itself; only key, ASC and ASCQ are given, the other Sense fields
// keep their defaults.
constexpr Sense kInvalidOperation{.key = 5, .asc = 0x20, .ascq = 0x00};
constexpr Sense kInvalidCdbField{.key = 5, .asc = 0x24, .ascq = 0x00};
constexpr Sense kInvalidParameter{.key = 5, .asc = 0x26, .ascq = 0x00};

// Operation in the high byte, data type in the low one: READ (0x28) of type 0x00 gives 0x2800.
// Operations other than READ use kNoType (0), so setAnswer(kClassicRead, ...) and
// setReadAnswer(0x00, ...) fill the same entry.
std::uint16_t answerKey(std::uint8_t operation, std::uint8_t dataType) {
    return static_cast<std::uint16_t>((operation << 8) | dataType);
}

// Bytes 6 to 8 as a big-endian 24-bit count: 00 01 00 gives 256, and the largest is 0xFFFFFF.
std::uint32_t transferLength(std::span<const std::uint8_t> b) {
    return (std::uint32_t{b[6]} << 16) | (std::uint32_t{b[7]} << 8) | b[8];
}

// Truncates but never pads: 5 bytes asked for 3 give the first 3, asked for 10 give all 5, and a
// length of 0 gives none.
std::vector<std::uint8_t> upTo(std::vector<std::uint8_t> bytes, std::size_t length) {
    bytes.resize(std::min(bytes.size(), length));
    return bytes;
}

// Only the third status byte carries the check condition; command() tests status[2] to tell good
// from failed replies.
constexpr StatusBlock kCheck{0, 0, kStatusCheckCondition};

}  // namespace

// Fixed-form record with response code 0x70. Multi-byte fields are stored big-endian at fixed
// offsets, and the record is cut to the request's length: 18 keeps the first 18 bytes, 0 returns
// an empty record.
std::vector<std::uint8_t> classicSense(const Sense& sense, std::size_t length) {
    std::vector<std::uint8_t> b(kMostSenseLength, 0);
    b[0] = 0x70;
    b[2] = sense.key;
    put32(b, 3, sense.information);
    // The additional length always announces the full 24 bytes after byte 7, even when the record
    // is cut shorter.
    b[7] = static_cast<std::uint8_t>(kMostSenseLength - 8);
    b[12] = sense.asc;
    b[13] = sense.ascq;
    put32(b, 18, sense.blockSize);
    // vendor1 and vendor2 are 24-bit fields: bits 16 to 23 in one byte, then the low 16 bits in
    // the next two.
    b[22] = static_cast<std::uint8_t>(sense.vendor1 >> 16);
    put16(b, 23, sense.vendor1);
    b[25] = static_cast<std::uint8_t>(sense.vendor2 >> 16);
    put16(b, 26, sense.vendor2);
    put32(b, 28, sense.vendor3);
    b.resize(std::min(length, kMostSenseLength));
    return b;
}

ClassicCommandSet::ClassicCommandSet(std::shared_ptr<ScannerCore> core) : core_(std::move(core)) {}

// Replaces any queue of this operation with a single answer, which then repeats for every later
// command.
void ClassicCommandSet::setAnswer(std::uint8_t operation, std::vector<std::uint8_t> data) {
    plat::MutexLock lock(mutex_);
    answers_[answerKey(operation, kNoType)] = {std::move(data)};
}

void ClassicCommandSet::setReadAnswer(std::uint8_t dataType, std::vector<std::uint8_t> data) {
    plat::MutexLock lock(mutex_);
    answers_[answerKey(kClassicRead, dataType)] = {std::move(data)};
}

// Appends to the queue; overrideLocked hands the answers out in order and keeps repeating the last
// one.
void ClassicCommandSet::queueAnswer(std::uint8_t operation, std::vector<std::uint8_t> data) {
    plat::MutexLock lock(mutex_);
    answers_[answerKey(operation, kNoType)].push_back(std::move(data));
}

// One armed check per operation: a second call for the same code replaces the first sense.
void ClassicCommandSet::checkOn(std::uint8_t operation, const Sense& sense) {
    plat::MutexLock lock(mutex_);
    checks_[operation] = sense;
}

// Returns a copy taken under the lock, so the caller can read it while commands keep arriving.
ClassicCommandSet::Received ClassicCommandSet::received() const {
    plat::MutexLock lock(mutex_);
    return received_;
}

// A queue [A, B] answers A, then B, and B again for every later call, because the last entry is
// never erased. A missing or empty entry gives nullopt, and the caller falls back to the engine.
std::optional<std::vector<std::uint8_t>> ClassicCommandSet::overrideLocked(std::uint8_t operation,
                                                                           std::uint8_t dataType) {
    const auto it = answers_.find(answerKey(operation, dataType));
    if (it == answers_.end() || it->second.empty()) return std::nullopt;
    std::vector<std::uint8_t> answer = it->second.front();
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return answer;
}

// Keeps the sense for the next REQUEST SENSE; the reply has no data and only the check status.
CommandReply ClassicCommandSet::checkLocked(const Sense& sense) {
    lastCheck_ = sense;
    return CommandReply{.status = kCheck};
}

CommandReply ClassicCommandSet::command(std::span<const std::uint8_t> block) {
    plat::MutexLock lock(mutex_);
    // Drops a deferred data-out check left by a command whose data phase never came.
    outCheck_.reset();
    // A block shorter than ten bytes gets a bare check status and keeps no sense.
    if (block.size() < outBlock_.size()) return CommandReply{.status = kCheck};
    const std::uint8_t operation = block[0];
    // REQUEST SENSE is answered before armed checks are looked up. It reports and clears the kept
    // sense, reports a default Sense when none is kept, and uses byte 4 as the allocation length.
    if (operation == kClassicRequestSense) {
        CommandReply reply{.dataIn = classicSense(lastCheck_.value_or(Sense{}), block[4])};
        lastCheck_.reset();
        return reply;
    }
    std::optional<Sense> check;
    // An armed check is used up by this command even when it ends up not applied.
    if (const auto it = checks_.find(operation); it != checks_.end()) {
        check = it->second;
        checks_.erase(it);
    }
    // The command still runs, so its counters and engine calls take effect before any armed check
    // is applied.
    CommandReply reply = answerLocked(block.first(outBlock_.size()));
    if (!check) return reply;
    // A command with a data-out phase gets its normal reply, and dataReceived answers the check
    // after the data arrives.
    if (reply.dataOutLength) {
        outCheck_ = check;  // the data phase runs; the check ends it
    } else if (reply.status[2] == kStatusGood) {
        reply.status = kCheck;
        lastCheck_ = check;
    }
    return reply;
}

CommandReply ClassicCommandSet::answerLocked(std::span<const std::uint8_t> b) {
    const std::uint8_t operation = b[0];
    std::optional<Sense> check;
    switch (operation) {
        case kClassicTestUnitReady:
            // TEST UNIT READY counts as a reset only when byte 5 equals kResetControl.
            if (b[5] == kResetControl) ++received_.resets;
            return {};
        case kClassicMediaCheck:
            return CommandReply{.dataIn =
                                    upTo(overrideLocked(operation, kNoType)
                                             .value_or(std::vector<std::uint8_t>{scan_.mediaStatus(model_)}),
                                         b[4])};
        case kClassicInquiry:
            return CommandReply{
                .dataIn = upTo(
                    overrideLocked(operation, kNoType).value_or(classicInquiryRecord(model_.inquiry)), b[4])};
        case kClassicReserveUnit:
            received_.reserveControls.push_back(b[5]);
            return {};
        case kClassicReleaseUnit:
            received_.releaseControls.push_back(b[5]);
            check = scan_.release(b[5], model_);
            break;
        case kClassicScan: {
            // The table last accepted through SEND type 0x8B goes into the sheet's inputs; it is
            // empty if none was sent.
            const ScanInputs inputs{{}, received_.quantization, 3, kClassicDuplexBlockLines, false};
            check = scan_.startSheet(model_, inputs);
            break;
        }
        case kClassicObjectPosition:
            ++received_.positions;
            check = scan_.endSheet(model_);
            break;
        // Byte 8 gives the parameter list length (0 to 255). The block is kept so acceptLocked can
        // check the data against it.
        case kClassicSetWindow:
            std::copy(b.begin(), b.end(), outBlock_.begin());
            return CommandReply{.dataOutLength = b[8]};
        case kClassicRead:
            return readLocked(b[2], transferLength(b));
        case kClassicSend:
            std::copy(b.begin(), b.end(), outBlock_.begin());
            // The block is stored before the length check, but a zero-length SEND ends at once
            // with an invalid-field check and has no data phase.
            if (transferLength(b) == 0) return checkLocked(kInvalidCdbField);
            return CommandReply{.dataOutLength = transferLength(b)};
        default:
            // An unknown operation succeeds only if a test set an answer for it, cut to the length
            // in byte 4.
            if (std::optional<std::vector<std::uint8_t>> answer = overrideLocked(operation, kNoType))
                return CommandReply{.dataIn = upTo(std::move(*answer), b[4])};
            return checkLocked(kInvalidOperation);
    }
    return check ? checkLocked(*check) : CommandReply{};
}

// Set answers come first. Every type except image data is built whole and then cut to `length`;
// the engine gets `length` itself for image and background data.
CommandReply ClassicCommandSet::readLocked(std::uint8_t type, std::uint32_t length) {
    if (std::optional<std::vector<std::uint8_t>> answer = overrideLocked(kClassicRead, type))
        return CommandReply{.dataIn = upTo(std::move(*answer), length)};
    std::vector<std::uint8_t> reply;
    switch (type) {
        case 0x00: {
            // The image bytes read so far are delivered even when the engine reports a check; the
            // check only replaces the status.
            ImageReply image = scan_.readImage(model_, length);
            CommandReply answer{.dataIn = std::move(image.bytes)};
            if (image.check) answer.status = checkLocked(*image.check).status;
            return answer;
        }
        case 0x60:
            reply.assign(model_.calibrationFormat.begin(), model_.calibrationFormat.end());
            break;
        case 0x69: {
            const auto image = nvramImage(model_.nvram);
            reply.assign(image.begin(), image.end());
            break;
        }
        case 0x9B: {
            std::optional<std::vector<std::uint8_t>> raster = scan_.backgroundRaster(model_, length);
            // Without a background raster the read fails as an invalid CDB field.
            if (!raster) return checkLocked(kInvalidCdbField);
            reply = std::move(*raster);
            break;
        }
        case 0xA0:
            reply = {scan_.lampStatus(model_)};
            break;
        case 0xA1:
            reply.assign(model_.buttonStatus.begin(), model_.buttonStatus.end());
            break;
        default:
            return checkLocked(kInvalidCdbField);
    }
    return CommandReply{.dataIn = upTo(std::move(reply), length)};
}

StatusBlock ClassicCommandSet::dataReceived(std::span<const std::uint8_t> data, const StatusBlock& planned) {
    plat::MutexLock lock(mutex_);
    // A deferred check from command() takes precedence: the data is dropped unchecked and its
    // sense becomes the kept one.
    if (outCheck_) {
        lastCheck_ = outCheck_;
        outCheck_.reset();
        return kCheck;
    }
    // Data that does not match its block keeps an invalid-parameter sense for REQUEST SENSE.
    if (!acceptLocked(data)) {
        lastCheck_ = kInvalidParameter;
        return kCheck;
    }
    return planned;
}

// Checks the data against what its block announced and keeps what it says.
bool ClassicCommandSet::acceptLocked(std::span<const std::uint8_t> d) {
    const bool window = outBlock_[0] == kClassicSetWindow;
    // SET WINDOW data must match byte 8 of its block; SEND data must match the block's 24-bit
    // transfer length.
    if (d.size() != (window ? outBlock_[8] : transferLength(outBlock_))) return false;
    if (window) {
        received_.window.assign(d.begin(), d.end());
        // The raw list is stored and passed on even when parseClassicWindow returns nullopt, so a
        // malformed window is still accepted.
        scan_.setWindow(parseClassicWindow(d), d);
        return true;
    }
    // Bytes 4 and 5 of the SEND block give the qualifier; only gamma uses it, as an index from 0
    // to 2.
    const std::uint16_t qualifier = get16(outBlock_, 4);
    switch (outBlock_[2]) {
        case 0x81:
            if (qualifier > 2) return false;
            received_.gamma[qualifier].assign(d.begin(), d.end());
            return true;
        case 0x83:
            if (d.size() != 18) return false;
            received_.matrix.assign(d.begin(), d.end());
            return true;
        case 0x85:
            if (d.size() != kNvramImageLength) return false;
            model_.nvram = nvramFromImage(std::span<const std::uint8_t, kNvramImageLength>(d));
            return true;
        // Type 0x86 is accepted at any length and kept nowhere.
        case 0x86:
            return true;
        case 0x8B:
            if (d.size() != 128) return false;
            received_.quantization.assign(d.begin(), d.end());
            return true;
        case 0x95:
        case 0x96:
            // Two or four bytes; type 0x96 fills the head truncation and 0x95 the tail truncation.
            if (d.size() != 2 && d.size() != 4) return false;
            (outBlock_[2] == 0x96 ? received_.headTruncation : received_.tailTruncation)
                .assign(d.begin(), d.end());
            return true;
        case 0xA0:
            if (d.size() != 1) return false;
            received_.lamp = d[0] != 0;
            return true;
        case 0xA2:
        case 0xA9:
            // A big-endian 16-bit minute count: 0xA2 sets power saving, 0xA9 sets power off.
            if (d.size() != 2) return false;
            (outBlock_[2] == 0xA2 ? model_.nvram.powerSavingMinutes : model_.nvram.powerOffMinutes) =
                get16(d, 0);
            return true;
        case 0xA4:
            // Exactly 8 bytes with all but the first zero; any other content is rejected.
            if (d.size() != 8 || std::any_of(d.begin() + 1, d.end(), [](std::uint8_t x) { return x != 0; }))
                return false;
            model_.buttonStatus[6] = d[0];  // the indicator shows it; the button status reports it
            return true;
        // SEND data types not listed here are rejected as invalid parameters.
        default:
            return false;
    }
}

}  // namespace sim
