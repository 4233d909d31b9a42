#include "platform/usb/device_file.h"

// Design note. A DeviceFile is the kernel object behind one open. Its operations live in an IoState that
// the completions share, so a completion arriving on a back end's thread finds the operation's buffer and
// OVERLAPPED block without touching the DeviceFile itself. An operation is listed from the moment it is
// submitted until its completion has written the buffer and the block; a cancel (CancelIo, the pipe
// cancel, the last close) asks the back end to end the operations it chose and then waits until they are
// no longer listed. So once a cancel returns, nothing writes the caller's memory again.
//
// The event is reset when an operation is listed and set before it is taken off the list, both under the
// state's mutex. So whoever sees an operation done (by its block, GetOverlappedResult or a cancel) finds
// its event already set, and an event the caller reuses for its next operation can no longer be set late
// by the one before: a completion that comes after the operation was taken off the list finds nothing.

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/mutex.h"
#include "platform/base/win32_error.h"
#include "platform/devices/device_enumerator.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/kernel_object.h"
#include "platform/usb/usb_connection.h"

namespace plat {
namespace detail {
namespace {

struct Operation {
    OVERLAPPED* overlapped;  // null for a call that waits itself
    HANDLE event;
    void* buffer;  // where device-to-host bytes go
    DWORD capacity;
    bool in;  // device to host: the bytes moved are those copied into the buffer
    UsbPipe pipe;
    std::thread::id thread;
};

struct Outcome {
    DWORD error;
    DWORD bytes;
};

struct IoState {
    Mutex mutex;
    CondVar changed;
    std::map<std::uint64_t, Operation> running PLAT_GUARDED_BY(mutex);
    std::map<std::uint64_t, Outcome> unclaimed
        PLAT_GUARDED_BY(mutex);  // outcomes of calls that wait themselves
    std::uint64_t nextId PLAT_GUARDED_BY(mutex) = 0;
};

std::atomic<std::int64_t> deviceEndBoundMs{kDeviceEndBound.count()};

std::atomic_ref<std::uintptr_t> field(std::uintptr_t& value) {
    return std::atomic_ref<std::uintptr_t>(value);
}

void complete(IoState& state, std::uint64_t id, UsbResult result) {
    {
        MutexLock lock(state.mutex);
        const auto it = state.running.find(id);
        if (it == state.running.end()) return;  // a back end that completes twice is ignored
        const Operation& op = it->second;
        DWORD bytes = result.transferred;
        if (op.in) {
            const std::size_t copied = std::min<std::size_t>(result.in.size(), op.capacity);
            // Bytes the back end received into the buffer itself are there already.
            if (copied && result.in.data() != op.buffer) std::memcpy(op.buffer, result.in.data(), copied);
            bytes = static_cast<DWORD>(copied);
        }
        const DWORD error = win32FromUsbStatus(result.status);
        if (op.overlapped) {
            field(op.overlapped->InternalHigh).store(bytes, std::memory_order_relaxed);
            field(op.overlapped->Internal).store(error, std::memory_order_release);
        } else {
            state.unclaimed[id] = {error, bytes};
        }
        // The handle value, not the caller's block: a caller polling Internal may already have moved on,
        // and a handle it closed meanwhile is never reused, so the set then fails harmlessly.
        if (op.event) SetEvent(op.event);
        state.running.erase(it);
    }
    state.changed.notifyAll();
}

class DeviceFile final : public KernelObject {
  public:
    explicit DeviceFile(std::unique_ptr<UsbConnection> connection)
        : connection_(std::move(connection)), state_(std::make_shared<IoState>()) {}

    ~DeviceFile() override {
        cancelWhere([](const Operation&) { return true; });
        connection_.reset();
    }

    bool waitable() const noexcept override { return false; }
    FutexWord futex() noexcept override { return {&unusedWord_, false}; }
    bool tryAcquire() noexcept override { return false; }

    // Starts a transfer; the call's result as the entry points return it.
    BOOL start(UsbTransfer transfer, void* buffer, DWORD capacity, DWORD* bytes, OVERLAPPED* overlapped) {
        std::uint64_t id;
        {
            MutexLock lock(state_->mutex);
            if (overlapped && overlapped->hEvent && !ResetEvent(overlapped->hEvent)) return FALSE;
            id = ++state_->nextId;
            if (overlapped) {
                field(overlapped->InternalHigh).store(0, std::memory_order_relaxed);
                field(overlapped->Internal).store(ERROR_IO_PENDING, std::memory_order_release);
            }
            state_->running.emplace(
                id, Operation{overlapped, overlapped ? overlapped->hEvent : nullptr, buffer, capacity,
                              transfer.isIn(), transfer.pipe, std::this_thread::get_id()});
        }
        std::shared_ptr<IoState> state = state_;
        const std::span<std::uint8_t> landing = transfer.isIn() && buffer
                                                    ? std::span(static_cast<std::uint8_t*>(buffer), capacity)
                                                    : std::span<std::uint8_t>();
        connection_->submit(id, transfer, landing,
                            [state, id](UsbResult result) { complete(*state, id, std::move(result)); });

        MutexLock lock(state_->mutex);
        if (!overlapped) {
            while (state_->unclaimed.count(id) == 0)
                state_->changed.wait(lock);
            const Outcome outcome = state_->unclaimed[id];
            state_->unclaimed.erase(id);
            return finish(outcome, bytes);
        }
        if (state_->running.count(id)) {
            if (bytes) *bytes = 0;
            SetLastError(ERROR_IO_PENDING);
            return FALSE;
        }
        return finish(readBlock(*overlapped), bytes);
    }

