#include "platform/devices/device_notification.h"

#include <cstring>
#include <map>
#include <memory>
#include "platform/base/last_error.h"
#include "platform/base/mutex.h"
#include "platform/base/win32_error.h"
#include "platform/devices/device_interface_path.h"
#include "platform/devices/logind_monitor.h"
#include "platform/devices/process_device_match.h"
#include "platform/devices/session_notification.h"
#include "platform/devices/simulated_device_watch.h"
#include "platform/devices/simulated_usb_device.h"
#include "platform/devices/udev_monitor.h"
#include "platform/service/service_control.h"
#include "platform/service/service_dispatcher.h"

// Design note: the registrations live in one table; the sources run on threads of their own while the
// table is not empty and call announceImageInterface, which posts one control per matching registration
// to the dispatcher's queue. A queued control asks the table, right before the handler would run, whether
// its registration still lasts. Sources are started and stopped under a lock of their own that their
// threads never take, so stopping one (joining its thread) cannot wait on a thread that waits on us.
namespace plat {
namespace {

void deliverServiceEvent(const ServiceEvent& event) {
    detail::postPowerOrSessionEvent(event.control, event.eventType, event.sessionId, event.userId);
}

// The sources of this process's events, for as long as one registration lasts. The machine's scanners
// are watched only once the process has said which are its own.
class Sources final {
  public:
    Sources() : simulated_(&detail::announceImageInterface), logind_(&deliverServiceEvent) {
        setAttachListener([](bool attached, std::u16string_view path) {
            detail::announceImageInterface(attached ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, path);
        });
        if (const auto match = processDeviceMatch())
            udev_ = std::make_unique<UdevMonitor>(*match, [](const DeviceChange& change) {
                detail::announceImageInterface(change.eventType, change.path);
            });
    }
    ~Sources() { setAttachListener({}); }

  private:
    SimulatedDeviceWatch simulated_;
    std::unique_ptr<UdevMonitor> udev_;
    LogindMonitor logind_;
};

class Registrations final {
  public:
    HDEVNOTIFY add(const GUID& interfaceClass) {
        MutexLock starting(sourcesMutex_);
        std::uint64_t id = 0;
        {
            MutexLock lock(mutex_);
            id = ++last_;
            classes_.emplace(id, interfaceClass);
        }
        if (!sources_) sources_ = std::make_unique<Sources>();
        return reinterpret_cast<HDEVNOTIFY>(static_cast<std::uintptr_t>(id));
    }

    bool remove(HDEVNOTIFY handle) {
        const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
        std::unique_ptr<Sources> stopped;
        MutexLock stopping(sourcesMutex_);
        {
            MutexLock lock(mutex_);
            if (classes_.erase(id) == 0) return false;
            if (classes_.empty()) stopped = std::move(sources_);
        }
        stopped.reset();  // joins the source threads, outside the table's lock
        return true;
    }

    bool lasts(std::uint64_t id) {
        MutexLock lock(mutex_);
        return classes_.count(id) != 0;
    }

    void announce(const GUID& interfaceClass, DWORD eventType, std::u16string_view path) {
        const std::vector<BYTE> block = deviceInterfaceBroadcast(interfaceClass, path);
        MutexLock lock(mutex_);  // held across the posts: two sources' events keep one order for all
        for (const auto& [id, registered] : classes_) {
            if (registered != interfaceClass) continue;
            detail::postServiceControl(SERVICE_CONTROL_DEVICEEVENT, eventType, block,
                                       [this, id = id] { return lasts(id); });
        }
    }

  private:
    Mutex sourcesMutex_;
    std::unique_ptr<Sources> sources_ PLAT_GUARDED_BY(sourcesMutex_);
    Mutex mutex_;
    std::uint64_t last_ PLAT_GUARDED_BY(mutex_) = 0;
    std::map<std::uint64_t, GUID> classes_ PLAT_GUARDED_BY(mutex_);
};

Registrations& registrations() {
    static Registrations* r = new Registrations;  // never destroyed: queued controls ask it at exit
    return *r;
}

}  // namespace

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, const void* filter, DWORD flags) {
    // The size comes first, so that a short filter is never read past its end.
    const auto* bytes = static_cast<const BYTE*>(filter);
    DWORD size = 0, deviceType = 0;
    GUID interfaceClass{};
    if (bytes) std::memcpy(&size, bytes, sizeof(size));
    if (size >= kDeviceInterfaceNameOffset) {
        std::memcpy(&deviceType, bytes + offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_devicetype),
                    sizeof(deviceType));
        std::memcpy(&interfaceClass, bytes + offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid),
                    sizeof(GUID));
    }
    if (flags != DEVICE_NOTIFY_SERVICE_HANDLE || size < kDeviceInterfaceNameOffset ||
        deviceType != DBT_DEVTYP_DEVICEINTERFACE ||
        !detail::isServiceStatusHandle(static_cast<SERVICE_STATUS_HANDLE>(recipient))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HDEVNOTIFY handle = registrations().add(interfaceClass);
    SetLastError(0);
    return handle;
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
    if (!handle || !registrations().remove(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    SetLastError(0);
    return TRUE;
}

std::vector<BYTE> deviceInterfaceBroadcast(const GUID& interfaceClass, std::u16string_view name) {
    const std::size_t size = kDeviceInterfaceNameOffset + (name.size() + 1) * sizeof(char16_t);
    std::vector<BYTE> block(size, 0);
    const DWORD words[] = {static_cast<DWORD>(size), DBT_DEVTYP_DEVICEINTERFACE, 0};
    std::memcpy(block.data(), words, sizeof(words));
    std::memcpy(block.data() + offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid), &interfaceClass,
                sizeof(GUID));
    std::memcpy(block.data() + kDeviceInterfaceNameOffset, name.data(), name.size() * sizeof(char16_t));
    return block;
}

void detail::announceImageInterface(DWORD eventType, std::u16string_view path) {
    registrations().announce(GUID_DEVINTERFACE_IMAGE, eventType, path);
}

}  // namespace plat
