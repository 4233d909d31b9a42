/*
 * Turns each 12-byte vendor command block into a reply, keeps what the host sends, and turns check
 * conditions into sense data. command() builds the answer through answerLocked, which passes READ
 * and SEND on to readLocked and sendLocked. A command with a data-out phase stores its block in
 * outBlock_, and dataReceived later checks the data against that block with acceptLocked. Checks a
 * test has queued are taken before the answer is built, so the command's own effects still happen.
 * All state sits behind the mutex of the shared ScannerCore, and the model and scan engine belong
 * to that core.
 */
#include "sim/kdx_command_set.h"

#include <algorithm>

namespace sim {

namespace {

// The device's own names for the command set.
constexpr std::uint8_t kRead = 0xA8, kSend = 0xAA, kInquiry = 0xE2, kSenseRequest = 0xE3, kSetWindow = 0xE4,
                       kReserve = 0xE6, kRelease = 0xE7, kMediaCheck = 0xE8, kResetFirmware = 0xFF;
// Byte 11 of the sense request: 1 asks for the current condition, and any other value asks for the
// last check's sense.
constexpr std::uint8_t kCurrentConditionMode = 1;

constexpr Sense kNotReady{.key = 2, .asc = 0x04, .ascq = 0x01};
constexpr Sense kPowerOnReset{.key = 6, .asc = 0x29, .ascq = 0x00};
constexpr Sense kInvalidOperation{.key = 5, .asc = 0x20, .ascq = 0x00};
constexpr Sense kInvalidCdbField{.key = 5, .asc = 0x24, .ascq = 0x00};
constexpr Sense kInvalidParameter{.key = 5, .asc = 0x26, .ascq = 0x00};

// Cuts a reply to the host's allocation length but never pads it, so the host may get fewer bytes
// than it asked for.
std::vector<std::uint8_t> upTo(std::vector<std::uint8_t> bytes, std::size_t length) {
    bytes.resize(std::min(bytes.size(), length));
    return bytes;
}

// Puts a 4-byte header whose last byte is the record's size in front of a fixed record. For
// example, the 16-byte button status becomes 20 bytes headed 0, 0, 0, 16. N must fit in one byte.
template <std::size_t N>
std::vector<std::uint8_t> withHeader4(const std::array<std::uint8_t, N>& record) {
    std::vector<std::uint8_t> reply{0, 0, 0, static_cast<std::uint8_t>(N)};
    reply.insert(reply.end(), record.begin(), record.end());
    return reply;
}

bool startsWith(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> head) {
    return data.size() >= head.size() && std::equal(head.begin(), head.end(), data.begin());
}

// `from` must not be past the end; each caller checks the size first.
std::vector<std::uint8_t> tail(std::span<const std::uint8_t> data, std::size_t from) {
    return {data.begin() + static_cast<std::ptrdiff_t>(from), data.end()};
}

}  // namespace

KdxCommandSet::KdxCommandSet(Model model) : KdxCommandSet(std::make_shared<ScannerCore>(std::move(model))) {}

// mutex_, model_ and scan_ are bound to members of core_ while the object is built, which relies
// on core_ being declared before them.
KdxCommandSet::KdxCommandSet(std::shared_ptr<ScannerCore> core) : core_(std::move(core)) {}

void KdxCommandSet::update(const std::function<void(Model&)>& change) {
    plat::MutexLock lock(mutex_);
    change(model_);
}

Model KdxCommandSet::model() const {
    plat::MutexLock lock(mutex_);
    return model_;
}

void KdxCommandSet::notReady(std::uint32_t count) {
    plat::MutexLock lock(mutex_);
    notReady_ = count;
}

void KdxCommandSet::unitAttention() {
    // A one-time check with no operation set, so takeCheckLocked matches it to any command except
    // the sense request.
    checkOn({.sense = kPowerOnReset});
}

void KdxCommandSet::checkOn(const CommandCheck& check) {
    plat::MutexLock lock(mutex_);
    checks_.push_back(check);
}

void KdxCommandSet::setCurrentCondition(std::optional<Sense> sense) {
    plat::MutexLock lock(mutex_);
    current_ = sense;
}

void KdxCommandSet::paper(const std::function<void(PaperStack&)>& change) {
    plat::MutexLock lock(mutex_);
    change(scan_.paper());
}

void KdxCommandSet::warmUpLamp(std::uint32_t reads) {
    plat::MutexLock lock(mutex_);
    scan_.warmUpLamp(reads);
}

std::uint32_t KdxCommandSet::sheetsScanned() const {
    plat::MutexLock lock(mutex_);
    return scan_.sheetsScanned();
}

KdxCommandSet::Received KdxCommandSet::received() const {
    plat::MutexLock lock(mutex_);
    return received_;
}

std::optional<std::vector<std::vector<std::uint8_t>>> KdxCommandSet::lcdPage(int slot) const {
    plat::MutexLock lock(mutex_);
    return lcdPages_.page(slot);
}

std::vector<FlashedImage> KdxCommandSet::flashedFirmware() const {
    plat::MutexLock lock(mutex_);
    return flash_.flashed();
}

// Every error the device finds goes through here. The sense is kept for the next sense request
// whose byte 11 is not 1, and the status block carries only the check condition byte.
CommandReply KdxCommandSet::checkLocked(const Sense& sense) {
    lastCheck_ = sense;
    return CommandReply{.status = {0, 0, kStatusCheckCondition}};
}

// Returns the first queued check, in the order checks were added, whose operation matches and
// whose data type matches when one is set. Each use counts `times` down, and the check leaves the
// queue at zero. For example, times = 2 fails two matching commands, and the commands after them
// pass.
std::optional<CommandCheck> KdxCommandSet::takeCheckLocked(std::uint8_t operation, std::uint16_t dataType) {
    for (auto it = checks_.begin(); it != checks_.end(); ++it) {
        const bool matches = it->operation ? *it->operation == operation : operation != kSenseRequest;
        if (!matches || (it->dataType && *it->dataType != dataType)) continue;
        CommandCheck check = *it;
        if (--it->times == 0) checks_.erase(it);
        return check;
    }
    return std::nullopt;
}

CommandReply KdxCommandSet::command(std::span<const std::uint8_t> block) {
    plat::MutexLock lock(mutex_);
    // A deferred check from an earlier data-out command whose data never came is dropped here.
    outCheck_.reset();
    const std::uint8_t operation = block.size() > 0 ? block[0] : 0;
    // Only READ and SEND carry a data type, in bytes 3-4; every other command counts as data type
    // 0 when checks are matched.
    const std::uint16_t dataType =
        block.size() >= 12 && (operation == kRead || operation == kSend) ? get16(block, 3) : 0;
    // Short blocks are padded with zeros to 12 bytes so that answerLocked can read any byte.
    std::array<std::uint8_t, 12> full{};
    std::copy_n(block.begin(), std::min(block.size(), full.size()), full.begin());
    // The check is taken before answering and the answer still runs. For example, a RESERVE that a
    // check fails still records its control byte and reaches the scan engine.
    const std::optional<CommandCheck> check = takeCheckLocked(operation, dataType);
    CommandReply reply = answerLocked(full);
    if (!check) return reply;
    if (reply.dataOutLength) {  // the data phase runs; the check ends it
        // The check waits in outCheck_ until dataReceived, which reports it instead of accepting
        // the data.
        outCheck_ = check->sense;
        return reply;
    }
    if (check->dataBytes) reply.dataIn = reply.dataIn.first(*check->dataBytes);
    // When the answer has already failed, its own status and sense stand, and the injected check
    // is used up without effect.
    if (reply.status[2] == kStatusGood) {
        reply.status = {0, 0, kStatusCheckCondition};
        lastCheck_ = check->sense;
    }
    return reply;
}

CommandReply KdxCommandSet::answerLocked(std::span<const std::uint8_t> b) {
    // Byte 10 is the allocation length of the sense request, the inquiry and the media check, and
    // the data-out length of SET WINDOW.
    const std::uint8_t byte10 = b[10];
    switch (b[0]) {
        case kSenseRequest: {
            Sense sense;
            if (b[11] == kCurrentConditionMode) {
                // The not-ready count comes first, then the standing current condition; with
                // neither, the reply carries a default-constructed Sense.
                if (notReady_) {
                    --notReady_;
                    sense = kNotReady;
                } else if (current_) {
                    sense = *current_;
                }
                // The scan engine sees every current-condition report, including the NOT READY
                // ones.
                scan_.onConditionRequest(sense);
            } else if (lastCheck_) {
                sense = *lastCheck_;
                lastCheck_.reset();
            }
            const auto reply = senseReply(sense);
            return CommandReply{.dataIn = upTo({reply.begin(), reply.end()}, byte10)};
        }
        case kInquiry:
            return CommandReply{
                .dataIn =
                    upTo(model_.inquiryReply ? *model_.inquiryReply : inquiryReply(model_.inquiry), byte10)};
        case kMediaCheck:
            return CommandReply{.dataIn = upTo({0, 0, 0, 1, scan_.mediaStatus(model_)}, byte10)};
        case kSetWindow:
            // The block is kept so that acceptLocked knows which data is due and how long it must
            // be.
            outBlock_ = {b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11]};
            return CommandReply{.dataOutLength = byte10};
        case kReserve: {
            received_.reserveControls.push_back(b[11]);
            // The inputs include the image-processing and quantisation blocks sent earlier, so
            // those SENDs must come before the reserve to take effect.
            const ScanInputs inputs{received_.imageProcessing, received_.quantization,
                                    model_.duplexTransferMode, model_.duplexTransferValue,
                                    (model_.inquiry.extraAbilities & 1) != 0};
            if (const std::optional<Sense> check = scan_.reserve(b[11], model_, inputs))
                return checkLocked(*check);
            return {};
        }
        case kRelease:
            received_.releaseControls.push_back(b[11]);
            if (const std::optional<Sense> check = scan_.release(b[11], model_)) return checkLocked(*check);
            return {};
        case kResetFirmware:
            ++received_.firmwareResets;
            return {};
        case kRead:
            return readLocked(get16(b, 3), get32(b, 7));
        case kSend:
            outBlock_ = {b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11]};
            return sendLocked(get16(b, 3), get32(b, 7));
        default:
            // Unknown operation codes end with the invalid operation sense, and so does an empty
            // block, which reads as operation 0.
            return checkLocked(kInvalidOperation);
    }
}

