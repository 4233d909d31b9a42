// A service for the service manager's tests. It records what reaches it, one line each, in the file named
// by its first argument, and behaves as its later arguments say:
//   accept=<hex>   the controls it accepts once running (default 0x5: stop and shutdown)
//   hold           stays START_PENDING until the prefix's event Global\KdxTestServiceGo is set, and
//                  STOP_PENDING until Global\KdxTestServiceEnd is
//   fail=<n>       reports STOPPED with Win32 exit code n instead of running
//   post           before it reports running, puts control 129 with event type 2 and data ab cd on the
//   dispatcher's
//                  queue itself, as the platform's own event sources do
// Controls: stop reports STOP_PENDING and ends the main function, interrogate reports the status again,
// 200 answers 1234, 201 returns only once the prefix's event Global\KdxTestServiceRelease is set (a handler
// that does not answer in time), any other control answers the size of its event data.

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include "platform/base/utf.h"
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
} g;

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
    std::string hex;
    // The event data's size travels in the event type of these tests' controls with data.
    const auto* bytes = static_cast<const unsigned char*>(data);
    const DWORD size = data ? eventType : 0;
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
    }
    report(SERVICE_RUNNING, g.accept);
    std::unique_lock<std::mutex> lock(g.mutex);
    g.stopped.wait(lock, [] { return g.stop; });
    lock.unlock();
    if (g.hold) {
        HANDLE end = CreateEventW(nullptr, TRUE, FALSE, u"Global\\KdxTestServiceEnd");
        WaitForSingleObject(end, 0xFFFFFFFF);
        CloseHandle(end);
    }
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
        if (arg.rfind("fail=", 0) == 0)
            g.fail = static_cast<DWORD>(std::strtoul(arg.c_str() + 5, nullptr, 10));
    }
    char16_t name[] = u"TestService";
    const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    const BOOL ok = StartServiceCtrlDispatcherW(table);
    record("dispatcher returned " + std::to_string(ok) + " on the " + threadKind());
    return ok ? 0 : 1;
}
