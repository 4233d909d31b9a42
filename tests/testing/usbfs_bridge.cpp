/*
 * Presents a simulated scanner to libusb as a Linux usbfs device node inside a umockdev test bed.
 * Handler writes sysfs records for the scanner and the hubs above it, attaches itself as the
 * node's ioctl handler, and turns usbdevfs requests into open, submit, cancel and close calls on
 * sim::SimScanner sessions, one session per connected client. Per-client state sits in clients_
 * under mutex_, and changed_ wakes tests waiting on the count of URBs in flight. Unplug and plug
 * go through the scanner's presence listener, which removes the node or adds it again under a new
 * address. UsbfsBridge only forwards to the Handler, which a shared_ptr owns so that scanner
 * callbacks can hold weak references.
 */
#include "tests/testing/usbfs_bridge.h"

// Design note. umockdev's preload library sends every ioctl on an emulated node to the test bed's worker
// thread, where handle-ioctl answers it; the calling thread waits until the answer, which may come later
// from any thread. A SUBMITURB hands the URB to the simulated scanner and is answered at once; the
// scanner's completion fills the URB's local copy and queues it; a REAPURB(NDELAY) points the caller's
// pointer at the next queued URB, and umockdev writes the URB and its buffer back into the caller.
//
// libusb waits for reapable URBs by polling the node for POLLOUT. The preload does not emulate poll, and
// the node's descriptor is a socket that is always writable, so libusb's event loop asks again at once
// after every empty reap. An empty REAPURBNDELAY is therefore answered after kReapPause unless a URB
// completes first: the loop then waits here instead of spinning. The preload lets one ioctl of a
// descriptor run at a time, so a submit or discard from another thread waits at most that long.

#include <dlfcn.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include "platform/base/mutex.h"
#include "platform/base/unique.h"
#include "platform/devices/usb_host_devices.h"
#include "sim/scanner_usb.h"

namespace kdx::testing {
namespace {

using plat::UsbPipe;
using plat::UsbResult;
using plat::UsbStatus;
using plat::UsbTransfer;

// Lets plat::Unique hold a GObject: nullptr is the empty value and close drops one reference with
// g_object_unref.
template <class T>
struct GObjectTraits {
    static T* invalid() noexcept { return nullptr; }
    static void close(T* object) noexcept { g_object_unref(object); }
};
template <class T>
using GOwned = plat::Unique<T*, GObjectTraits<T>>;

// The same for a GError, freed with g_error_free; error.out() hands its slot to glib calls that
// report failures.
struct GErrorTraits {
    static GError* invalid() noexcept { return nullptr; }
    static void close(GError* error) noexcept { g_error_free(error); }
};
using UniqueGError = plat::Unique<GError*, GErrorTraits>;

// Owns text that glib returns for the caller to free, such as the test bed's root folder, and
// releases it with g_free.
struct GFreeTraits {
    static gchar* invalid() noexcept { return nullptr; }
    static void close(gchar* text) noexcept { g_free(text); }
};
using GText = plat::Unique<gchar*, GFreeTraits>;

// One test bed for the process: libusb keeps its contexts for the process and learns of devices through
// the uevents of the test bed it started in, so every bridge of the process plugs into that one. It goes
// with its folder when the process exits.
UMockdevTestbed* processTestbed() {
    // A function-local static is created once, on the first call, even when several threads call
    // at once; prepare makes that first call.
    static const GOwned<UMockdevTestbed> testbed(umockdev_testbed_new());
    return testbed.get();
}

constexpr std::chrono::milliseconds kReapPause{1};  // glib times sources in whole milliseconds

// The endpoints of the scanner's one interface; the device file takes the first of each kind.
constexpr std::uint8_t kBulkIn = 0x81;
constexpr std::uint8_t kBulkOut = 0x02;
constexpr std::uint8_t kInterruptIn = 0x83;

// Configuration 1: one still-image interface (class 6, subclass 1, protocol 1) with bulk in, bulk out and
// interrupt in, as the scanner's firmware describes itself.
constexpr std::uint8_t kConfiguration[] = {
    9, 2,    39,
    0, 1,    1,
    0, 0xC0, 1,  // configuration, self-powered
    9, 4,    0,
    0, 3,    6,
    1, 1,    0,  // interface 0
    7, 5,    kBulkIn,
    2, 0x00, 0x02,
    0,  // bulk in, 512 bytes
    7, 5,    kBulkOut,
    2, 0x00, 0x02,
    0,  // bulk out, 512 bytes
    7, 5,    kInterruptIn,
    3, 0x08, 0x00,
    8,  // interrupt in, 8 bytes
};

// A hub's device descriptor and configuration, for the hubs above the scanner.
constexpr std::uint8_t kHubDescriptors[] = {
    18, 1, 0x00, 0x02, 9, 0, 1, 64, 0x6B, 0x1D, 0x02, 0x00, 0x00, 0x01, 0, 0, 0,    1, 9, 2, 25, 0,
    1,  1, 0,    0xE0, 0, 9, 4, 0,  0,    1,    9,    0,    0,    0,    7, 5, 0x81, 3, 4, 0, 12,
};

// Two lowercase hex digits per byte with no separators: {0x12, 0x01} gives "1201", the form the
// record's "H: descriptors=" line takes; digits holds two digits and the NUL.
std::string hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    char digits[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

// An empty name marks a request that serve logs by its number in unknown_ and answers with ENOTTY.
std::string requestName(unsigned long request) {
    switch (request) {
        case USBDEVFS_SUBMITURB:
            return "SUBMITURB";
        case USBDEVFS_REAPURB:
            return "REAPURB";
        case USBDEVFS_REAPURBNDELAY:
            return "REAPURBNDELAY";
        case USBDEVFS_DISCARDURB:
            return "DISCARDURB";
        case USBDEVFS_CLAIMINTERFACE:
            return "CLAIMINTERFACE";
        case USBDEVFS_RELEASEINTERFACE:
            return "RELEASEINTERFACE";
        case USBDEVFS_CLEAR_HALT:
            return "CLEAR_HALT";
        case USBDEVFS_RESET:
            return "RESET";
        case USBDEVFS_GET_CAPABILITIES:
            return "GET_CAPABILITIES";
        case USBDEVFS_CONNECTINFO:
            return "CONNECTINFO";
        case USBDEVFS_CONTROL:
            return "CONTROL";
        case USBDEVFS_GETDRIVER:
            return "GETDRIVER";
        case USBDEVFS_IOCTL:
            return "IOCTL";
        case USBDEVFS_DISCONNECT_CLAIM:
            return "DISCONNECT_CLAIM";
        default:
            return {};
    }
}

// The errno a URB ends with for a condition of the scanner.
int urbStatus(UsbStatus status) {
    // Values are negative errnos, as the URB's status field holds them: a stall gives -EPIPE, and
    // any status not listed, TimedOut included, gives -EPROTO.
    switch (status) {
        case UsbStatus::Completed:
            return 0;
        case UsbStatus::Stall:
            return -EPIPE;
        case UsbStatus::Cancelled:
            return -ENOENT;
        case UsbStatus::Gone:
        case UsbStatus::NoSuchDevice:
        case UsbStatus::Closed:
            return -ESHUTDOWN;
        default:
            return -EPROTO;
    }
}

// Only the three endpoints of kConfiguration map to a pipe; endpoint 0 and any other address give
// nullopt, which submit answers with ENOENT and clearHalt with EINVAL.
std::optional<UsbPipe> pipeOf(std::uint8_t endpoint) {
    switch (endpoint) {
        case kBulkIn:
            return UsbPipe::BulkIn;
        case kBulkOut:
            return UsbPipe::BulkOut;
        case kInterruptIn:
            return UsbPipe::InterruptIn;
        default:
            return std::nullopt;
    }
}

}  // namespace

// Holds all state of one emulated node. It derives from enable_shared_from_this so that scanner
// callbacks can capture a weak_ptr and do nothing once the Handler is gone.
class UsbfsBridge::Handler : public std::enable_shared_from_this<Handler> {
  public:
    // where_ is declared before address_, so address_ is read from the member after the move, not
    // from the moved-from parameter.
    Handler(std::shared_ptr<sim::SimScanner> scanner, UsbLocation where)
        : scanner_(std::move(scanner)), where_(std::move(where)), address_(where_.address) {}