    BOOL result(OVERLAPPED* overlapped, DWORD* bytes, bool wait) {
        MutexLock lock(state_->mutex);
        if (wait)
            while (runs(overlapped))
                state_->changed.wait(lock);
        if (runs(overlapped)) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        return finish(readBlock(*overlapped), bytes);
    }

    // Cancels the chosen operations and waits until they have completed.
    template <class Pred>
    void cancelWhere(Pred pred) {
        std::vector<std::uint64_t> ids;
        {
            MutexLock lock(state_->mutex);
            for (const auto& [id, op] : state_->running)
                if (pred(op)) ids.push_back(id);
        }
        for (std::uint64_t id : ids)
            connection_->cancel(id);
        MutexLock lock(state_->mutex);
        const auto deadline = std::chrono::steady_clock::now() + deviceEndBound();
        while (anyRuns(ids))
            if (!state_->changed.waitUntil(lock, deadline)) break;
        if (!anyRuns(ids)) return;
        // The device end has not completed the cancel: a stopped daemon may never do it. Where the back
        // end can give the transfers up, they end here, and the handle is as unplugged from now on.
        std::vector<std::uint64_t> left;
        for (std::uint64_t id : ids)
            if (state_->running.count(id)) left.push_back(id);
        lock.unlock();
        for (std::uint64_t id : left)
            connection_->abandon(id);
        lock.lock();
        while (anyRuns(ids))
            state_->changed.wait(lock);
    }

  private:
    // Called with the state's mutex held.
    bool runs(const OVERLAPPED* overlapped) const PLAT_REQUIRES(state_->mutex) {
        for (const auto& entry : state_->running)
            if (entry.second.overlapped == overlapped) return true;
        return false;
    }

    // Called with the state's mutex held.
    bool anyRuns(const std::vector<std::uint64_t>& ids) const PLAT_REQUIRES(state_->mutex) {
        for (std::uint64_t id : ids)
            if (state_->running.count(id)) return true;
        return false;
    }

    static Outcome readBlock(OVERLAPPED& overlapped) {
        return {static_cast<DWORD>(field(overlapped.Internal).load(std::memory_order_acquire)),
                static_cast<DWORD>(field(overlapped.InternalHigh).load(std::memory_order_relaxed))};
    }

    static BOOL finish(const Outcome& outcome, DWORD* bytes) {
        if (bytes) *bytes = outcome.bytes;
        if (outcome.error != ERROR_SUCCESS) {
            SetLastError(outcome.error);
            return FALSE;
        }
        return TRUE;
    }

