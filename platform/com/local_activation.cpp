#include "platform/com/local_activation.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include "platform/base/last_error.h"
#include "platform/base/mutex.h"
#include "platform/base/unique_fd.h"
#include "platform/com/call_deadline.h"
#include "platform/com/class_publication.h"
#include "platform/com/classes_key.h"
#include "platform/com/rpc_channel.h"
#include "platform/com/rpc_interfaces.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/process_info.h"
#include "platform/kernel/process_start.h"
#include "platform/service/service_control.h"
#include "platform/service/unique_service_handle.h"

namespace plat {
namespace {

// The start of a LocalService class's service by the prefix's service manager. A service that already
// runs counts as started: another client started it, and the wait for the class follows either way.
BOOL startThroughManager(std::u16string_view name) {
    UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return FALSE;
    UniqueServiceHandle service(OpenServiceW(manager.get(), std::u16string(name).c_str(), SERVICE_START));
    if (!service) return FALSE;
    return StartServiceW(service.get(), 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING;
}

struct StarterSlot {
    Mutex mutex;
    ServiceStarter starter PLAT_GUARDED_BY(mutex) = startThroughManager;
};

StarterSlot& starterSlot() {
    static StarterSlot slot;
    return slot;
}

// Connects to the class's socket: 0 or the errno of the connect.
int connectClass(const std::filesystem::path& path, UnixConnection& connection) {
    return UnixConnection::connect(path, connection);
}

HRESULT activate(UnixConnection connection, const IID& iid, void** object) {
    const detail::InterfaceMarshaller* marshaller = detail::findInterface(iid);
    if (!marshaller) return E_NOINTERFACE;
    auto channel = std::make_shared<detail::RpcChannel>(std::move(connection));
    const detail::MessageHeader header{detail::MessageKind::Request, detail::kClassObjectId,
                                       IID_IClassFactory, detail::kCreateInstance};
    detail::WireWriter request(header);
    request.guid(iid);
    std::vector<std::uint8_t> reply;
    if (const HRESULT hr = channel->call(request, header, reply); FAILED(hr))
        return hr == RPC_E_TIMEOUT ? hr : CO_E_SERVER_EXEC_FAILURE;
    detail::WireReader reader(reply);
    detail::MessageHeader answered;
    std::int32_t hr;
    std::uint32_t objectId;
    if (!reader.header(answered) || !reader.i32(hr) || !reader.u32(objectId) || !reader.atEnd())
        return CO_E_SERVER_EXEC_FAILURE;
    if (FAILED(hr)) return hr;
    channel->setObjectId(objectId);
    return marshaller->createProxy(std::move(channel), object);
}

// Holds the class's start lock, a file beside its socket: while one client looks for the server, starts it
// and waits for it to publish, another client of the class waits here and then finds it published, so
// clients arriving together start one server. The kernel drops the lock of a client that dies.
UniqueFd lockClassStart(const std::filesystem::path& socket) {
    const std::filesystem::path path = socket.string() + ".lock";
    UniqueFd lock(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) return lock;
    while (::flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR) return UniqueFd();
    return lock;
}

// Starts the class's server as its registration says; the started program's descriptor when there is one.
HRESULT startServer(const CLSID& clsid, UniquePidfd& program) {
    const std::u16string classKey = u"CLSID\\" + guidToString(clsid);
    if (const HRESULT hr = detail::classesKeyState(classKey); FAILED(hr)) return hr;
    if (const auto appId = detail::readClassesString(classKey, u"AppID")) {
        if (const auto service = detail::readClassesString(u"AppID\\" + *appId, u"LocalService")) {
            ServiceStarter starter;
            {
                StarterSlot& slot = starterSlot();
                MutexLock lock(slot.mutex);
                starter = slot.starter;
            }
            return starter && starter(*service) ? S_OK : CO_E_SERVER_EXEC_FAILURE;
        }
    }
    const auto command = detail::readClassesString(classKey + u"\\LocalServer32");
    if (!command || command->empty()) return REGDB_E_CLASSNOTREG;
    std::u16string line = *command + u" -Embedding";
    STARTUPINFOW startup{sizeof(startup)};
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return CO_E_SERVER_EXEC_FAILURE;
    // Opened while the handle keeps the child unreaped, so the id is still the child's.
    program = openProcessDescriptor(info.dwProcessId);
    CloseHandle(info.hProcess);
    return S_OK;
}

}  // namespace

void setServiceStarter(ServiceStarter starter) {
    StarterSlot& slot = starterSlot();
    MutexLock lock(slot.mutex);
    slot.starter = starter ? std::move(starter) : ServiceStarter(startThroughManager);
}

HRESULT detail::createLocalInstance(const CLSID& clsid, const IID& iid, void** object) {
    const std::filesystem::path path = classSocketPath(clsid);
    UnixConnection connection;
    int rc = connectClass(path, connection);
    if (rc == 0) return activate(std::move(connection), iid, object);
    if (rc == EACCES) return E_ACCESSDENIED;
    if (rc != ENOENT && rc != ECONNREFUSED) return CO_E_SERVER_EXEC_FAILURE;

    if (::mkdir(classFolder().c_str(), 0700) != 0 && errno != EEXIST) return CO_E_SERVER_EXEC_FAILURE;
    UniqueFd startLock = lockClassStart(path);
    if (!startLock) return CO_E_SERVER_EXEC_FAILURE;
    // Released before activating: the server's class factory may take long to answer.
    const auto connectStarted = [&] {
        startLock.reset();
        return activate(std::move(connection), iid, object);
    };
    rc = connectClass(path, connection);  // another client may have started it meanwhile
    if (rc == 0) return connectStarted();
    if (rc == EACCES) return E_ACCESSDENIED;
    if (rc != ENOENT && rc != ECONNREFUSED) return CO_E_SERVER_EXEC_FAILURE;

    // Watching starts before the server does, so its publication cannot be missed.
    UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!watch ||
        ::inotify_add_watch(watch.get(), classFolder().c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB) < 0)
        return CO_E_SERVER_EXEC_FAILURE;
    UniquePidfd program;
    if (const HRESULT hr = startServer(clsid, program); FAILED(hr)) return hr;

    using Clock = std::chrono::steady_clock;
    const Clock::time_point startBound = Clock::now() + std::chrono::milliseconds(kServerStartTimeout);
    // The caller's own deadline, when it comes first, ends the wait as a call's time-out.
    const std::optional<Clock::time_point> callerDeadline = CallDeadline::current();
    const bool callerFirst = callerDeadline && *callerDeadline < startBound;
    const Clock::time_point deadline = callerFirst ? *callerDeadline : startBound;
    for (;;) {
        rc = connectClass(path, connection);
        if (rc == 0) return connectStarted();
        if (rc == EACCES) return E_ACCESSDENIED;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return callerFirst ? RPC_E_TIMEOUT : CO_E_SERVER_EXEC_FAILURE;
        pollfd fds[] = {{watch.get(), POLLIN, 0}, {program ? program.get() : -1, POLLIN, 0}};
        const int n = ::poll(fds, 2, static_cast<int>(left));
        if (n < 0 && errno != EINTR) return CO_E_SERVER_EXEC_FAILURE;
        if (fds[1].revents) {
            // It ended: it may still have published just before.
            rc = connectClass(path, connection);
            return rc == 0 ? connectStarted() : CO_E_SERVER_EXEC_FAILURE;
        }
        alignas(inotify_event) char events[4096];
        while (::read(watch.get(), events, sizeof events) > 0) {
        }
    }
}

}  // namespace plat
