// The libusb back end of the device file: a real scanner on this machine's USB.
//
// Every open of one scanner in the process shares one libusb handle with its claimed interface (Linux
// lets one holder claim an interface, so a second claim from this process would be refused); the handle is
// released with the last open. Transfers are asynchronous and complete on one event thread for the
// process, "kdx-usb-events", which is stopped and joined when this library unloads or the process exits
// normally. Time-outs belong to the caller (it cancels), so transfers carry none.

#include <libusb.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include "platform/base/mutex.h"
#include "platform/base/named_thread.h"
#include "platform/base/win32_error.h"
#include "platform/devices/usb_host_devices.h"
#include "platform/usb/libusb_owners.h"
#include "platform/usb/usb_connection.h"

namespace plat::detail {
namespace {

// The back end's conditions in the device file's terms; the platform numbers come from the shared table.
UsbStatus statusFromError(int error) {
    switch (error) {
        case LIBUSB_SUCCESS:
            return UsbStatus::Completed;
        case LIBUSB_ERROR_PIPE:
            return UsbStatus::Stall;
        case LIBUSB_ERROR_ACCESS:
            return UsbStatus::AccessDenied;
        case LIBUSB_ERROR_BUSY:
            return UsbStatus::Busy;
        case LIBUSB_ERROR_NO_DEVICE:
            return UsbStatus::Gone;
        case LIBUSB_ERROR_NOT_FOUND:
            return UsbStatus::NoSuchDevice;
        case LIBUSB_ERROR_TIMEOUT:
            return UsbStatus::TimedOut;
        default:
            return UsbStatus::IoError;
    }
}

UsbStatus statusFromTransfer(libusb_transfer_status status) {
    switch (status) {
        case LIBUSB_TRANSFER_COMPLETED:
            return UsbStatus::Completed;
        case LIBUSB_TRANSFER_STALL:
            return UsbStatus::Stall;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return UsbStatus::Gone;
        case LIBUSB_TRANSFER_TIMED_OUT:
            return UsbStatus::TimedOut;
        case LIBUSB_TRANSFER_CANCELLED:
            return UsbStatus::Cancelled;
        default:
            return UsbStatus::IoError;
    }
}

struct Endpoints {
    int interface = -1;
    unsigned char bulkIn = 0, bulkOut = 0, interruptIn = 0;
};

// The first interface with a bulk-in endpoint, and the first endpoint of each kind on it.
Endpoints findEndpoints(libusb_device* device) {
    Endpoints found;
    UniqueConfig owned;
    if (libusb_get_active_config_descriptor(device, owned.out()) != 0) return found;
    const libusb_config_descriptor* config = owned.get();
    for (int i = 0; i < config->bNumInterfaces && found.interface < 0; ++i) {
        if (config->interface[i].num_altsetting < 1) continue;
        const libusb_interface_descriptor& alt = config->interface[i].altsetting[0];
        Endpoints candidate;
        candidate.interface = alt.bInterfaceNumber;
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[e];
            const bool in = (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0;
            const int type = ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
            if (type == LIBUSB_TRANSFER_TYPE_BULK && in && !candidate.bulkIn)
                candidate.bulkIn = ep.bEndpointAddress;
            if (type == LIBUSB_TRANSFER_TYPE_BULK && !in && !candidate.bulkOut)
                candidate.bulkOut = ep.bEndpointAddress;
            if (type == LIBUSB_TRANSFER_TYPE_INTERRUPT && in && !candidate.interruptIn)
                candidate.interruptIn = ep.bEndpointAddress;
        }
        if (candidate.bulkIn) found = candidate;
    }
    return found;
}

class SharedDevice {
  public:
    SharedDevice(UniqueDeviceHandle handle, Endpoints endpoints)
        : handle_(std::move(handle)), endpoints_(endpoints) {}
    ~SharedDevice() { libusb_release_interface(handle_.get(), endpoints_.interface); }
    libusb_device_handle* handle() const { return handle_.get(); }
    const Endpoints& endpoints() const { return endpoints_; }

  private:
    UniqueDeviceHandle handle_;
    Endpoints endpoints_;
};

// The process's I/O context and its event thread; made on first open. At exit, a device still open needs
// both, so they are left as they are then.
class EventLoop final {
  public:
    EventLoop() {
        if (libusb_init(context_.out()) != 0) return;
        thread_ = std::make_unique<StoppableThread>("kdx-usb-events", [this] {
            while (!stopping_.load(std::memory_order_acquire))
                libusb_handle_events(context_.get());
        });
    }
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;
    ~EventLoop();