    std::unique_ptr<UsbConnection> connection_;
    std::shared_ptr<IoState> state_;
    std::atomic<std::uint32_t> unusedWord_{0};
};

std::shared_ptr<DeviceFile> lookupFile(HANDLE file) {
    auto device = lookupHandleAs<DeviceFile>(file);
    if (!device) SetLastError(ERROR_INVALID_HANDLE);
    return device;
}

BOOL refuse(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The pipe of a pipe control code's 4-byte input.
bool pipeFromInput(const void* in, DWORD inSize, UsbPipe& pipe) {
    if (!in || inSize < sizeof(DWORD)) return false;
    DWORD number;
    std::memcpy(&number, in, sizeof(number));
    if (number == PIPE_BULK_IN)
        pipe = UsbPipe::BulkIn;
    else if (number == PIPE_BULK_OUT)
        pipe = UsbPipe::BulkOut;
    else
        return false;
    return true;
}

}  // namespace

void setDeviceEndBound(std::chrono::milliseconds bound) noexcept {
    deviceEndBoundMs.store(bound.count());
}

std::chrono::milliseconds deviceEndBound() noexcept {
    return std::chrono::milliseconds(deviceEndBoundMs.load());
}

}  // namespace detail

HANDLE CreateFileW(const char16_t* path, DWORD /*desiredAccess*/, DWORD /*shareMode*/,
                   const SECURITY_ATTRIBUTES* /*security*/, DWORD creationDisposition, DWORD /*flags*/,
                   HANDLE /*templateFile*/) {
    if (creationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const auto id = path ? parseDeviceInterfacePath(path) : std::nullopt;
    if (!id) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // The enumeration says what serves the path; a path it does not list is no device.
    std::unique_ptr<detail::UsbConnection> connection;
    const std::optional<DeviceBackEnd> backEnd = listedBackEnd(*id);
    DWORD error = ERROR_FILE_NOT_FOUND;
    if (backEnd == DeviceBackEnd::Simulated)
        error = detail::openSimulatedConnection(*id, connection);
    else if (backEnd == DeviceBackEnd::Libusb)
        error = detail::openLibusbConnection(*id, connection);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = detail::insertHandle(std::make_shared<detail::DeviceFile>(std::move(connection)),
                                         GENERIC_READ | GENERIC_WRITE);
    if (!handle) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, OVERLAPPED* overlapped) {
    const auto device = detail::lookupFile(file);
    if (!device) return FALSE;
    if (!buffer && bytesToRead) return detail::refuse(ERROR_INVALID_PARAMETER);
    UsbTransfer transfer;
    transfer.pipe = UsbPipe::BulkIn;
    transfer.inLength = bytesToRead;
    return device->start(std::move(transfer), buffer, bytesToRead, bytesRead, overlapped);
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               OVERLAPPED* overlapped) {
    const auto device = detail::lookupFile(file);
    if (!device) return FALSE;
    if (!buffer && bytesToWrite) return detail::refuse(ERROR_INVALID_PARAMETER);
    UsbTransfer transfer;
    transfer.pipe = UsbPipe::BulkOut;
    const auto* bytes = static_cast<const BYTE*>(buffer);
    transfer.out.assign(bytes, bytes + bytesToWrite);
    return device->start(std::move(transfer), nullptr, 0, bytesWritten, overlapped);
}

BOOL DeviceIoControl(HANDLE file, DWORD controlCode, void* inBuffer, DWORD inSize, void* outBuffer,
                     DWORD outSize, DWORD* bytesReturned, OVERLAPPED* overlapped) {
    const auto device = detail::lookupFile(file);
    if (!device) return FALSE;
    UsbTransfer transfer;
    void* into = nullptr;
    DWORD capacity = 0;
    switch (controlCode) {
        case IOCTL_SEND_USB_REQUEST: {
            if (!inBuffer || inSize < sizeof(IO_BLOCK_EX)) return detail::refuse(ERROR_INVALID_PARAMETER);
            IO_BLOCK_EX block;
            std::memcpy(&block, inBuffer, sizeof(block));
            if (block.uLength > 0xFFFF || block.uOffset > 0xFFFF || block.uIndex > 0xFFFF)
                return detail::refuse(ERROR_INVALID_PARAMETER);
            const bool in = block.fTransferDirectionIn != 0;
            transfer.pipe = UsbPipe::Control;
            transfer.setup = {static_cast<std::uint8_t>((block.bmRequestType & 0x7F) | (in ? 0x80 : 0)),
                              block.bRequest, static_cast<std::uint16_t>(block.uOffset),
                              static_cast<std::uint16_t>(block.uIndex),
                              static_cast<std::uint16_t>(block.uLength)};
            if (in) {
                if (block.uLength && (!outBuffer || outSize < block.uLength))
                    return detail::refuse(ERROR_INVALID_PARAMETER);
                transfer.inLength = block.uLength;
                into = outBuffer;
                capacity = block.uLength;
            } else {
                if (block.uLength && !block.pbyData) return detail::refuse(ERROR_INVALID_PARAMETER);
                transfer.out.assign(block.pbyData, block.pbyData + block.uLength);
            }
            break;
        }
        case IOCTL_RESET_PIPE:
        case IOCTL_CANCEL_IO:
            if (!detail::pipeFromInput(inBuffer, inSize, transfer.pipe))
                return detail::refuse(ERROR_INVALID_PARAMETER);
            transfer.op = controlCode == IOCTL_RESET_PIPE ? UsbOp::ResetPipe : UsbOp::AbortPipe;
            if (transfer.op == UsbOp::AbortPipe) {
                const UsbPipe pipe = transfer.pipe;
                device->cancelWhere([pipe](const detail::Operation& op) { return op.pipe == pipe; });
            }
            break;
        case IOCTL_WAIT_ON_DEVICE_EVENT:
            if (!outBuffer || outSize == 0) return detail::refuse(ERROR_INVALID_PARAMETER);
            transfer.pipe = UsbPipe::InterruptIn;
            transfer.inLength = outSize;
            into = outBuffer;
            capacity = outSize;
            break;
        default:
            return detail::refuse(ERROR_INVALID_FUNCTION);
    }
    return device->start(std::move(transfer), into, capacity, bytesReturned, overlapped);
}

BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* bytesTransferred, BOOL wait) {
    const auto device = detail::lookupFile(file);
    if (!device) return FALSE;
    if (!overlapped) return detail::refuse(ERROR_INVALID_PARAMETER);
    return device->result(overlapped, bytesTransferred, wait != FALSE);
}

BOOL CancelIo(HANDLE file) {
    const auto device = detail::lookupFile(file);
    if (!device) return FALSE;
    const std::thread::id self = std::this_thread::get_id();
    device->cancelWhere([self](const detail::Operation& op) { return op.thread == self; });
    return TRUE;
}

}  // namespace plat