CommandReply KdxCommandSet::readLocked(std::uint16_t type, std::uint32_t length) {
    std::vector<std::uint8_t> reply;
    switch (type) {
        case 0x00: {
            ImageReply image = scan_.readImage(model_, length);
            CommandReply answer{.dataIn = std::move(image.bytes)};
            // The image bytes are still delivered when the scan engine also reports a check, so
            // the host gets a partial transfer that ends in a check condition.
            if (image.check) answer.status = checkLocked(*image.check).status;
            return answer;
        }
        case 0x60:
            reply = withHeader4(model_.calibrationFormat);
            break;
        case 0x69: {
            // The NVRAM image is built from the model on every read, so NVRAM and timer writes
            // from SEND 0x85, 0x105 and 0x106 show up in the next read.
            const auto image = nvramImage(model_.nvram);
            if (model_.nvramShortHeader) {
                reply = {0, 0, 0, 4 + kNvramImageLength};
            } else {
                reply = {0, 0, 2, 0, 5 + kNvramImageLength};
            }
            reply.insert(reply.end(), image.begin(), image.end());
            // The model's limit counts the header bytes, and the host's length may cut the reply
            // again below.
            if (model_.nvramReplyLimit) reply.resize(std::min(reply.size(), *model_.nvramReplyLimit));
            break;
        }
        case 0x9B: {
            std::optional<std::vector<std::uint8_t>> raster = scan_.backgroundRaster(model_, length);
            // When the scan engine gives no raster, the READ fails with the invalid CDB field
            // sense instead of sending an empty reply.
            if (!raster) return checkLocked(kInvalidCdbField);
            reply = std::move(*raster);
            break;
        }
        case 0xA0:
            reply = {0, 0, 0, 1, scan_.lampStatus(model_)};
            break;
        case 0xA1:
            reply = withHeader4(model_.buttonStatus);
            break;
        case 0xB2:
            // A 4-byte header giving length 3, the mode byte, then the 16-bit value written into
            // bytes 5-6.
            reply = {0, 0, 0, 3, model_.duplexTransferMode, 0, 0};
            put16(reply, 5, model_.duplexTransferValue);
            break;
        case 0xE0:
            reply = lcdStringInfo(model_);
            break;
        case 0xE2:
            reply = lcdStringData(model_);
            break;
        default:
            return checkLocked(kInvalidCdbField);
    }
    return CommandReply{.dataIn = upTo(std::move(reply), length)};
}