    libusb_context* context() const { return context_.get(); }

  private:
    static constexpr std::chrono::milliseconds kStopTimeout{2000};

    UniqueContext context_;
    std::atomic<bool> stopping_{false};
    std::unique_ptr<StoppableThread> thread_;
};

EventLoop& eventLoop() {
    static EventLoop loop;
    return loop;
}

// The devices this process has open, by instance.
struct SharedDevices {
    Mutex mutex;
    std::map<std::u16string, std::weak_ptr<SharedDevice>> byInstance PLAT_GUARDED_BY(mutex);
};

SharedDevices& sharedDevices() {
    static auto* devices = new SharedDevices;
    return *devices;
}

DWORD openShared(const UsbInterfaceId& id, std::shared_ptr<SharedDevice>& out) {
    SharedDevices& shared = sharedDevices();
    MutexLock lock(shared.mutex);
    if (auto existing = shared.byInstance[id.instance].lock()) {
        out = std::move(existing);
        return ERROR_SUCCESS;
    }
    libusb_context* context = eventLoop().context();
    if (!context) return ERROR_FILE_NOT_FOUND;
    UniqueDeviceList owned;
    const ssize_t count = libusb_get_device_list(context, owned.out());
    if (count < 0) return ERROR_FILE_NOT_FOUND;
    libusb_device* const* list = owned.get();
    DWORD error = ERROR_FILE_NOT_FOUND;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0 || descriptor.idVendor != id.vendorId ||
            descriptor.idProduct != id.productId)
            continue;
        std::uint8_t ports[8];
        const int depth = libusb_get_port_numbers(list[i], ports, sizeof(ports));
        if (depth < 0 || usbInstanceFromPort(libusb_get_bus_number(list[i]),
                                             {ports, static_cast<std::size_t>(depth)}) != id.instance)
            continue;
        const Endpoints endpoints = findEndpoints(list[i]);
        if (endpoints.interface < 0 || !endpoints.bulkOut) {
            error = ERROR_GEN_FAILURE;
            break;
        }
        UniqueDeviceHandle handle;
        if (int err = libusb_open(list[i], handle.out())) {
            error = win32FromUsbStatus(statusFromError(err));
            break;
        }
        libusb_set_auto_detach_kernel_driver(handle.get(), 1);
        if (int err = libusb_claim_interface(handle.get(), endpoints.interface)) {
            error = win32FromUsbStatus(statusFromError(err));
            break;
        }
        out = std::make_shared<SharedDevice>(std::move(handle), endpoints);
        shared.byInstance[id.instance] = out;
        error = ERROR_SUCCESS;
        break;
    }
    return error;
}

EventLoop::~EventLoop() {
    if (!thread_) return;
    bool open = false;
    {
        SharedDevices& shared = sharedDevices();
        MutexLock lock(shared.mutex);
        for (const auto& [instance, device] : shared.byInstance)
            open = open || !device.expired();
    }
    if (!open) {
        stopping_.store(true, std::memory_order_release);
        libusb_interrupt_event_handler(context_.get());  // pending until the loop next handles events
        if (thread_->join(kStopTimeout)) return;         // the context ends with its owner
    }
    (void)context_.release();  // still in use by an open device or a thread that did not end
}

class LibusbConnection final : public UsbConnection {
  public:
    explicit LibusbConnection(std::shared_ptr<SharedDevice> device) : device_(std::move(device)) {}