    // start runs after make_shared because weak_from_this is empty inside the constructor. The
    // signal handlers are connected before the node is attached, so no ioctl arrives without a
    // handler; they receive the raw `this`, which the destructor disconnects.
    void start() {
        testbed_ = processTestbed();
        base_.reset(umockdev_ioctl_base_new());
        g_signal_connect(base_.get(), "handle-ioctl", G_CALLBACK(&Handler::onIoctl), this);
        g_signal_connect(base_.get(), "client-connected", G_CALLBACK(&Handler::onConnected), this);
        g_signal_connect(base_.get(), "client-vanished", G_CALLBACK(&Handler::onVanished), this);
        // Read before addNode because the node's descriptors record begins with this device
        // descriptor.
        deviceDescriptor_ = readDeviceDescriptor();
        std::weak_ptr<Handler> weak = weak_from_this();
        // The listener holds only a weak_ptr, so a presence change after the Handler has gone does
        // nothing; the destructor also clears it.
        scanner_->setPresenceListener([weak](bool present) {
            if (auto self = weak.lock()) self->presenceChanged(present);
        });
        addNode();
    }

    // Teardown order: the presence listener goes first so an unplug cannot re-add the node, then
    // the node and hubs go, then the remaining clients end, and last the ioctl base is
    // disconnected and dropped.
    ~Handler() {
        scanner_->setPresenceListener(nullptr);
        removeNode();
        removeHubs();
        // Sessions the test bed did not report as vanished end here, with their URBs.
        std::vector<UMockdevIoctlClient*> clients;
        {
            // Client pointers are copied under the lock and ended outside it, since endClient
            // takes mutex_ itself and calls into the scanner.
            const plat::MutexLock lock(mutex_);
            for (const auto& [client, state] : clients_)
                clients.push_back(client);
        }
        for (UMockdevIoctlClient* client : clients)
            endClient(client);
        // Disconnecting by data removes all three handlers that were given `this`.
        g_signal_handlers_disconnect_by_data(base_.get(), this);
        base_.reset();
    }

    // The platform's device interface path for the scanner's vendor and product at this bus and
    // port chain; it does not change when the address does.
    std::u16string path() const {
        return plat::makeDeviceInterfacePath(
            {sim::kVendorId, sim::kProductId, plat::usbInstanceFromPort(where_.bus, where_.ports)});
    }

    std::string node() const {
        const plat::MutexLock lock(mutex_);
        return nodeLocked();
    }

    std::filesystem::path root() const {
        // GText frees the string glib returned once the path has been built from it.
        GText dir(umockdev_testbed_get_root_dir(testbed_));
        return dir.get();
    }

    void unplug() { scanner_->unplug(); }  // the presence listener removes the node
    void plug() { scanner_->plug(); }

    std::vector<std::string> requests() const {
        const plat::MutexLock lock(mutex_);
        return requests_;
    }
    std::vector<std::string> unknownRequests() const {
        const plat::MutexLock lock(mutex_);
        return unknown_;
    }

    // Waits up to 10 s until the URBs in flight over all clients number at least `count`; submit,
    // finished, discard and endClient notify changed_. After the deadline the count is checked
    // once more.
    bool waitUntilInFlight(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        plat::MutexLock lock(mutex_);
        while (inFlightLocked() < count)
            if (!changed_.waitUntil(lock, deadline)) return inFlightLocked() >= count;
        return true;
    }

  private:
    // One submitted URB, kept in the caller's inFlight map until it finishes, is discarded, or its
    // client ends.
    struct Urb {
        GOwned<UMockdevIoctlData> data;  // the URB; its buffer is a resolved child of it
        // Null for a URB with buffer_length 0; otherwise the caller's buffer, into which finished
        // copies IN data.
        UMockdevIoctlData* buffer = nullptr;
        // The transfer id from nextId_ that the scanner knows the URB by, used to cancel it.
        std::uint64_t id = 0;
        // A control URB's buffer starts with the 8-byte setup packet, so IN data is written after
        // it.
        bool control = false;
        bool timedOut = false;  // the scanner gave up: the URB stays pending until discarded
    };

