#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include "platform/base/mutex.h"
#include "platform/devices/simulated_usb_device.h"
#include "sim/command_responder.h"

// The USB side of a simulated KDX scanner: the control endpoint that takes command blocks, bulk in and
// out, the interrupt endpoint, descriptors, presence, a recorder of every transfer and injectable faults.
namespace sim {

// Any names no transfer of its own: a FaultRule with it fires on every transfer of the control and bulk
// pipes (resets and aborts of them included), whatever its operation. The interrupt pipe is left out, as
// its reads run on the button poll's clock rather than the job's, and so is the open.
enum class Operation : std::uint8_t {
    Open,
    Control,
    BulkIn,
    BulkOut,
    InterruptIn,
    ResetPipe,
    AbortPipe,
    Any
};

// Where in a transaction a transfer falls, as the scanner sees it: the command block, a data phase, the
// status read, or a read or interrupt request with nothing of a transaction due (Idle).
enum class Phase : std::uint8_t { Any, Command, Data, Status, Idle };

enum class Fault : std::uint8_t {
    TimeOut,       // the transfer ends with a time-out
    Disconnect,    // the scanner is unplugged at this transfer
    AccessDenied,  // the transfer (or the open) is refused
    Stall,         // the endpoint halts until its pipe is reset
    ShortRead,     // a read brings only FaultRule::bytes bytes of what is due
    ZeroLength,    // the transfer completes with no data
    Pending,       // the transfer stays pending until cancelled or released (releaseHeld)
};

inline constexpr std::uint32_t kAlways = 0xFFFFFFFF;

// Fires on the transfers of `op` in `phase` (Any: every phase), after letting `skip` of them pass, for
// `times` transfers (kAlways: for good).
struct FaultRule {
    Operation op;
    Phase phase = Phase::Any;
    Fault fault;
    std::uint32_t skip = 0;
    std::uint32_t times = 1;
    std::uint32_t bytes = 1;  // ShortRead only
};

// Deliveries up to this size are copied into their record; larger ones keep a view of what was delivered.
inline constexpr std::size_t kSmallDelivery = 4096;
// How many large deliveries keep their bytes (the views pin the sides they come from).
inline constexpr std::size_t kKeptDeliveries = 32;

// One finished transfer (or open) as the recorder keeps it.
struct TransferRecord {
    std::uint64_t session = 0;
    Operation op = Operation::Open;
    Phase phase = Phase::Idle;
    plat::UsbSetup setup;  // Control
    // The bytes sent, or the bytes delivered: those of a small delivery always, those of a large one
    // (image data) only while it is among the last kKeptDeliveries large ones, so a long job's recorder
    // stays small. `length` counts them either way.
    std::vector<std::uint8_t> data;
    std::uint32_t length = 0;
    std::uint32_t requested = 0;  // what a read asked for
    plat::UsbStatus status = plat::UsbStatus::Completed;
};

// How command blocks travel. Vendor: the 12-byte block as a vendor control request and a 3-byte status.
// Classic: the 10-byte block on bulk out (a bulk-out write while no data phase is due) and the status
// byte alone.
enum class Framing : std::uint8_t { Vendor, Classic };

struct Identity {
    std::uint16_t vendorId = kVendorId;
    std::uint16_t productId = kProductId;
    // Empty: the device descriptor names no serial string.
    std::u16string serial = u"KDX0000001";
    std::u16string instance = u"sim&1";  // the instance part of its interface path
};

class SimScanner final : public plat::SimulatedUsbDevice {
  public:
    explicit SimScanner(Identity identity = {}, std::shared_ptr<CommandResponder> responder = nullptr);
    ~SimScanner() override;

    // plat::SimulatedUsbDevice. Any thread.
    plat::SimulatedDeviceIdentity identity() const override;
    plat::UsbStatus open(std::uint64_t session) override;
    void close(std::uint64_t session) override;
    void submit(std::uint64_t session, std::uint64_t id, const plat::UsbTransfer& transfer,
                plat::UsbCompletion done) override;
    void cancel(std::uint64_t session, std::uint64_t id) override;

    // The command set; a scanner without one answers every command with good status and no data.
    void setResponder(std::shared_ptr<CommandResponder> responder);
    // The framing of the commands that follow (Vendor at first). Any thread.
    void setFraming(Framing framing);

    // Presence. Unplugging ends every pending transfer with Gone, and the sessions opened before stay
    // dead after a new plug, as the handles of a device that was unplugged are. The listener hears each
    // change (after it happened, without the scanner's lock): the host attaches or detaches the device.
    void plug();
    void unplug();
    bool present() const;
    void setPresenceListener(std::function<void(bool present)> listener);

    void injectFault(const FaultRule& rule);
    void clearFaults();
    // The rules injected that have not fired their last time yet (a rule of kAlways stays).
    std::size_t pendingFaults() const;

    // Bulk-in content beyond the transactions: bytes a previous user left in the scanner (read before
    // anything else), and a scanner that delivers data without end.
    void queueStaleBytes(std::vector<std::uint8_t> bytes);
    void setEndlessData(bool endless);
    // An interrupt packet (a button report) for the next interrupt read.
    void pushInterrupt(std::vector<std::uint8_t> packet);

