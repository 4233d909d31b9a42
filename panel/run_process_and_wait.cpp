#include "panel/run_process_and_wait.h"

#include <QEventLoop>
#include <QTimer>
#include <new>
#include "platform/base/last_error.h"
#include "platform/base/named_thread.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/process.h"
#include "platform/kernel/process_start.h"
#include "platform/kernel/wait.h"

namespace {

// Runs the event loop until `process` ends or the time-out passes; the wait's result (WAIT_OBJECT_0,
// WAIT_TIMEOUT or WAIT_FAILED).
DWORD WaitRunningEvents(HANDLE process, int timeoutSeconds) {
    const plat::UniqueHandle stop(plat::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop) return plat::WAIT_FAILED;
    QEventLoop loop;
    DWORD result = plat::WAIT_TIMEOUT;  // the waiter's, read once it is joined
    // The waiter only posts the loop's quit, by name: a posted function object would be shared between
    // the two threads and freed by whichever lets go of it last. It is joined before the loop goes.
    std::thread waiter = plat::startNamedThread("process wait", [&loop, &result, process, &stop] {
        const HANDLE handles[] = {process, stop.get()};
        const DWORD wait = plat::WaitForMultipleObjects(2, handles, FALSE, plat::INFINITE);
        if (wait == plat::WAIT_OBJECT_0 + 1) return;
        result = wait == plat::WAIT_OBJECT_0 ? plat::WAIT_OBJECT_0 : plat::WAIT_FAILED;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    QTimer timer;
    if (timeoutSeconds >= 0) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(timeoutSeconds * 1000);
    }
    loop.exec();
    plat::SetEvent(stop.get());
    waiter.join();
    return result;
}

}  // namespace

DWORD RunProcessAndWait(const std::u16string& program, const std::u16string& folder,
                        const std::u16string& arguments, int creationFlags, int timeoutSeconds,
                        plat::UniqueHandle& stillRunning) {
    std::u16string commandLine;
    try {
        const std::size_t slash = program.rfind(u'\\');
        commandLine = slash == std::u16string::npos ? program : program.substr(slash + 1);
        if (!arguments.empty() && arguments.front() != u' ') commandLine += u' ';
        commandLine += arguments;
    } catch (const std::bad_alloc&) {
        return 1;
    }
    plat::STARTUPINFOW startup{sizeof(plat::STARTUPINFOW)};
    plat::PROCESS_INFORMATION started{};
    if (!plat::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                              static_cast<DWORD>(creationFlags), nullptr, folder.c_str(), &startup, &started))
        return plat::GetLastError();
    plat::UniqueHandle process(started.hProcess);
    const plat::UniqueHandle thread(started.hThread);
    const DWORD wait = WaitRunningEvents(process.get(), timeoutSeconds);
    DWORD exitCode = 0;
    if (!plat::GetExitCodeProcess(process.get(), &exitCode)) return wait;
    if (exitCode == plat::STILL_ACTIVE) stillRunning = std::move(process);
    return exitCode;
}

DWORD RunProcessAndWait(const std::u16string& program, const std::u16string& folder,
                        const std::u16string& arguments, int creationFlags, int timeoutSeconds) {
    plat::UniqueHandle stillRunning;
    return RunProcessAndWait(program, folder, arguments, creationFlags, timeoutSeconds, stillRunning);
}