    // The state of one open descriptor, keyed in clients_ by its umockdev client.
    struct Client {
        // The scanner session opened when the client connected and closed when it ends or the
        // device is unplugged.
        std::uint64_t session = 0;
        // The scanner's answer to that open; Gone after an unplug. serve answers AccessDenied with
        // EACCES and any other failure with ENODEV.
        UsbStatus opened = UsbStatus::Completed;
        // Whether this client holds interface 0; claim and disconnectClaim allow one holder at a
        // time.
        bool claimed = false;
        bool gone = false;                               // the device was unplugged under the open descriptor
        std::map<gulong, Urb> inFlight;                  // by the URB's address in the caller
        std::deque<GOwned<UMockdevIoctlData>> reapable;  // finished URBs in completion order
        GOwned<UMockdevIoctlClient> heldReap;            // an empty reap waiting for a URB
        GSource* pause = nullptr;                        // its time limit
    };

    // --- the test bed ---------------------------------------------------------------------------------

    std::size_t inFlightLocked() const PLAT_REQUIRES(mutex_) {
        // Sums the in-flight URBs of all clients; waitUntilInFlight compares this total with its
        // count.
        std::size_t n = 0;
        for (const auto& [client, state] : clients_)
            n += state.inFlight.size();
        return n;
    }

    std::string nodeLocked() const PLAT_REQUIRES(mutex_) {
        char name[32];
        // Bus 1, address 5 gives "/dev/bus/usb/001/005"; address_ grows on each replug, so the
        // node's name changes with it.
        std::snprintf(name, sizeof name, "/dev/bus/usb/%03u/%03u", where_.bus, address_);
        return name;
    }

    // The sysfs name of the device `depth` ports down: bus 1 with ports {2, 3} gives "1-2" at
    // depth 1 and "1-2.3" at depth 2.
    std::string sysName(std::size_t depth) const {
        std::string name = std::to_string(where_.bus) + "-";
        for (std::size_t i = 0; i < depth; ++i)
            name += (i ? "." : "") + std::to_string(where_.ports[i]);
        return name;
    }

    // One path element per level, each device nested under the one above it: ports {2, 3} at depth
    // 2 end in ".../usb1/1-2/1-2.3".
    std::string sysPath(std::size_t depth) const {
        std::string path = "/devices/pci0000:00/0000:00:14.0/usb" + std::to_string(where_.bus);
        for (std::size_t d = 1; d <= depth; ++d)
            path += "/" + sysName(d);
        return path;
    }

    // Builds one umockdev text record: P is the sysfs path, N the node, E the uevent properties, A
    // the attributes, H the binary descriptors in hex, and a blank line ends the record.
    static std::string record(const std::string& path, unsigned bus, unsigned address,
                              const std::string& descriptors, const std::string& ids) {
        char node[32];
        std::snprintf(node, sizeof node, "bus/usb/%03u/%03u", bus, address);
        // Bus 1, address 5 gives (0 * 128) + 4 = 4; bus 2, address 1 gives 128.
        const unsigned minor = (bus - 1) * 128 + address - 1;
        // node is "bus/usb/BBB/AAA": the 3 characters at offset 8 are the padded bus and those at
        // offset 12 the padded address, so "bus/usb/001/005" gives BUSNUM=001 and DEVNUM=005.
        return "P: " + path + "\nN: " + node + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=/dev/" +
               node + "\nE: BUSNUM=" + std::string(node + 8, 3) + "\nE: DEVNUM=" + std::string(node + 12, 3) +
               "\nA: busnum=" + std::to_string(bus) + "\nA: devnum=" + std::to_string(address) +
               "\nA: dev=189:" + std::to_string(minor) + "\nA: speed=480\nA: bConfigurationValue=1" +
               "\nA: bNumConfigurations=1\n" + ids + "H: descriptors=" + descriptors + "\n\n";
    }

    // The hub records are written once, each level d at address 1 + d; ports {2, 3} give one hub
    // at depth 1 with address 2, followed by the scanner's record. The records are added, the
    // ioctl handler is attached, and only then is the "add" uevent sent, so a listener that reacts
    // to it finds the node ready. Failures are printed and the rest still runs.
    void addNode() {
        std::string text;
        for (std::size_t depth = 1; depth < where_.ports.size(); ++depth)
            if (!hubsAdded_)
                text += record(sysPath(depth), where_.bus, 1 + static_cast<unsigned>(depth),
                               hex(kHubDescriptors), "A: idVendor=1d6b\nA: idProduct=0002\n");
        // Set even when ports has one entry and no hub was written, so a replug never writes hub
        // records again.
        hubsAdded_ = true;
        char ids[64];
        std::snprintf(ids, sizeof ids, "A: idVendor=%04x\nA: idProduct=%04x\n", sim::kVendorId,
                      sim::kProductId);
        // The device descriptor comes first, then the configuration, as one descriptors blob.
        std::vector<std::uint8_t> descriptors = deviceDescriptor_;
        descriptors.insert(descriptors.end(), std::begin(kConfiguration), std::end(kConfiguration));
        std::string node;
        std::uint8_t address;
        {
            // address_ is read under the lock because presenceChanged changes it from another
            // thread.
            const plat::MutexLock lock(mutex_);
            node = nodeLocked();
            address = address_;
        }
        text += record(sysPath(where_.ports.size()), where_.bus, address, hex(descriptors), ids);
        UniqueGError error;
        if (!umockdev_testbed_add_from_string(testbed_, text.c_str(), error.out()))
            std::fprintf(stderr, "usbfs bridge: %s\n", error.get()->message);
        if (!umockdev_testbed_attach_ioctl(testbed_, node.c_str(), base_.get(), error.out()))
            std::fprintf(stderr, "usbfs bridge: %s\n", error.get()->message);
        const std::string sys = "/sys" + sysPath(where_.ports.size());
        umockdev_testbed_uevent(testbed_, sys.c_str(), "add");
    }

    // removed_ makes this run once: after an unplug has removed the node, the destructor's call
    // returns at once.
    void removeNode() {
        std::string node;
        {
            const plat::MutexLock lock(mutex_);
            if (removed_) return;
            removed_ = true;
            node = nodeLocked();
        }
        const std::string sys = "/sys" + sysPath(where_.ports.size());
        umockdev_testbed_uevent(testbed_, sys.c_str(), "remove");
        UniqueGError error;
        umockdev_testbed_detach_ioctl(testbed_, node.c_str(), error.out());
        umockdev_testbed_remove_device(testbed_, sys.c_str());
    }