    // libusb fills a buffer of its own transfer: the device file copies from it.
    void submit(std::uint64_t id, const UsbTransfer& transfer, std::span<std::uint8_t> /*landing*/,
                UsbCompletion done) override {
        if (transfer.op == UsbOp::ResetPipe) {
            const unsigned char ep = endpoint(transfer.pipe);
            done(UsbResult{
                ep ? statusFromError(libusb_clear_halt(device_->handle(), ep)) : UsbStatus::IoError, {}, 0});
            return;
        }
        if (transfer.op == UsbOp::AbortPipe) {  // the device file has cancelled the pipe's transfers
            done(UsbResult{});
            return;
        }
        auto pending =
            std::make_unique<Pending>(this, id, std::move(done), UniqueTransfer(libusb_alloc_transfer(0)));
        libusb_transfer* const raw = pending->transfer.get();
        if (!raw) {
            finish(std::move(pending), UsbResult{UsbStatus::IoError, {}, 0});
            return;
        }
        if (transfer.pipe == UsbPipe::Control) {
            pending->buffer.resize(LIBUSB_CONTROL_SETUP_SIZE + transfer.setup.length);
            libusb_fill_control_setup(pending->buffer.data(), transfer.setup.requestType,
                                      transfer.setup.request, transfer.setup.value, transfer.setup.index,
                                      transfer.setup.length);
            if (!transfer.isIn())
                std::copy(transfer.out.begin(), transfer.out.end(),
                          pending->buffer.begin() + LIBUSB_CONTROL_SETUP_SIZE);
            libusb_fill_control_transfer(raw, device_->handle(), pending->buffer.data(), &callback,
                                         pending.get(), 0);
        } else {
            const unsigned char ep = endpoint(transfer.pipe);
            if (!ep) {
                finish(std::move(pending), UsbResult{UsbStatus::IoError, {}, 0});
                return;
            }
            if (transfer.isIn())
                pending->buffer.resize(transfer.inLength);
            else
                pending->buffer = transfer.out;
            const int length = static_cast<int>(pending->buffer.size());
            if (transfer.pipe == UsbPipe::InterruptIn)
                libusb_fill_interrupt_transfer(raw, device_->handle(), ep, pending->buffer.data(), length,
                                               &callback, pending.get(), 0);
            else
                libusb_fill_bulk_transfer(raw, device_->handle(), ep, pending->buffer.data(), length,
                                          &callback, pending.get(), 0);
        }
        pending->in = transfer.isIn();
        {
            MutexLock lock(mutex_);
            running_[id] = raw;
        }
        // From here the transfer holds its record: the callback takes it back, maybe before submit returns.
        Pending* const submitted = pending.release();
        if (int err = libusb_submit_transfer(raw))
            finish(std::unique_ptr<Pending>(submitted), UsbResult{statusFromError(err), {}, 0});
    }

    void cancel(std::uint64_t id) override {
        MutexLock lock(mutex_);  // held so the transfer cannot be freed under the call
        const auto it = running_.find(id);
        if (it != running_.end()) libusb_cancel_transfer(it->second);
    }

  private:
    struct Pending {
        Pending(LibusbConnection* o, std::uint64_t i, UsbCompletion d, UniqueTransfer t)
            : owner(o), id(i), done(std::move(d)), transfer(std::move(t)) {}
        LibusbConnection* owner;
        std::uint64_t id;
        UsbCompletion done;
        UniqueTransfer transfer;
        std::vector<std::uint8_t> buffer;
        bool in = false;
    };

    unsigned char endpoint(UsbPipe pipe) const {
        const Endpoints& e = device_->endpoints();
        return pipe == UsbPipe::BulkIn        ? e.bulkIn
               : pipe == UsbPipe::BulkOut     ? e.bulkOut
               : pipe == UsbPipe::InterruptIn ? e.interruptIn
                                              : 0;
    }

    static void LIBUSB_CALL callback(libusb_transfer* transfer) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(transfer->user_data));
        UsbResult result{
            statusFromTransfer(transfer->status), {}, static_cast<std::uint32_t>(transfer->actual_length)};
        if (pending->in && result.status == UsbStatus::Completed) {
            const std::size_t offset =
                transfer->type == LIBUSB_TRANSFER_TYPE_CONTROL ? LIBUSB_CONTROL_SETUP_SIZE : 0;
            // The transfer's own buffer becomes the result: libusb is done with it, and the host copies
            // the bytes once, into the caller's buffer.
            result.in = SharedBytes(std::move(pending->buffer))
                            .part(offset, static_cast<std::size_t>(transfer->actual_length));
        }
        LibusbConnection* const owner = pending->owner;
        owner->finish(std::move(pending), std::move(result));
    }

    void finish(std::unique_ptr<Pending> pending, UsbResult result) {
        {
            MutexLock lock(mutex_);
            running_.erase(pending->id);
        }
        UsbCompletion done = std::move(pending->done);
        pending.reset();  // the transfer is freed before the caller hears of its end
        done(std::move(result));
    }

    std::shared_ptr<SharedDevice> device_;
    Mutex mutex_;
    std::map<std::uint64_t, libusb_transfer*> running_ PLAT_GUARDED_BY(mutex_);
};

}  // namespace

DWORD openLibusbConnection(const UsbInterfaceId& id, std::unique_ptr<UsbConnection>& connection) {
    std::shared_ptr<SharedDevice> device;
    if (const DWORD error = openShared(id, device)) return error;
    connection = std::make_unique<LibusbConnection>(std::move(device));
    return ERROR_SUCCESS;
}

}  // namespace plat::detail
