// A service for the service manager's tests. It records what reaches it, one line each, in the file named
// by its first argument, and behaves as its later arguments say:
//   accept=<hex>   the controls it accepts once running (default 0x5: stop and shutdown)
//   hold           stays START_PENDING until the prefix's event Global\KdxTestServiceGo is set, and
//                  STOP_PENDING until Global\KdxTestServiceEnd is
//   fail=<n>       reports STOPPED with Win32 exit code n instead of running
//   post           before it reports running, puts control 129 with event type 2 and data ab cd on the
//   dispatcher's
//                  queue itself, as the platform's own event sources do
//   devices[=<class>]  once running, registers for device notifications of the still-image class (or of
//                  the class given); may be given several times, each a registration of its own
// Device events (11 with a type from 0x8000) and session changes (14) record their block, whose first
// DWORD is its size; 202 ends the first registration, 203 attaches an in-process simulated device
// (instance "inproc&1") and 204 detaches it, each answering 0 or the platform's error; 205 tries
// registrations the platform refuses and records "refusals" with the error of each (0 when one was made);
// 206 and 207 queue a console connect and disconnect of session 9 for uid 4242 as logind's source does.
// Controls: stop reports STOP_PENDING and ends the main function, interrogate reports the status again,
// 200 answers 1234, 201 returns only once the prefix's event Global\KdxTestServiceRelease is set (a handler
// that does not answer in time), any other control answers the size of its event data.

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/com/guid.h"
#include "platform/devices/device_notification.h"
#include "platform/devices/session_notification.h"
#include "platform/devices/simulated_usb_device.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/wait.h"
#include "platform/service/service_dispatcher.h"

namespace {

using namespace plat;

struct State {
    std::string log;
    DWORD accept = 0x5;
    bool hold = false;
    bool post = false;
    DWORD fail = 0;
    SERVICE_STATUS_HANDLE handle = nullptr;
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
    std::mutex mutex;
    std::condition_variable stopped;
    bool stop = false;
    bool postRecorded = false;  // the posted control is recorded after the line that says it was posted
    std::vector<GUID> deviceClasses;
    std::vector<HDEVNOTIFY> registrations;
    std::u16string attached;
} g;

// A device that only has an identity: enough to be listed and announced.
class IdleDevice final : public SimulatedUsbDevice {
  public:
    SimulatedDeviceIdentity identity() const override { return {0xE9D2, 0x04E1, u"inproc&1"}; }
    UsbStatus open(std::uint64_t) override { return UsbStatus::Busy; }
    void close(std::uint64_t) override {}
    void submit(std::uint64_t, std::uint64_t, const UsbTransfer&, UsbCompletion done) override {
        done({UsbStatus::Busy, {}, 0});
    }
    void cancel(std::uint64_t, std::uint64_t) override {}
};

DWORD eventDataSize(DWORD control, DWORD eventType, const void* data) {
    if (!data) return 0;
    if ((control == SERVICE_CONTROL_DEVICEEVENT && eventType >= 0x8000) ||
        control == SERVICE_CONTROL_SESSIONCHANGE) {
        DWORD size = 0;
        std::memcpy(&size, data, sizeof(size));
        return size;
    }
    return eventType;  // the size travels in the event type of these tests' other controls with data
}

void record(const std::string& line);

// Flags other than the service handle's, another device type, a short or no filter, another recipient.
void tryRefusedRegistrations() {
    DEV_BROADCAST_DEVICEINTERFACE_W good{};
    good.dbcc_size = sizeof(good);
    good.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    good.dbcc_classguid = GUID_DEVINTERFACE_IMAGE;
    DEV_BROADCAST_DEVICEINTERFACE_W otherType = good;
    otherType.dbcc_devicetype = 3;
    DEV_BROADCAST_DEVICEINTERFACE_W shortFilter = good;
    shortFilter.dbcc_size = 27;
    int notAHandle = 0;
    struct Attempt {
        HANDLE recipient;
        const void* filter;
        DWORD flags;
    };
    const Attempt attempts[] = {
        {g.handle, &good, 0},        {g.handle, &good, 4},   {g.handle, &otherType, 1},
        {g.handle, &shortFilter, 1}, {g.handle, nullptr, 1}, {&notAHandle, &good, 1},
    };
    std::string line = "refusals";
    for (const Attempt& attempt : attempts) {
        HDEVNOTIFY made = RegisterDeviceNotificationW(attempt.recipient, attempt.filter, attempt.flags);
        line += " " + std::to_string(made ? 0 : GetLastError());
        if (made) UnregisterDeviceNotification(made);
    }
    record(line);
}

void registerForDevices() {
    for (const GUID& deviceClass : g.deviceClasses) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof(filter);
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = deviceClass;
        HDEVNOTIFY registration =
            RegisterDeviceNotificationW(g.handle, &filter, DEVICE_NOTIFY_SERVICE_HANDLE);
        record(registration ? "registered " + toUtf8(guidToString(deviceClass))
                            : "not registered " + std::to_string(GetLastError()));
        if (registration) g.registrations.push_back(registration);
    }
}

const char* threadKind() {
    return ::syscall(SYS_gettid) == ::getpid() ? "main thread" : "another thread";
}

