/*
 * Simulates the scanner's USB endpoints, with all state under one mutex. Each submitted transfer
 * is first checked for a live session and a matching fault rule (handleLocked), then served
 * (runLocked). Control carries vendor command blocks or descriptor requests; bulk out carries
 * classic commands or a data-out phase; bulk in hands out stale bytes, endless data, the command's
 * data-in, then its status; interrupt reads take queued packets. A read with nothing due waits in
 * waiting_ and is retried whenever a command or new content arrives. Completions and
 * presence-listener calls are collected under the lock and made after it is released, and every
 * finished transfer is recorded.
 */
#include "sim/sim_scanner.h"

#include <algorithm>
#include <chrono>

namespace sim {
namespace {

using plat::UsbOp;
using plat::UsbPipe;
using plat::UsbResult;
using plat::UsbStatus;

// The limit for waitUntilHeld and waitUntilWaiting, measured from the start of the wait.
constexpr auto kHeldWait = std::chrono::seconds(10);

// Resets and aborts are named by their operation whatever their pipe; other transfers are named by
// their pipe, with Control for a pipe value outside the switch.
Operation operationOf(const plat::UsbTransfer& t) {
    if (t.op == UsbOp::ResetPipe) return Operation::ResetPipe;
    if (t.op == UsbOp::AbortPipe) return Operation::AbortPipe;
    switch (t.pipe) {
        case UsbPipe::Control:
            return Operation::Control;
        case UsbPipe::BulkIn:
            return Operation::BulkIn;
        case UsbPipe::BulkOut:
            return Operation::BulkOut;
        case UsbPipe::InterruptIn:
            return Operation::InterruptIn;
    }
    return Operation::Control;
}

// Only an exact match of the vendor command setup, with a payload of the block size, counts as a
// command; any other control transfer is treated as a descriptor request.
bool isCommandBlock(const plat::UsbTransfer& t) {
    return t.setup == plat::UsbSetup{kCommandRequestType, kCommandRequest, 0, 0, kCommandBlockSize} &&
           t.out.size() == kCommandBlockSize;
}

}  // namespace

SimScanner::SimScanner(Identity identity, std::shared_ptr<CommandResponder> responder)
    : identity_(std::move(identity)), responder_(std::move(responder)) {}

SimScanner::~SimScanner() = default;

plat::SimulatedDeviceIdentity SimScanner::identity() const {
    return {identity_.vendorId, identity_.productId, identity_.instance};
}

// Every attempt is recorded, failed ones too. Only a completed open maps the session to the
// current epoch, which is what makes liveLocked accept it later.
plat::UsbStatus SimScanner::open(std::uint64_t session) {
    Deliveries out;
    std::function<void(bool)> listener;
    UsbStatus status = UsbStatus::Completed;
    {
        plat::MutexLock lock(mutex_);
        if (!present_) {
            status = UsbStatus::NoSuchDevice;
        } else if (const FaultRule* rule = faultLocked(Operation::Open, Phase::Any, false)) {
            switch (rule->fault) {
                case Fault::AccessDenied:
                    status = UsbStatus::AccessDenied;
                    break;
                case Fault::TimeOut:
                    status = UsbStatus::TimedOut;
                    break;
                // The listener is copied under the lock and called after deliver, so it hears the
                // unplug without the lock held.
                case Fault::Disconnect:
                    unplugLocked(out);
                    listener = listener_;
                    status = UsbStatus::NoSuchDevice;
                    break;
                default:
                    break;
            }
        }
        if (status == UsbStatus::Completed) sessions_[session] = epoch_;
        TransferRecord record;
        record.session = session;
        record.op = Operation::Open;
        record.status = status;
        records_.emplace_back(std::move(record), plat::SharedBytes());
    }
    // Completions run before the listener, outside the lock, so a callback that calls into the
    // scanner does not find the mutex held.
    deliver(out);
    if (listener) listener(false);
    return status;
}

// Forgets the session, then ends its waiting and held transfers with Cancelled; transfers already
// finished are untouched.
void SimScanner::close(std::uint64_t session) {
    Deliveries out;
    {
        plat::MutexLock lock(mutex_);
        sessions_.erase(session);
        for (auto* list : {&waiting_, &held_}) {
            for (auto it = list->begin(); it != list->end();) {
                if (it->session != session) {
                    ++it;
                    continue;
                }
                Request r = std::move(*it);
                it = list->erase(it);
                finishLocked(r, UsbResult{UsbStatus::Cancelled, {}, 0}, out);
            }
        }
    }
    deliver(out);
}

void SimScanner::submit(std::uint64_t session, std::uint64_t id, const plat::UsbTransfer& transfer,
                        plat::UsbCompletion done) {
    Deliveries out;
    std::function<void(bool)> listener;
    {
        plat::MutexLock lock(mutex_);
        // Captured before handling, so the listener fires only when a Disconnect fault on this
        // very transfer unplugged the scanner.
        const bool wasPresent = present_;
        Request request{session, id, transfer, std::move(done), operationOf(transfer), Phase::Idle};
        // The phase comes from the state before this transfer is served, and fault rules match on
        // it.
        request.phase = phaseLocked(request.op);
        handleLocked(std::move(request), out);
        if (wasPresent && !present_) listener = listener_;
    }
    deliver(out);
    if (listener) listener(false);
}

// An id found in neither list (already finished or never submitted) is ignored.
void SimScanner::cancel(std::uint64_t session, std::uint64_t id) {
    Deliveries out;
    {
        plat::MutexLock lock(mutex_);
        for (auto* list : {&waiting_, &held_}) {
            const auto it = std::find_if(list->begin(), list->end(), [&](const Request& r) {
                return r.session == session && r.id == id;
            });
            if (it == list->end()) continue;
            Request r = std::move(*it);
            list->erase(it);
            finishLocked(r, UsbResult{UsbStatus::Cancelled, {}, 0}, out);
        }
    }
    deliver(out);
}

// A dead session ends with Gone before any fault rule is consulted, so no rule spends its skip or
// times on it. Interrupt transfers pass jobPipe false, so Operation::Any rules never fire on them.
void SimScanner::handleLocked(Request request, Deliveries& out) {
    if (!liveLocked(request.session)) {
        finishLocked(request, UsbResult{UsbStatus::Gone, {}, 0}, out);
        return;
    }
    std::optional<std::uint32_t> limit;
    if (const FaultRule* rule =
            faultLocked(request.op, request.phase, request.transfer.pipe != UsbPipe::InterruptIn)) {
        switch (rule->fault) {
            case Fault::TimeOut:
                finishLocked(request, UsbResult{UsbStatus::TimedOut, {}, 0}, out);
                return;
            case Fault::AccessDenied:
                finishLocked(request, UsbResult{UsbStatus::AccessDenied, {}, 0}, out);
                return;
            case Fault::ZeroLength:
                finishLocked(request, UsbResult{UsbStatus::Completed, {}, 0}, out);
                return;
            case Fault::Stall:
                // Control never stays halted. A bulk or interrupt pipe stalls every later transfer
                // until ResetPipe clears it.
                if (request.transfer.pipe != UsbPipe::Control) halted_.insert(request.transfer.pipe);
                finishLocked(request, UsbResult{UsbStatus::Stall, {}, 0}, out);
                return;
            case Fault::Disconnect:
                // The faulted transfer's own Gone completion is queued ahead of those the unplug
                // produces.
                finishLocked(request, UsbResult{UsbStatus::Gone, {}, 0}, out);
                unplugLocked(out);
                return;
            case Fault::Pending:
                // Held transfers leave through releaseHeld, cancel, close or unplug. The notify
                // wakes waitUntilHeld.
                held_.push_back(std::move(request));
                changed_.notifyAll();
                return;
            case Fault::ShortRead:
                // ShortRead only caps the length; the transfer is otherwise served normally, and
                // the cap matters only to bulk-in reads.
                limit = rule->bytes;
                break;
        }
    }
    runLocked(std::move(request), limit, out);
}

void SimScanner::runLocked(Request request, std::optional<std::uint32_t> limit, Deliveries& out) {
    const plat::UsbTransfer& t = request.transfer;
    // Abort does not clear a halt; only ResetPipe does.
    if (request.op != Operation::ResetPipe && request.op != Operation::AbortPipe && halted_.count(t.pipe)) {
        finishLocked(request, UsbResult{UsbStatus::Stall, {}, 0}, out);
        return;
    }
    switch (request.op) {
        case Operation::Control: {
            if (framing_ == Framing::Vendor && isCommandBlock(t)) {
                commandLocked(t.out);
                finishLocked(request, UsbResult{UsbStatus::Completed, {}, kCommandBlockSize}, out);
                // The new command may have produced data-in or a status, so reads that were
                // waiting are retried.
                serveWaitingLocked(out);
                return;
            }
            std::vector<std::uint8_t> descriptor = descriptorLocked(t.setup);
            if (descriptor.empty()) {  // a request the scanner does not know: the control pipe stalls
                finishLocked(request, UsbResult{UsbStatus::Stall, {}, 0}, out);
                return;
            }
            // Truncated to the setup's length: an 8-byte request for the 18-byte device descriptor
            // gets its first 8 bytes.
            descriptor.resize(std::min<std::size_t>(descriptor.size(), t.setup.length));
            const auto n = static_cast<std::uint32_t>(descriptor.size());
            finishLocked(request, UsbResult{UsbStatus::Completed, std::move(descriptor), n}, out);
            return;
        }
        case Operation::BulkOut: {
            const auto n = static_cast<std::uint32_t>(t.out.size());
            // This write is the data-out phase whatever its size. The status becomes the
            // responder's answer, or the planned one without a responder. Under Vendor framing, a
            // write with no phase due is accepted and dropped.
            if (expectOut_) {
                expectOut_ = 0;
                status_ = responder_ ? responder_->dataReceived(t.out, pendingStatus_) : pendingStatus_;
            } else if (framing_ == Framing::Classic) {
                commandLocked(t.out);
            }
            finishLocked(request, UsbResult{UsbStatus::Completed, {}, n}, out);
            serveWaitingLocked(out);
            return;
        }
        case Operation::BulkIn: {
            // With no data due, the read waits in waiting_; the notify wakes waitUntilWaiting.
            auto bytes = readLocked(limit ? std::min(*limit, t.inLength) : t.inLength);
            if (!bytes) {
                waiting_.push_back(std::move(request));
                changed_.notifyAll();
                return;
            }
            const auto n = static_cast<std::uint32_t>(bytes->size());
            finishLocked(request, UsbResult{UsbStatus::Completed, std::move(*bytes), n}, out);
            return;
        }
        case Operation::InterruptIn: {
            if (interrupts_.empty()) {
                waiting_.push_back(std::move(request));
                changed_.notifyAll();
                return;
            }
            std::vector<std::uint8_t> packet = std::move(interrupts_.front());
            interrupts_.pop_front();
            // A packet longer than the read is cut to its length, and the rest is lost.
            packet.resize(std::min<std::size_t>(packet.size(), t.inLength));
            const auto n = static_cast<std::uint32_t>(packet.size());
            finishLocked(request, UsbResult{UsbStatus::Completed, std::move(packet), n}, out);
            return;
        }
        case Operation::ResetPipe:
            halted_.erase(t.pipe);
            finishLocked(request, UsbResult{}, out);
            return;
        case Operation::AbortPipe:
        case Operation::Open:
        case Operation::Any:
            finishLocked(request, UsbResult{}, out);
            return;
    }
}

// Sources are tried in a fixed order: stale bytes, endless data, the command's data-in, then the
// status. nullopt means nothing is due and the read must wait.
std::optional<plat::SharedBytes> SimScanner::readLocked(std::uint32_t length) {
    std::deque<std::uint8_t>* source = nullptr;
    if (!stale_.empty())
        source = &stale_;
    else if (endless_) {
        std::vector<std::uint8_t> bytes(length);
        for (auto& b : bytes)
            b = endlessByte_++;
        return bytes;
    } else if (dataInDueLocked()) {
        plat::SharedBytes part = dataIn_.part(dataInAt_, length);
        // The position advances by the part's size, so the next read continues where this one
        // stopped.
        dataInAt_ += part.size();
        return part;
    } else if (status_) {
        // The classic framing answers the status byte alone.
        const auto first = framing_ == Framing::Classic ? status_->end() - 1 : status_->begin();
        // The status is used up by this one read. With a 3-byte Vendor status and a 1-byte read,
        // only the first byte is delivered and the other two are gone.
        const std::size_t n = std::min<std::size_t>(length, static_cast<std::size_t>(status_->end() - first));
        std::vector<std::uint8_t> bytes(first, first + static_cast<std::ptrdiff_t>(n));
        status_.reset();
        return bytes;
    }
    if (!source) return std::nullopt;
    const std::size_t n = std::min<std::size_t>(length, source->size());
    std::vector<std::uint8_t> bytes(source->begin(), source->begin() + static_cast<std::ptrdiff_t>(n));
    source->erase(source->begin(), source->begin() + static_cast<std::ptrdiff_t>(n));
    return bytes;
}

// A new command replaces any data-in or status the host left unread. With a data-out phase due,
// the status is withheld, and pendingStatus_ keeps it for the responder to see once the data
// arrives.
void SimScanner::commandLocked(std::span<const std::uint8_t> block) {
    CommandReply reply = responder_ ? responder_->command(block) : CommandReply{};
    dataIn_ = std::move(reply.dataIn);
    dataInAt_ = 0;
    expectOut_ = reply.dataOutLength;
    status_ = reply.status;
    if (expectOut_) status_.reset();  // the status follows the data-out phase
    pendingStatus_ = reply.status;
}

// Swapping empties waiting_ first, so requests that still find nothing are pushed back by
// runLocked, in their old order. Retries recompute the phase but skip fault rules and any
// ShortRead cap.
void SimScanner::serveWaitingLocked(Deliveries& out) {
    std::vector<Request> waiting;
    waiting.swap(waiting_);
    for (Request& r : waiting) {
        r.phase = phaseLocked(r.op);
        runLocked(std::move(r), std::nullopt, out);  // what still finds nothing waits again
    }
}

// Sent bytes are always copied. Received bytes up to kSmallDelivery are copied; larger ones keep
// the shared view. The completion is only queued here and is called by deliver.
void SimScanner::finishLocked(Request& request, plat::UsbResult result, Deliveries& out) {
    TransferRecord record;
    record.session = request.session;
    record.op = request.op;
    record.phase = request.phase;
    record.setup = request.transfer.setup;
    record.requested = request.transfer.inLength;
    record.status = result.status;
    plat::SharedBytes delivered;
    if (!request.transfer.isIn()) {
        record.data = request.transfer.out;
        record.length = static_cast<std::uint32_t>(record.data.size());
    } else {
        record.length = static_cast<std::uint32_t>(result.in.size());
        if (result.in.size() <= kSmallDelivery)
            record.data = result.in.toVector();
        else
            delivered = result.in;
    }
    if (!delivered.empty()) {
        // records_.size() is the index the record is about to take. When the 33rd large delivery
        // arrives, the oldest one's view is dropped, and its record keeps only `length`.
        largeDeliveries_.push_back(records_.size());
        if (largeDeliveries_.size() > kKeptDeliveries) {
            records_[largeDeliveries_.front()].second = plat::SharedBytes();
            largeDeliveries_.pop_front();
        }
    }
    records_.emplace_back(std::move(record), std::move(delivered));
    out.emplace_back(std::move(request.done), std::move(result));
    changed_.notifyAll();
}

// Bumping the epoch kills every session opened so far, though sessions_ keeps their entries until
// close. Halts and transaction state are reset by plug, not here.
void SimScanner::unplugLocked(Deliveries& out) {
    present_ = false;
    ++epoch_;
    for (auto* list : {&waiting_, &held_}) {
        std::vector<Request> requests;
        requests.swap(*list);
        for (Request& r : requests)
            finishLocked(r, UsbResult{UsbStatus::Gone, {}, 0}, out);
    }
}

// Live means present, opened, and opened in the current epoch; a session from before an unplug
// fails the last check.
bool SimScanner::liveLocked(std::uint64_t session) const {
    const auto it = sessions_.find(session);
    return present_ && it != sessions_.end() && it->second == epoch_;
}

// BulkIn follows readLocked's order: stale or endless data belongs to no transaction and counts as
// Idle.
Phase SimScanner::phaseLocked(Operation op) const {
    switch (op) {
        case Operation::Control:
            return Phase::Command;
        case Operation::BulkOut:
            return expectOut_ ? Phase::Data : Phase::Command;
        case Operation::BulkIn:
            if (!stale_.empty() || endless_) return Phase::Idle;
            if (dataInDueLocked()) return Phase::Data;
            return status_ ? Phase::Status : Phase::Idle;
        default:
            return Phase::Idle;
    }
}

// Rules are tried in injection order. A matching rule with skip left uses up one skip and ends the
// search, so no later rule fires on this transfer. The rule is copied into fired_ before it can be
// erased, so the returned pointer stays valid until the next rule fires. A rule with times 2 fires
// twice and is removed on the second; kAlways is never decremented.
const FaultRule* SimScanner::faultLocked(Operation op, Phase phase, bool jobPipe) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        const bool opMatches = it->op == op || (it->op == Operation::Any && jobPipe);
        if (!opMatches || (it->phase != Phase::Any && it->phase != phase)) continue;
        if (it->skip) {
            --it->skip;
            return nullptr;
        }
        fired_ = *it;
        if (it->times != kAlways && --it->times == 0) faults_.erase(it);
        return &fired_;
    }
    return nullptr;
}