    // Transfers held by Fault::Pending: waits until `count` are held (false after 10 s), and lets them go
    // on as if the scanner answered late (returns how many).
    bool waitUntilHeld(std::size_t count);
    std::size_t releaseHeld();
    // Waits until `count` reads or interrupt requests wait for data (false after 10 s).
    bool waitUntilWaiting(std::size_t count);

    std::vector<TransferRecord> transfers() const;
    void clearTransfers();
    std::size_t openSessions() const;

  private:
    struct Request {
        std::uint64_t session;
        std::uint64_t id;
        plat::UsbTransfer transfer;
        plat::UsbCompletion done;
        Operation op;
        Phase phase;
    };
    using Deliveries = std::vector<std::pair<plat::UsbCompletion, plat::UsbResult>>;

    // All called with mutex_ held; completions are queued in `out` and called after unlocking.
    void handleLocked(Request request, Deliveries& out) PLAT_REQUIRES(mutex_);
    void runLocked(Request request, std::optional<std::uint32_t> limit, Deliveries& out)
        PLAT_REQUIRES(mutex_);
    void commandLocked(std::span<const std::uint8_t> block) PLAT_REQUIRES(mutex_);
    void finishLocked(Request& request, plat::UsbResult result, Deliveries& out) PLAT_REQUIRES(mutex_);
    std::optional<plat::SharedBytes> readLocked(std::uint32_t length) PLAT_REQUIRES(mutex_);
    bool dataInDueLocked() const PLAT_REQUIRES(mutex_) { return dataInAt_ < dataIn_.size(); }
    void serveWaitingLocked(Deliveries& out) PLAT_REQUIRES(mutex_);
    void unplugLocked(Deliveries& out) PLAT_REQUIRES(mutex_);
    bool liveLocked(std::uint64_t session) const PLAT_REQUIRES(mutex_);
    Phase phaseLocked(Operation op) const PLAT_REQUIRES(mutex_);
    // `jobPipe`: the transfer is on the control or a bulk pipe, where Operation::Any rules fire.
    const FaultRule* faultLocked(Operation op, Phase phase, bool jobPipe) PLAT_REQUIRES(mutex_);
    std::vector<std::uint8_t> descriptorLocked(const plat::UsbSetup& setup) const PLAT_REQUIRES(mutex_);
    // Waits, through `lock` on mutex_, until `list` holds `count` requests; false after kHeldWait.
    bool waitForCountLocked(plat::MutexLock& lock, const std::vector<Request>& list, std::size_t count)
        PLAT_REQUIRES(mutex_);
    static void deliver(Deliveries& out);

    const Identity identity_;
    mutable plat::Mutex mutex_;
    plat::CondVar changed_;
    std::shared_ptr<CommandResponder> responder_ PLAT_GUARDED_BY(mutex_);
    std::function<void(bool)> listener_ PLAT_GUARDED_BY(mutex_);
    bool present_ PLAT_GUARDED_BY(mutex_) = true;
    Framing framing_ PLAT_GUARDED_BY(mutex_) = Framing::Vendor;
    std::uint32_t epoch_ PLAT_GUARDED_BY(mutex_) = 0;  // bumped by each unplug
    // The epoch each open session opened in.
    std::map<std::uint64_t, std::uint32_t> sessions_ PLAT_GUARDED_BY(mutex_);
    std::vector<FaultRule> faults_ PLAT_GUARDED_BY(mutex_);
    std::set<plat::UsbPipe> halted_ PLAT_GUARDED_BY(mutex_);
    std::deque<std::uint8_t> stale_ PLAT_GUARDED_BY(mutex_);
    bool endless_ PLAT_GUARDED_BY(mutex_) = false;
    std::uint8_t endlessByte_ PLAT_GUARDED_BY(mutex_) = 0;
    // The current command's data-in, read from dataInAt_ on; each bulk-in read hands on a part of it,
    // which the record and the host's completion share.
    plat::SharedBytes dataIn_ PLAT_GUARDED_BY(mutex_);
    std::size_t dataInAt_ PLAT_GUARDED_BY(mutex_) = 0;
    std::uint32_t expectOut_ PLAT_GUARDED_BY(mutex_) = 0;
    std::optional<StatusBlock> status_ PLAT_GUARDED_BY(mutex_);  // the status block due
    StatusBlock pendingStatus_ PLAT_GUARDED_BY(mutex_){};        // planned for after a data-out phase
    FaultRule fired_ PLAT_GUARDED_BY(mutex_){};                  // the rule that fired last
    std::deque<std::vector<std::uint8_t>> interrupts_ PLAT_GUARDED_BY(mutex_);
    std::vector<Request> waiting_ PLAT_GUARDED_BY(mutex_);  // reads waiting for data
    std::vector<Request> held_ PLAT_GUARDED_BY(mutex_);     // Fault::Pending
    // A device-to-host record keeps the bytes it delivered as they were shared (its `data` is filled when
    // transfers() hands the records out), so recording copies no image data.
    std::vector<std::pair<TransferRecord, plat::SharedBytes>> records_ PLAT_GUARDED_BY(mutex_);
    std::deque<std::size_t> largeDeliveries_ PLAT_GUARDED_BY(mutex_);  // indexes into records_, oldest first
};

}  // namespace sim