CommandReply KdxCommandSet::sendLocked(std::uint16_t type, std::uint32_t length) {
    // Each type listed here has a case in acceptLocked. A type listed here without a case there
    // has its data always refused; a case there without an entry here fails before any data phase.
    static constexpr std::uint16_t kKnown[] = {0x81, 0x83, 0x85, 0x86, 0x8B,  0x95, 0x96,
                                               0x98, 0x99, 0xA4, 0xF0, 0x105, 0x106};
    // A zero length also fails here, so every SEND that reaches a data phase has data to check.
    if (std::find(std::begin(kKnown), std::end(kKnown), type) == std::end(kKnown) || length == 0)
        return checkLocked(kInvalidCdbField);
    return CommandReply{.dataOutLength = length};
}

// An injected check takes priority: the data is neither checked nor kept. Otherwise, data that
// fails acceptLocked leaves the invalid parameter sense, and good data gets the status the command
// planned.
StatusBlock KdxCommandSet::dataReceived(std::span<const std::uint8_t> data, const StatusBlock& planned) {
    plat::MutexLock lock(mutex_);
    if (outCheck_) {
        lastCheck_ = *outCheck_;
        outCheck_.reset();
        return {0, 0, kStatusCheckCondition};
    }
    if (!acceptLocked(data)) {
        lastCheck_ = kInvalidParameter;
        return {0, 0, kStatusCheckCondition};
    }
    return planned;
}