    // The hubs above the scanner go with the bridge. Owner thread.
    void removeHubs() {
        if (!hubsAdded_) return;
        // Deepest hub first, so children go before their parents: ports {2, 3, 4} remove depth 2,
        // then depth 1.
        for (std::size_t depth = where_.ports.size() - 1; depth >= 1; --depth) {
            const std::string sys = "/sys" + sysPath(depth);
            umockdev_testbed_uevent(testbed_, sys.c_str(), "remove");
            umockdev_testbed_remove_device(testbed_, sys.c_str());
        }
    }

    // A plug that arrives while the node is still present is ignored; after an unplug it re-adds
    // the node at the next address, so address 5 becomes 6 and the node becomes
    // "/dev/bus/usb/001/006".
    void presenceChanged(bool present) {
        if (present) {
            {
                const plat::MutexLock lock(mutex_);
                if (!removed_) return;
                removed_ = false;
                ++address_;  // the kernel numbers each new plug anew
            }
            addNode();
            return;
        }
        std::vector<std::uint64_t> ended;
        {
            const plat::MutexLock lock(mutex_);
            // The clients of the unplugged node keep their descriptors but lose the device: their claims
            // end, and URBs the scanner let time out (which never end on their own) end now.
            for (auto& [client, state] : clients_) {
                state.gone = true;
                state.claimed = false;
                // Its session ends with the device (the scanner has ended its transfers): the node's
                // clients may never be reported as vanished once it is detached.
                if (state.opened == UsbStatus::Completed) ended.push_back(state.session);
                state.opened = UsbStatus::Gone;
                // URBs the scanner has not given up on are left to their own completion; since
                // gone is now set, finished no longer keeps a TimedOut URB pending.
                for (auto it = state.inFlight.begin(); it != state.inFlight.end();) {
                    if (!it->second.timedOut) {
                        ++it;
                        continue;
                    }
                    auto* urb = reinterpret_cast<usbdevfs_urb*>(it->second.data.get()->data);
                    urb->status = -ESHUTDOWN;
                    urb->actual_length = 0;
                    state.reapable.push_back(std::move(it->second.data));
                    it = state.inFlight.erase(it);
                }
                // A reap already waiting on this client gets the first of these URBs now.
                handOverLocked(state);
            }
        }
        // changed_ is notified and the scanner is called after mutex_ is released, since finished,
        // which its completions call, takes mutex_.
        changed_.notifyAll();
        for (std::uint64_t session : ended)
            scanner_->close(session);
        removeNode();
    }

    // Fetches the 18-byte device descriptor through a session of its own; if that open fails, the
    // result is empty and the node's descriptors hold only the configuration.
    std::vector<std::uint8_t> readDeviceDescriptor() {
        const std::uint64_t session = plat::newSimulatedSession();
        std::vector<std::uint8_t> descriptor;
        if (scanner_->open(session) == UsbStatus::Completed) {
            UsbTransfer t;
            t.setup = {0x80, sim::kGetDescriptor, sim::kDescriptorDevice << 8, 0, 18};
            plat::Mutex m;
            plat::CondVar done;
            bool finished = false;
            // Transfer id 1 cannot clash with another transfer because this session serves only
            // this request.
            scanner_->submit(session, 1, t, [&](UsbResult r) {
                const plat::MutexLock lock(m);
                descriptor.assign(r.in.begin(), r.in.end());
                finished = true;
                done.notifyAll();
            });
            // Waits without a deadline for the callback; the locals it captures by reference stay
            // alive until it has run.
            plat::MutexLock lock(m);
            while (!finished)
                done.wait(lock);
            scanner_->close(session);
        }
        return descriptor;
    }

    // --- the handler ----------------------------------------------------------------------------------

    static void onConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        // The scanner session is opened before mutex_ is taken, so the scanner is never called
        // with the lock held.
        auto* handler = static_cast<Handler*>(self);
        Client state;
        state.session = plat::newSimulatedSession();
        state.opened = handler->scanner_->open(state.session);
        const plat::MutexLock lock(handler->mutex_);
        // A client of a node detached at an unplug is not reported as vanished, and a new client may
        // take its address: the entry is the new client's.
        Client& entry = handler->clients_[client];
        // The replaced entry's timer is destroyed, and the move-assignment drops its held reap and
        // URBs with their references.
        if (entry.pause) g_source_destroy(entry.pause);
        entry = std::move(state);
    }

    static void onVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        static_cast<Handler*>(self)->endClient(client);
    }

    // Ends a client's URBs at the scanner and its session, as the kernel does when the node is closed.
    void endClient(UMockdevIoctlClient* client) {
        std::vector<std::uint64_t> ids;
        std::uint64_t session = 0;
        bool opened = false;
        {
            // The first pass only collects ids; timed-out URBs are left out because the scanner
            // has already given them up.
            const plat::MutexLock lock(mutex_);
            const auto it = clients_.find(client);
            if (it == clients_.end()) return;
            session = it->second.session;
            opened = it->second.opened == UsbStatus::Completed;
            for (const auto& [address, urb] : it->second.inFlight)
                if (!urb.timedOut) ids.push_back(urb.id);
        }
        for (std::uint64_t id : ids)
            scanner_->cancel(session, id);
        if (opened) scanner_->close(session);
        const plat::MutexLock lock(mutex_);
        // The client is looked up again: the destructor and onVanished can both end it, and the
        // later call finds no entry.
        const auto it = clients_.find(client);
        if (it == clients_.end()) return;
        if (it->second.pause) g_source_destroy(it->second.pause);
        clients_.erase(it);
        changed_.notifyAll();
    }