std::vector<std::uint8_t> SimScanner::descriptorLocked(const plat::UsbSetup& setup) const {
    // Only a device-to-host standard GET_DESCRIPTOR is answered. The empty vector makes runLocked
    // stall the control pipe.
    if (setup.requestType != 0x80 || setup.request != kGetDescriptor) return {};
    const std::uint8_t type = static_cast<std::uint8_t>(setup.value >> 8);
    const std::uint8_t index = static_cast<std::uint8_t>(setup.value);
    if (type == kDescriptorDevice) {
        return {
            18,
            kDescriptorDevice,
            0x00,
            0x02,
            0x00,
            0x00,
            0x00,
            64,
            static_cast<std::uint8_t>(identity_.vendorId),
            static_cast<std::uint8_t>(identity_.vendorId >> 8),
            static_cast<std::uint8_t>(identity_.productId),
            static_cast<std::uint8_t>(identity_.productId >> 8),
            0x00,
            0x01,
            0,
            0,
            identity_.serial.empty() ? std::uint8_t{0} : kSerialStringIndex,  // a scanner without a serial
            1};
    }
    if (type != kDescriptorString) return {};
    // Index 0 lists the one supported language. The serial string is 2 bytes plus two per UTF-16
    // unit, each unit low byte first, so a 10-unit serial gives 22 bytes.
    if (index == 0)
        return {4, kDescriptorString, static_cast<std::uint8_t>(kLanguageEnglishUs),
                static_cast<std::uint8_t>(kLanguageEnglishUs >> 8)};
    if (index != kSerialStringIndex || identity_.serial.empty()) return {};
    std::vector<std::uint8_t> d{static_cast<std::uint8_t>(2 + 2 * identity_.serial.size()),
                                kDescriptorString};
    for (char16_t c : identity_.serial) {
        d.push_back(static_cast<std::uint8_t>(c));
        d.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return d;
}

void SimScanner::deliver(Deliveries& out) {
    for (auto& [done, result] : out)
        done(std::move(result));
    out.clear();
}

void SimScanner::setFraming(Framing framing) {
    plat::MutexLock lock(mutex_);
    framing_ = framing;
}

void SimScanner::setResponder(std::shared_ptr<CommandResponder> responder) {
    plat::MutexLock lock(mutex_);
    responder_ = std::move(responder);
}

// A plug restores neither old sessions (their epoch is gone) nor cleared halts. Stale bytes,
// endless mode, fault rules and records survive it, and the listener hears only a real change.
void SimScanner::plug() {
    std::function<void(bool)> listener;
    {
        plat::MutexLock lock(mutex_);
        if (present_) return;
        present_ = true;
        halted_.clear();
        dataIn_ = {};
        dataInAt_ = 0;
        expectOut_ = 0;
        status_.reset();
        interrupts_.clear();
        listener = listener_;
    }
    if (listener) listener(true);
}

void SimScanner::unplug() {
    Deliveries out;
    std::function<void(bool)> listener;
    {
        plat::MutexLock lock(mutex_);
        if (!present_) return;
        unplugLocked(out);
        listener = listener_;
    }
    deliver(out);
    if (listener) listener(false);
}

bool SimScanner::present() const {
    plat::MutexLock lock(mutex_);
    return present_;
}

void SimScanner::setPresenceListener(std::function<void(bool)> listener) {
    plat::MutexLock lock(mutex_);
    listener_ = std::move(listener);
}

void SimScanner::injectFault(const FaultRule& rule) {
    plat::MutexLock lock(mutex_);
    faults_.push_back(rule);
}

void SimScanner::clearFaults() {
    plat::MutexLock lock(mutex_);
    faults_.clear();
}

std::size_t SimScanner::pendingFaults() const {
    plat::MutexLock lock(mutex_);
    return faults_.size();
}

void SimScanner::queueStaleBytes(std::vector<std::uint8_t> bytes) {
    Deliveries out;
    {
        plat::MutexLock lock(mutex_);
        // New bulk-in or interrupt content may satisfy waiting reads, so each of these setters
        // retries them before returning.
        stale_.insert(stale_.end(), bytes.begin(), bytes.end());
        serveWaitingLocked(out);
    }
    deliver(out);
}

void SimScanner::setEndlessData(bool endless) {
    Deliveries out;
    {
        plat::MutexLock lock(mutex_);
        endless_ = endless;
        serveWaitingLocked(out);
    }
    deliver(out);
}

void SimScanner::pushInterrupt(std::vector<std::uint8_t> packet) {
    Deliveries out;
    {
        plat::MutexLock lock(mutex_);
        interrupts_.push_back(std::move(packet));
        serveWaitingLocked(out);
    }
    deliver(out);
}

bool SimScanner::waitUntilHeld(std::size_t count) {
    plat::MutexLock lock(mutex_);
    return waitForCountLocked(lock, held_, count);
}

bool SimScanner::waitUntilWaiting(std::size_t count) {
    plat::MutexLock lock(mutex_);
    return waitForCountLocked(lock, waiting_, count);
}

bool SimScanner::waitForCountLocked(plat::MutexLock& lock, const std::vector<Request>& list,
                                    std::size_t count) {
    // The deadline is fixed once, so repeated wake-ups cannot stretch the wait. On timeout the
    // count is checked one last time.
    const auto deadline = std::chrono::steady_clock::now() + kHeldWait;
    while (list.size() < count)
        if (!changed_.waitUntil(lock, deadline)) return list.size() >= count;
    return true;
}

std::size_t SimScanner::releaseHeld() {
    Deliveries out;
    std::size_t released;
    {
        plat::MutexLock lock(mutex_);
        std::vector<Request> held;
        held.swap(held_);
        released = held.size();
        // A dead session ends with Gone. Otherwise runLocked serves the transfer without
        // consulting faults again, so it cannot be held a second time, and its recorded phase
        // stays the one from submission.
        for (Request& r : held) {
            if (!liveLocked(r.session))
                finishLocked(r, UsbResult{UsbStatus::Gone, {}, 0}, out);
            else
                runLocked(std::move(r), std::nullopt, out);
        }
    }
    deliver(out);
    return released;
}

std::vector<TransferRecord> SimScanner::transfers() const {
    plat::MutexLock lock(mutex_);
    std::vector<TransferRecord> records;
    records.reserve(records_.size());
    for (const auto& [record, delivered] : records_) {
        records.push_back(record);
        // A large delivery whose view was dropped comes out with empty data but its full length.
        if (!delivered.empty()) records.back().data = delivered.toVector();
    }
    return records;
}

void SimScanner::clearTransfers() {
    plat::MutexLock lock(mutex_);
    // Both are cleared together, so largeDeliveries_ never holds indexes past the end of records_.
    records_.clear();
    largeDeliveries_.clear();
}

// Dead sessions from before an unplug still count until they are closed.
std::size_t SimScanner::openSessions() const {
    plat::MutexLock lock(mutex_);
    return sessions_.size();
}

}  // namespace sim