// Checks the data block against the header its type must carry and keeps what it says.
bool KdxCommandSet::acceptLocked(std::span<const std::uint8_t> d) {
    // SET WINDOW gives its length in byte 10, and SEND gives it in bytes 7-10. Data of any other
    // size is refused before its header is read.
    const std::uint32_t length = outBlock_[0] == kSetWindow ? outBlock_[10] : get32(outBlock_, 7);
    if (d.size() != length) return false;
    if (outBlock_[0] == kSetWindow) {
        // The header repeats the 96-byte size; the scan engine gets the whole block, header
        // included.
        if (!startsWith(d, {0, 0, 2, 0, 96}) || d.size() != 96) return false;
        received_.window.assign(d.begin(), d.end());
        scan_.setWindow(d);
        return true;
    }
    switch (get16(outBlock_, 3)) {
        case 0x81: {
            // Bytes 3-4 repeat the block size, bytes 5-6 pick channel 0 to 2, and byte 7 must be
            // 0x10. For example, a 264-byte block stores 256 table bytes.
            if (d.size() < 8 || !startsWith(d, {0, 0, 0}) || get16(d, 3) != d.size() || d[7] != 0x10)
                return false;
            const std::uint16_t channel = get16(d, 5);
            if (channel > 2) return false;
            received_.gamma[channel] = tail(d, 8);
            return true;
        }
        case 0x83:
            if (!startsWith(d, {0, 0, 2, 22}) || d.size() != 22) return false;
            received_.matrix = tail(d, 4);
            return true;
        case 0x85: {
            // A 7-byte header, then the NVRAM image, which replaces the model's NVRAM as a whole.
            if (!startsWith(d, {0, 0, 2, 0, 135, 0, 0x12}) || d.size() != 135) return false;
            model_.nvram = nvramFromImage(
                std::span<const std::uint8_t, kNvramImageLength>(d.subspan(7, kNvramImageLength)));
            return true;
        }
        case 0x86:
            // Bytes 3-6 must equal the block size minus the 9-byte header, and bytes 7-8 must be
            // 2. The image is recorded before it is flashed, so Received holds it even when the
            // flash write refuses it.
            if (d.size() < 9 || !startsWith(d, {0, 0, 2}) || get32(d, 3) != d.size() - 9 || get16(d, 7) != 2)
                return false;
            received_.firmware = tail(d, 9);
            return flash_.write(d.subspan(9));
        case 0x8B:
            if (!startsWith(d, {0, 0, 0x64, 0x84}) || d.size() != 132) return false;
            received_.quantization = tail(d, 4);
            return true;
        case 0x95:
        case 0x96: {
            // Bytes 6-7 hold the truncation value and bytes 8-9 must be zero. Type 0x96 sets the
            // head truncation and 0x95 the tail truncation.
            if (!startsWith(d, {0, 0, 0x64, 0x0A, 0, 1}) || d.size() != 10 || d[8] || d[9]) return false;
            (get16(outBlock_, 3) == 0x96 ? received_.headTruncation : received_.tailTruncation) = get16(d, 6);
            return true;
        }
        case 0x98:
            // Bytes 0-1 are not checked, and the whole block, header included, is kept for the
            // next reserve.
            if (d.size() != 36 || d[2] != 2 || d[3] != 36 || d[4] || d[5]) return false;
            received_.imageProcessing.assign(d.begin(), d.end());
            return true;
        case 0x99:
            if (d.size() != 7 || !startsWith(d, {0, 0, 2}) || d[4] || d[5] || d[6]) return false;
            // Moves are appended, so repeated moves are all kept, in order.
            received_.paperMoves.push_back(d[3]);
            return true;
        case 0xA4:
            if (d.size() != 12 || !startsWith(d, {0, 0, 2, 12}) ||
                std::any_of(d.begin() + 5, d.end(), [](std::uint8_t x) { return x != 0; }))
                return false;
            received_.ledNumber = d[4];
            model_.buttonStatus[6] = d[4];  // the indicator shows it; the button status reports it
            return true;
        case 0xF0:
            // Bytes 3-6 give the block size and byte 9 the frame count, which must be at least 1,
            // with 1086 bytes per frame. For example, 2 frames make 2182 bytes. The upload is
            // recorded before LcdPages stores it, and the result of the store decides the status.
            if (d.size() < 10 || !startsWith(d, {0, 0, 2}) || get32(d, 3) != d.size() || d[9] == 0 ||
                d.size() != 10 + std::size_t{d[9]} * 1086)
                return false;
            received_.lcdUpload.assign(d.begin(), d.end());
            return lcdPages_.store(d);
        case 0x105:
        case 0x106:
            if (d.size() != 6 || !startsWith(d, {0, 0, 0, 6})) return false;
            (get16(outBlock_, 3) == 0x105 ? model_.nvram.powerSavingMinutes : model_.nvram.powerOffMinutes) =
                get16(d, 4);
            return true;
        default:
            return false;
    }
}

}  // namespace sim