    // TRUE tells umockdev the request is handled; reap, clearHalt and control answer later, from a
    // timer or a scanner completion.
    static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        static_cast<Handler*>(self)->serve(client);
        return TRUE;
    }

    // A non-zero error makes the ioctl return -1 with that errno: answer(c, EBUSY) gives -1 with
    // errno EBUSY, and answer(c, 0) gives 0.
    static void answer(UMockdevIoctlClient* client, int error) {
        umockdev_ioctl_client_complete(client, error ? -1 : 0, error);
    }

    // The caller's `size` bytes at the ioctl's argument, copied here and written back with the answer.
    static UMockdevIoctlData* argument(UMockdevIoctlClient* client, std::size_t size) {
        UniqueGError error;
        // Null when the memory cannot be resolved; every caller answers EFAULT then.
        return umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, error.out());
    }

    // serve checks in this order: the request is logged, an unknown client gets ENODEV, an unnamed
    // request gets ENOTTY, a failed open gets EACCES or ENODEV, reaps and discards are served even
    // after an unplug, and every other request then needs a device that is present and open.
    void serve(UMockdevIoctlClient* client) {
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        std::string name = requestName(request);
        UsbStatus opened;
        bool gone;
        std::uint64_t session;
        {
            const plat::MutexLock lock(mutex_);
            // Requests are logged before the client check, so even a request that fails is
            // recorded.
            if (name.empty()) {
                char text[24];
                std::snprintf(text, sizeof text, "0x%lx", request);
                unknown_.push_back(text);
            } else if (request != USBDEVFS_REAPURBNDELAY) {  // libusb's loop asks for these endlessly
                requests_.push_back(name);
            }
            const auto it = clients_.find(client);
            // A client that ended or was never reported connected has no entry.
            if (it == clients_.end()) return answer(client, ENODEV);
            opened = it->second.opened;
            session = it->second.session;
            gone = it->second.gone;
        }
        if (name.empty()) return answer(client, ENOTTY);
        if (opened == UsbStatus::AccessDenied) return answer(client, EACCES);
        if (opened != UsbStatus::Completed && opened != UsbStatus::Gone) return answer(client, ENODEV);
        // Reaping and discarding work after an unplug, so a client can collect the URBs that ended
        // with the device.
        switch (request) {
            case USBDEVFS_REAPURB:
            case USBDEVFS_REAPURBNDELAY:
                return reap(client, request == USBDEVFS_REAPURBNDELAY);
            case USBDEVFS_DISCARDURB:
                return discard(client, session);
            default:
                break;
        }
        // Once the device has been unplugged under the descriptor, every other request fails with
        // ENODEV.
        if (gone || opened != UsbStatus::Completed) return answer(client, ENODEV);
        switch (request) {
            case USBDEVFS_SUBMITURB:
                return submit(client, session);
            case USBDEVFS_GET_CAPABILITIES: {
                UMockdevIoctlData* caps = argument(client, sizeof(std::uint32_t));
                if (!caps) return answer(client, EFAULT);
                // One URB per transfer of any length, so a short packet ends the transfer it belongs to.
                const std::uint32_t value = USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
                // The value is written into umockdev's copy of the argument, which is written back
                // to the caller with the answer.
                std::memcpy(caps->data, &value, sizeof value);
                return answer(client, 0);
            }
            case USBDEVFS_CONNECTINFO: {
                UMockdevIoctlData* info = argument(client, sizeof(usbdevfs_connectinfo));
                if (!info) return answer(client, EFAULT);
                usbdevfs_connectinfo value{};
                {
                    const plat::MutexLock lock(mutex_);
                    // The current address, which differs from where_.address after a replug.
                    value.devnum = address_;
                }
                std::memcpy(info->data, &value, sizeof value);
                return answer(client, 0);
            }
            case USBDEVFS_CLAIMINTERFACE:
            case USBDEVFS_RELEASEINTERFACE:
                return claim(client, request == USBDEVFS_CLAIMINTERFACE);
            case USBDEVFS_GETDRIVER:
                return getDriver(client);
            case USBDEVFS_IOCTL:
                return interfaceIoctl(client);
            case USBDEVFS_DISCONNECT_CLAIM:
                return disconnectClaim(client);
            case USBDEVFS_RESET:
                // A reset succeeds without reaching the scanner.
                return answer(client, 0);
            case USBDEVFS_CLEAR_HALT:
                return clearHalt(client, session);
            case USBDEVFS_CONTROL:
                return control(client, session);
            default:
                return answer(client, ENOTTY);
        }
    }

    // Only interface 0 exists. A claim fails with EBUSY while another client holds it; a release
    // clears this client's flag.
    void claim(UMockdevIoctlClient* client, bool claim) {
        UMockdevIoctlData* arg = argument(client, sizeof(unsigned int));
        if (!arg) return answer(client, EFAULT);
        unsigned int number;
        std::memcpy(&number, arg->data, sizeof number);
        if (number != 0) return answer(client, EINVAL);
        const plat::MutexLock lock(mutex_);
        for (const auto& [other, state] : clients_)
            if (claim && other != client && state.claimed) return answer(client, EBUSY);
        clients_[client].claimed = claim;
        return answer(client, 0);
    }

    // The kernel driver bound to interface 0, if any: a still-image interface normally has none.
    void getDriver(UMockdevIoctlClient* client) {
        UMockdevIoctlData* arg = argument(client, sizeof(usbdevfs_getdriver));
        if (!arg) return answer(client, EFAULT);
        auto* request = reinterpret_cast<usbdevfs_getdriver*>(arg->data);
        const plat::MutexLock lock(mutex_);
        // ENODATA means no kernel driver is bound; the name set by bindKernelDriver is reported
        // until a disconnect detaches it.
        if (request->interface != 0 || kernelDriver_.empty()) return answer(client, ENODATA);
        std::snprintf(request->driver, sizeof request->driver, "%s", kernelDriver_.c_str());
        return answer(client, 0);
    }

    // A request to the interface's driver: a disconnect unbinds the kernel driver so the interface can be
    // claimed; with none bound there is nothing to disconnect.
    void interfaceIoctl(UMockdevIoctlClient* client) {
        UMockdevIoctlData* arg = argument(client, sizeof(usbdevfs_ioctl));
        if (!arg) return answer(client, EFAULT);
        const auto* request = reinterpret_cast<const usbdevfs_ioctl*>(arg->data);
        const plat::MutexLock lock(mutex_);
        if (request->ifno != 0) return answer(client, EINVAL);
        // A disconnect moves the bound name into detached_ for tests to check; a connect succeeds
        // without binding anything again.
        if (request->ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
            if (kernelDriver_.empty()) return answer(client, ENODATA);
            detached_.push_back(std::exchange(kernelDriver_, {}));
            return answer(client, 0);
        }
        if (request->ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) return answer(client, 0);
        return answer(client, ENOTTY);
    }

    // Detaches the bound kernel driver (the flags' exceptions aside) and claims the interface in one step.
    void disconnectClaim(UMockdevIoctlClient* client) {
        UMockdevIoctlData* arg = argument(client, sizeof(usbdevfs_disconnect_claim));
        if (!arg) return answer(client, EFAULT);
        const auto* request = reinterpret_cast<const usbdevfs_disconnect_claim*>(arg->data);
        const plat::MutexLock lock(mutex_);
        if (request->interface != 0) return answer(client, EINVAL);
        if (!kernelDriver_.empty()) {
            // With a bound driver "a": IF_DRIVER naming "a" detaches it, IF_DRIVER naming "b" gets
            // EBUSY, and EXCEPT_DRIVER naming "a" gets EBUSY.
            const bool named = kernelDriver_ == request->driver;
            if ((request->flags & USBDEVFS_DISCONNECT_CLAIM_IF_DRIVER) && !named)
                return answer(client, EBUSY);
            if ((request->flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) && named)
                return answer(client, EBUSY);
            detached_.push_back(std::exchange(kernelDriver_, {}));
        }
        for (const auto& [other, state] : clients_)
            if (other != client && state.claimed) return answer(client, EBUSY);
        clients_[client].claimed = true;
        return answer(client, 0);
    }

  public:
    // An empty name means no driver is bound; otherwise GETDRIVER reports the name until a
    // disconnect detaches it.
    void bindKernelDriver(std::string name) {
        const plat::MutexLock lock(mutex_);
        kernelDriver_ = std::move(name);
    }
    // The detached names, in the order they were detached.
    std::vector<std::string> detachedDrivers() const {
        const plat::MutexLock lock(mutex_);
        return detached_;
    }

  private:
    // Answers a waiting reap with the next finished URB.
    void handOverLocked(Client& state) PLAT_REQUIRES(mutex_) {
        // Nothing happens unless a reap is held and a URB is queued; each completion or early end
        // that queues a URB calls this.
        if (!state.heldReap || state.reapable.empty()) return;
        giveLocked(state, state.heldReap.get());
        state.heldReap.reset();
        // Destroying the timer keeps it from answering the same reap a second time with EAGAIN.
        if (state.pause) {
            g_source_destroy(state.pause);
            state.pause = nullptr;
        }
    }

    // Points the reap's pointer at the next finished URB and answers it. Called with mutex_ held.
    static void giveLocked(Client& state, UMockdevIoctlClient* client) {
        // The URB object itself is handed over: umockdev writes the caller's pointer and the URB
        // with its buffer back into the caller.
        GOwned<UMockdevIoctlData> urb = std::move(state.reapable.front());
        state.reapable.pop_front();
        UMockdevIoctlData* pointer = argument(client, sizeof(void*));
        if (!pointer || !umockdev_ioctl_data_set_ptr(pointer, 0, urb.get())) return answer(client, EFAULT);
        answer(client, 0);
    }

    // reap checks in this order: a queued URB is given even after an unplug, then a gone device
    // gets ENODEV, then a second reap while one is held gets EAGAIN. Otherwise the reap is held; a
    // blocking REAPURB waits until a URB finishes, and an NDELAY one also gets a timer.
    void reap(UMockdevIoctlClient* client, bool noDelay) {
        const plat::MutexLock lock(mutex_);
        Client& state = clients_[client];
        if (!state.reapable.empty()) return giveLocked(state, client);
        if (state.gone) return answer(client, ENODEV);
        if (state.heldReap) return answer(client, EAGAIN);
        state.heldReap.reset(static_cast<UMockdevIoctlClient*>(g_object_ref(client)));
        if (!noDelay) return;
        state.pause = g_timeout_source_new(static_cast<guint>(kReapPause.count()));
        // The pair lives on the heap for glib; the destroy notify frees it whether the timer fires
        // or is destroyed.
        auto* pause = new std::pair<Handler*, UMockdevIoctlClient*>(this, client);
        g_source_set_callback(
            state.pause,
            [](gpointer data) -> gboolean {
                // The timer answers EAGAIN only if the reap is still held; a URB that came first
                // has already been handed over by handOverLocked.
                auto [self, reaper] = *static_cast<std::pair<Handler*, UMockdevIoctlClient*>*>(data);
                const plat::MutexLock lock(self->mutex_);
                const auto it = self->clients_.find(reaper);
                if (it != self->clients_.end() && it->second.heldReap) {
                    answer(it->second.heldReap.get(), EAGAIN);
                    it->second.heldReap.reset();
                    it->second.pause = nullptr;
                }
                return G_SOURCE_REMOVE;
            },
            pause,
            [](gpointer data) { delete static_cast<std::pair<Handler*, UMockdevIoctlClient*>*>(data); });
        // The timer runs in the thread-default main context of the thread serving the ioctl, and
        // fires once (G_SOURCE_REMOVE).
        g_source_attach(state.pause, g_main_context_get_thread_default());
        g_source_unref(state.pause);  // the context holds it until it fires or is destroyed
    }

    // The argument's value is the URB's address in the caller, the key of inFlight; an address
    // that is not in flight gets EINVAL.
    void discard(UMockdevIoctlClient* client, std::uint64_t session) {
        gulong address;
        std::memcpy(&address, umockdev_ioctl_client_get_arg(client)->data, sizeof address);
        std::uint64_t id = 0;
        {
            const plat::MutexLock lock(mutex_);
            Client& state = clients_[client];
            const auto it = state.inFlight.find(address);
            if (it == state.inFlight.end()) return answer(client, EINVAL);
            // The scanner no longer holds a timed-out URB, so it ends here with -ENOENT and no
            // bytes, and can be reaped at once.
            if (it->second.timedOut) {
                auto* urb = reinterpret_cast<usbdevfs_urb*>(it->second.data.get()->data);
                urb->status = -ENOENT;
                urb->actual_length = 0;
                state.reapable.push_back(std::move(it->second.data));
                state.inFlight.erase(it);
                handOverLocked(state);
                changed_.notifyAll();
                return answer(client, 0);
            }
            id = it->second.id;
        }
        scanner_->cancel(session, id);  // its completion (Cancelled) has queued the URB by now
        answer(client, 0);
    }

    // Resolves the caller's URB and its buffer, turns them into a scanner transfer, records the
    // URB in flight, answers the submit, and only then hands the transfer to the scanner.
    void submit(UMockdevIoctlClient* client, std::uint64_t session) {
        UMockdevIoctlData* data = argument(client, sizeof(usbdevfs_urb));
        if (!data) return answer(client, EFAULT);
        auto* urb = reinterpret_cast<usbdevfs_urb*>(data->data);
        // A negative length gets EINVAL; a zero length needs no buffer.
        if (urb->buffer_length < 0) return answer(client, EINVAL);
        UMockdevIoctlData* buffer = nullptr;
        if (urb->buffer_length > 0) {
            UniqueGError error;
            buffer = umockdev_ioctl_data_resolve(data, offsetof(usbdevfs_urb, buffer),
                                                 static_cast<gsize>(urb->buffer_length), error.out());
            if (!buffer) return answer(client, EFAULT);
        }
        UsbTransfer transfer;
        const std::span<const std::uint8_t> bytes =
            buffer ? std::span<const std::uint8_t>(buffer->data, static_cast<std::size_t>(buffer->data_len))
                   : std::span<const std::uint8_t>();
        bool control = false;
        // A control URB on endpoint 0 carries the 8-byte setup packet at the start of its buffer,
        // followed by the data stage.
        if (urb->type == USBDEVFS_URB_TYPE_CONTROL && urb->endpoint == 0) {
            if (bytes.size() < 8) return answer(client, EINVAL);
            control = true;
            transfer.pipe = UsbPipe::Control;
            // The 16-bit fields are little-endian: bytes 6 and 7 of 0x40 0x00 give a length of 64.
            transfer.setup = {bytes[0], bytes[1], static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8),
                              static_cast<std::uint16_t>(bytes[4] | bytes[5] << 8),
                              static_cast<std::uint16_t>(bytes[6] | bytes[7] << 8)};
            // A 72-byte buffer fits a setup length of 64 (72 - 8); a setup length of 100 gets
            // EINVAL.
            if (transfer.setup.length > bytes.size() - 8) return answer(client, EINVAL);
            if (transfer.isIn())
                transfer.inLength = transfer.setup.length;
            else
                transfer.out.assign(bytes.begin() + 8, bytes.begin() + 8 + transfer.setup.length);
        } else {
            const auto pipe = pipeOf(urb->endpoint);
            // The interrupt endpoint takes only interrupt URBs and the bulk endpoints only bulk
            // ones: a bulk URB to 0x83 gets ENOENT.
            const bool typeFits = pipe == UsbPipe::InterruptIn ? urb->type == USBDEVFS_URB_TYPE_INTERRUPT
                                                               : urb->type == USBDEVFS_URB_TYPE_BULK;
            if (!pipe || !typeFits) return answer(client, ENOENT);
            transfer.pipe = *pipe;
            if (transfer.isIn())
                transfer.inLength = static_cast<std::uint32_t>(bytes.size());
            else
                transfer.out.assign(bytes.begin(), bytes.end());
        }
        // The URB's address in the caller is its key: resubmitting a URB that is still in flight
        // gets EBUSY.
        const gulong address = data->client_addr;
        std::uint64_t id;
        {
            const plat::MutexLock lock(mutex_);
            Client& state = clients_[client];
            if (state.inFlight.count(address)) return answer(client, EBUSY);
            // Ids come from one counter shared with clearHalt and control; the first one is 1.
            id = ++nextId_;
            Urb entry;
            // The extra reference keeps the URB, and with it its buffer, alive after the submit
            // has been answered, until it is reaped.
            entry.data.reset(static_cast<UMockdevIoctlData*>(g_object_ref(data)));
            entry.buffer = buffer;
            entry.id = id;
            entry.control = control;
            state.inFlight.emplace(address, std::move(entry));
        }
        // The entry exists before the scanner sees the transfer, so finished always finds it, even
        // when the completion arrives at once.
        changed_.notifyAll();
        answer(client, 0);
        std::weak_ptr<Handler> weak = weak_from_this();
        // The client is captured as a raw pointer; finished only looks it up in clients_ and
        // returns if that client has ended.
        scanner_->submit(session, id, transfer, [weak, client, address](UsbResult result) {
            if (auto self = weak.lock()) self->finished(client, address, std::move(result));
        });
    }

    // A URB's transfer ended at the scanner: its status, length and bytes go into the URB, which waits
    // to be reaped. Any thread.
    void finished(UMockdevIoctlClient* client, gulong address, UsbResult result) {
        {
            const plat::MutexLock lock(mutex_);
            const auto c = clients_.find(client);
            if (c == clients_.end()) return;
            const auto it = c->second.inFlight.find(address);
            if (it == c->second.inFlight.end()) return;
            Urb& entry = it->second;
            // A timeout on a device still present only marks the URB; it stays in flight until
            // discarded or until an unplug ends it.
            if (result.status == UsbStatus::TimedOut && !c->second.gone) {
                entry.timedOut = true;
                return;
            }
            auto* urb = reinterpret_cast<usbdevfs_urb*>(entry.data.get()->data);
            urb->status = urbStatus(result.status);
            std::uint32_t length = result.transferred;
            // OUT transfers keep the scanner's transferred count. For IN data, a control URB with
            // a 72-byte buffer has 64 bytes of room after the setup, so 100 bytes received give n
            // = 64.
            if (result.in.size() && entry.buffer) {
                const std::size_t offset = entry.control ? 8 : 0;
                const std::size_t room = static_cast<std::size_t>(entry.buffer->data_len) - offset;
                const std::size_t n = std::min(room, result.in.size());
                std::memcpy(entry.buffer->data + offset, result.in.data(), n);
                length = static_cast<std::uint32_t>(n);
            }
            // Any ending but Completed reports no bytes, whatever was copied.
            urb->actual_length = result.status == UsbStatus::Completed ? static_cast<int>(length) : 0;
            c->second.reapable.push_back(std::move(entry.data));
            c->second.inFlight.erase(it);
            handOverLocked(c->second);
        }
        changed_.notifyAll();
    }

    // The endpoint's halt is cleared at the scanner; the answer comes with its completion.
    void clearHalt(UMockdevIoctlClient* client, std::uint64_t session) {
        UMockdevIoctlData* arg = argument(client, sizeof(unsigned int));
        if (!arg) return answer(client, EFAULT);
        unsigned int endpoint;
        std::memcpy(&endpoint, arg->data, sizeof endpoint);
        const auto pipe = pipeOf(static_cast<std::uint8_t>(endpoint));
        if (!pipe) return answer(client, EINVAL);
        UsbTransfer transfer;
        transfer.op = plat::UsbOp::ResetPipe;
        transfer.pipe = *pipe;
        // The reference keeps the client alive until the scanner's completion answers it.
        g_object_ref(client);
        std::uint64_t id;
        {
            const plat::MutexLock lock(mutex_);
            id = ++nextId_;
        }
        scanner_->submit(session, id, transfer, [client](UsbResult result) {
            // A completion answers 0, a device that is gone ENODEV, and any other ending EPIPE.
            answer(client, result.status == UsbStatus::Completed ? 0
                           : result.status == UsbStatus::Gone    ? ENODEV
                                                                 : EPIPE);
            g_object_unref(client);
        });
    }

    // A control transfer the caller waits for.
    void control(UMockdevIoctlClient* client, std::uint64_t session) {
        UMockdevIoctlData* arg = argument(client, sizeof(usbdevfs_ctrltransfer));
        if (!arg) return answer(client, EFAULT);
        const auto* ctrl = reinterpret_cast<const usbdevfs_ctrltransfer*>(arg->data);
        UsbTransfer transfer;
        transfer.setup = {ctrl->bRequestType, ctrl->bRequest, ctrl->wValue, ctrl->wIndex, ctrl->wLength};
        UMockdevIoctlData* data = nullptr;
        // The data stage is resolved only for a non-zero wLength, through the data pointer inside
        // the caller's usbdevfs_ctrltransfer.
        if (ctrl->wLength) {
            UniqueGError error;
            data = umockdev_ioctl_data_resolve(arg, offsetof(usbdevfs_ctrltransfer, data), ctrl->wLength,
                                               error.out());
            if (!data) return answer(client, EFAULT);
        }
        if (transfer.isIn())
            transfer.inLength = transfer.setup.length;
        else if (data)
            transfer.out.assign(data->data, data->data + data->data_len);
        g_object_ref(client);
        std::uint64_t id;
        {
            const plat::MutexLock lock(mutex_);
            id = ++nextId_;
        }
        scanner_->submit(session, id, transfer, [client, data](UsbResult result) {
            if (result.status != UsbStatus::Completed) {
                answer(client, result.status == UsbStatus::Stall  ? EPIPE
                               : result.status == UsbStatus::Gone ? ENODEV
                                                                  : EPROTO);
            } else {
                // On success the ioctl returns the byte count: an 18-byte IN request answered with
                // 18 bytes returns 18.
                std::size_t n = result.transferred;
                if (data && result.in.size()) {
                    n = std::min(result.in.size(), static_cast<std::size_t>(data->data_len));
                    std::memcpy(data->data, result.in.data(), n);
                }
                umockdev_ioctl_client_complete(client, static_cast<glong>(n), 0);
            }
            g_object_unref(client);
        });
    }

    // Shared with the test, which drives the same scanner directly.
    std::shared_ptr<sim::SimScanner> scanner_;
    const UsbLocation where_;
    UMockdevTestbed* testbed_ = nullptr;
    GOwned<UMockdevIoctlBase> base_;
    std::vector<std::uint8_t> deviceDescriptor_;
    bool hubsAdded_ = false;  // owner thread
    mutable plat::Mutex mutex_;
    mutable plat::CondVar changed_;
    // The device number in the node's name; it starts at where_.address and grows by one on each
    // replug.
    std::uint8_t address_ PLAT_GUARDED_BY(mutex_);
    // Set while the node is detached; plug and removeNode use it to act only once per change.
    bool removed_ PLAT_GUARDED_BY(mutex_) = false;
    // The clients of this node, keyed by umockdev's client object; an unplug marks them gone but
    // keeps them until they end.
    std::map<UMockdevIoctlClient*, Client> clients_ PLAT_GUARDED_BY(mutex_);
    // The last transfer id given out, shared by all clients.
    std::uint64_t nextId_ PLAT_GUARDED_BY(mutex_) = 0;
    // Request names in order of arrival, without REAPURBNDELAY.
    std::vector<std::string> requests_ PLAT_GUARDED_BY(mutex_);
    std::vector<std::string> unknown_ PLAT_GUARDED_BY(mutex_);
    // The kernel driver name reported as bound to interface 0; empty when none is bound.
    std::string kernelDriver_ PLAT_GUARDED_BY(mutex_);
    std::vector<std::string> detached_ PLAT_GUARDED_BY(mutex_);
};