void record(const std::string& line) {
    const int fd = ::open(g.log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
}

void report(DWORD state, DWORD accepted, DWORD exitCode = 0) {
    g.status.dwCurrentState = state;
    g.status.dwControlsAccepted = accepted;
    g.status.dwWin32ExitCode = exitCode;
    SetServiceStatus(g.handle, &g.status);
}

DWORD handler(DWORD control, DWORD eventType, void* data, void*) {
    if (control == 129 && g.post) {
        std::unique_lock<std::mutex> lock(g.mutex);
        g.stopped.wait(lock, [] { return g.postRecorded; });
    }
    std::string hex;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const DWORD size = eventDataSize(control, eventType, data);
    for (DWORD i = 0; i < size; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        hex += two;
    }
    record("control " + std::to_string(control) + " type " + std::to_string(eventType) + " data " +
           (data ? hex : "none") + " on the " + threadKind());
    switch (control) {
        case SERVICE_CONTROL_STOP: {
            report(SERVICE_STOP_PENDING, 0);
            std::lock_guard<std::mutex> lock(g.mutex);
            g.stop = true;
            g.stopped.notify_all();
            return 0;
        }
        case SERVICE_CONTROL_INTERROGATE:
            SetServiceStatus(g.handle, &g.status);
            return 0;
        case 200:
            return 1234;
        case 202:
            if (g.registrations.empty()) return ERROR_INVALID_HANDLE;
            if (!UnregisterDeviceNotification(g.registrations.front())) return GetLastError();
            g.registrations.erase(g.registrations.begin());
            return 0;
        case 203:
            g.attached = attachSimulatedDevice(std::make_shared<IdleDevice>());
            return g.attached.empty() ? ERROR_ALREADY_EXISTS : 0;
        case 204:
            detachSimulatedDevice(g.attached);
            return 0;
        case 205:
            tryRefusedRegistrations();
            return 0;
        case 206:
        case 207:
            return detail::postPowerOrSessionEvent(SERVICE_CONTROL_SESSIONCHANGE, control == 206 ? 1 : 2, 9,
                                                   4242)
                       ? 0
                       : ERROR_INVALID_HANDLE;
        case 201: {
            HANDLE release = CreateEventW(nullptr, TRUE, FALSE, u"Global\\KdxTestServiceRelease");
            WaitForSingleObject(release, 0xFFFFFFFF);
            CloseHandle(release);
            return 0;
        }
        default:
            return size;
    }
}

void serviceMain(DWORD argc, LPWSTR* argv) {
    std::string line = "main on " + std::string(threadKind()) + " with";
    for (DWORD i = 0; i < argc; ++i)
        line += " " + toUtf8(argv[i]);
    record(line);
    g.handle = RegisterServiceCtrlHandlerExW(argv[0], handler, nullptr);
    if (!g.handle) {
        record("no handler");
        return;
    }
    report(SERVICE_START_PENDING, 0);
    if (g.fail) {
        report(SERVICE_STOPPED, 0, g.fail);
        return;
    }
    if (g.hold) {
        HANDLE go = CreateEventW(nullptr, TRUE, FALSE, u"Global\\KdxTestServiceGo");
        WaitForSingleObject(go, 0xFFFFFFFF);
        CloseHandle(go);
    }
    if (g.post) {
        const BYTE data[] = {0xAB, 0xCD};
        record(detail::postServiceControl(129, 2, data) ? "posted" : "not posted");
        std::lock_guard<std::mutex> lock(g.mutex);
        g.postRecorded = true;
        g.stopped.notify_all();
    }
    registerForDevices();
    report(SERVICE_RUNNING, g.accept);
    std::unique_lock<std::mutex> lock(g.mutex);
    g.stopped.wait(lock, [] { return g.stop; });
    lock.unlock();
    if (g.hold) {
        HANDLE end = CreateEventW(nullptr, TRUE, FALSE, u"Global\\KdxTestServiceEnd");
        WaitForSingleObject(end, 0xFFFFFFFF);
        CloseHandle(end);
    }
    for (HDEVNOTIFY registration : g.registrations)
        UnregisterDeviceNotification(registration);
    report(SERVICE_STOPPED, 0);
    record("main returns");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g.log = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("accept=", 0) == 0)
            g.accept = static_cast<DWORD>(std::strtoul(arg.c_str() + 7, nullptr, 16));
        if (arg == "hold") g.hold = true;
        if (arg == "post") g.post = true;
        if (arg == "devices") g.deviceClasses.push_back(GUID_DEVINTERFACE_IMAGE);
        if (arg.rfind("devices=", 0) == 0)
            if (auto deviceClass = parseGuid(toUtf16(arg.substr(8)))) g.deviceClasses.push_back(*deviceClass);
        if (arg.rfind("fail=", 0) == 0)
            g.fail = static_cast<DWORD>(std::strtoul(arg.c_str() + 5, nullptr, 10));
    }
    char16_t name[] = u"TestService";
    const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    const BOOL ok = StartServiceCtrlDispatcherW(table);
    record("dispatcher returned " + std::to_string(ok) + " on the " + threadKind());
    return ok ? 0 : 1;
}