// An empty answer means this process can host bridges; otherwise the answer says why it cannot.
// RTLD_NOLOAD only tests whether the library is already loaded, and dlclose drops the reference
// that this test added.
std::string UsbfsBridge::prepare() {
#ifdef KDX_USBFS_SANITIZERS
    // In such builds prepare always returns this message, and the preload check below is never
    // reached.
    return "the sanitizers (" KDX_USBFS_SANITIZERS
           ") and umockdev's preload library do not mix in one process";
#endif
    // Loaded at start-up or not at all: its wrappers must come before libc's.
    if (void* preload = ::dlopen("libumockdev-preload.so.0", RTLD_NOW | RTLD_NOLOAD)) {
        ::dlclose(preload);
        // Creates the shared test bed before any bridge needs it.
        processTestbed();
        return {};
    }
    return "this process runs without the umockdev preload library (LD_PRELOAD=libumockdev-preload.so.0)";
}

// start is called here, after make_shared, because it needs weak_from_this.
UsbfsBridge::UsbfsBridge(std::shared_ptr<sim::SimScanner> scanner, UsbLocation where)
    : handler_(std::make_shared<Handler>(std::move(scanner), std::move(where))) {
    handler_->start();
}

// The Handler goes with its last shared_ptr; a scanner callback that is running at that moment
// holds one through weak.lock().
UsbfsBridge::~UsbfsBridge() = default;

// Each method from here on forwards to the Handler.
std::u16string UsbfsBridge::path() const {
    return handler_->path();
}
std::string UsbfsBridge::node() const {
    return handler_->node();
}
std::filesystem::path UsbfsBridge::root() const {
    return handler_->root();
}
void UsbfsBridge::unplug() {
    handler_->unplug();
}
void UsbfsBridge::plug() {
    handler_->plug();
}
std::vector<std::string> UsbfsBridge::requests() const {
    return handler_->requests();
}
std::vector<std::string> UsbfsBridge::unknownRequests() const {
    return handler_->unknownRequests();
}
void UsbfsBridge::bindKernelDriver(std::string name) {
    handler_->bindKernelDriver(std::move(name));
}
std::vector<std::string> UsbfsBridge::detachedDrivers() const {
    return handler_->detachedDrivers();
}
bool UsbfsBridge::waitUntilInFlight(std::size_t count) const {
    return handler_->waitUntilInFlight(count);
}

}  // namespace kdx::testing
