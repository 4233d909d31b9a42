/*
 * Serves a test IZRNHAL class from child processes that tests start, either as a plain local
 * server (halServerMain) or under the service manager (halServiceMain), and records what happens
 * so the test can read it back. Every call to the object appends a line to a log file in the
 * prefix, marked OFF-THREAD when it does not run on the apartment thread. Each server start
 * appends its process id to a second file. Events created at start let the test order its clients:
 * g_waiting is named so the test can see a call begin to wait, while g_unlock and g_nested are set
 * only by UnlockScanner or the kSetNested control. Object creation and release hooks count objects
 * and the server's process count, which the kObjectsLive and kServerCounts controls report back.
 */
#include "tests/hal/contract/hal_test_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include "hal/contract/izrnhal.h"
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/com/apartment.h"
#include "platform/com/call_context.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_objects.h"
#include "platform/com/class_publication.h"
#include "platform/com/com_ptr.h"
#include "platform/com/local_server.h"
#include "platform/com/server_process.h"
#include "platform/files/prefix.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/message_queue.h"
#include "platform/service/service_dispatcher.h"
#include "support/message_pump.h"
#include "tests/testing/child_process.h"
#include "tests/testing/read_file.h"

namespace kdx::testing {
namespace {

using namespace plat;

// The thread that entered the apartment in halServerMain; log() and both object hooks count any
// work done on another thread.
DWORD g_apartment = 0;
HANDLE g_unlock = nullptr;  // auto-reset: one UnlockScanner lets one LockScanner go
// Auto-reset and set only by kSetNested; kWaitNested, kWaitThenEcho and kHold wait on it.
HANDLE g_nested = nullptr;
// Process handle of the most recent kCaller client; kCallerEnded waits for that process to end.
HANDLE g_caller = nullptr;
HANDLE g_waiting = nullptr;  // named: set as a call begins to wait, for the test to order its clients
// Set by each release hook, so awaitReleased wakes on a release instead of sleeping out its
// timeout.
HANDLE g_releasedEvent = nullptr;
// Named, and set each time a kWaitNested or kWaitThenEcho call stops waiting.
HANDLE g_waitEnded = nullptr;
int g_created = 0, g_released = 0, g_badThreads = 0;
std::string g_serverCounts;  // the answers of the process count in the object hooks, "+n" and "-n"

std::filesystem::path logPath() {
    return prefixRoot() / "hal-calls.log";
}

std::filesystem::path startsPath() {
    return prefixRoot() / "hal-servers.log";
}

// The file is reopened in append mode for each line, so lines from successive calls and from every
// server process using this prefix gather in one file.
void log(const std::string& line) {
    const bool onApartment = GetCurrentThreadId() == g_apartment;
    if (!onApartment) ++g_badThreads;
    std::ofstream(logPath(), std::ios::app) << line << (onApartment ? "" : " OFF-THREAD") << "\n";
}

// Tells an absent out-pointer ('none') from a null BSTR ('null') and from text, so the test sees
// exactly what arrived.
std::string describe(const BSTR* text) {
    if (!text) return "none";
    if (!*text) return "null";
    return "'" + toUtf8(bstrView(*text)) + "'";
}

std::string hex(const BYTE* bytes, std::size_t size) {
    std::string out;
    char pair[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

// For an array only the first dimension is shown, with one byte read per element; any other value
// shows its type and its first 8 data bytes in hex.
std::string describe(const VARIANT* value) {
    if (!value) return "none";
    if (value->vt & VT_ARRAY) {
        const SAFEARRAY* a = value->parray;
        return "array lb=" + std::to_string(a->rgsabound[0].lLbound) +
               " features=" + std::to_string(a->fFeatures) +
               " bytes=" + hex(static_cast<const BYTE*>(a->pvData), a->rgsabound[0].cElements);
    }
    return "vt=" + std::to_string(value->vt) + " data=" + hex(value->dataPart, 8);
}

// Waits until as many objects as `count` says have been released.
void awaitReleased(BSTR count) {
    // The wait pumps messages, so release calls arriving on this apartment thread can run
    // meanwhile; the loop also ends when 10 s pass with no release.
    while (g_released < std::stoi(toUtf8(bstrView(count))) &&
           WaitWithMessagePump(g_releasedEvent, 10000) == WAIT_OBJECT_0) {
    }
}

// Each hook adds the count it was handed, space-separated: a creation answered 1 and a release
// answered 0 give '+1 -0'.
void noteServerCount(char sign, ULONG count) {
    g_serverCounts += (g_serverCounts.empty() ? "" : " ") + std::string(1, sign) + std::to_string(count);
}

// Waits (at most 10 s) until a connection waits to be accepted on the test class's socket, found among this
// process's descriptors as the listening socket bound to the class's path.
bool awaitPendingConnection() {
    const std::filesystem::path socket = detail::classSocketPath(CLSID_TestHal);
    // Every open descriptor is probed; those that are not listening UNIX sockets fail getsockname
    // or the SO_ACCEPTCONN check and are skipped.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_un address{};
        socklen_t size = sizeof address;
        int listening = 0;
        socklen_t flagSize = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
            address.sun_family != AF_UNIX ||
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize) != 0 || !listening)
            continue;
        // Bound by its full path or through the folder's descriptor: both end in the class's name.
        const std::string name(address.sun_path, ::strnlen(address.sun_path, sizeof address.sun_path));
        if (std::filesystem::path(name).filename() != socket.filename()) continue;
        pollfd waiting{fd, POLLIN, 0};
        // A listening socket polls readable once a connection is queued; the first socket that
        // matches decides the answer, whether or not a connection comes within 10 s.
        return ::poll(&waiting, 1, 10000) == 1;
    }
    return false;
}

// Eight lower-case hex digits of the HRESULT's bits, the form halServerMain compares against, e.g.
// 0x80010119 gives '80010119'.
std::string hexResult(HRESULT hr) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(hr));
    return text;
}

class TestHal final : public Object<IZRNHAL> {
  public:
    // Announces the wait on g_waiting, then pumps messages until an UnlockScanner sets g_unlock or
    // the timeout passes; the status echoes the timeout so the test can check it arrived intact.
    HRESULT LockScanner(LONG lPID, LONG* lpStatus, DWORD dwTimeout) override {
        log("lock begin lpid=" + std::to_string(lPID) + " timeout=" + std::to_string(dwTimeout));
        SetEvent(g_waiting);
        const DWORD waited = WaitWithMessagePump(g_unlock, dwTimeout);
        log("lock end");
        if (lpStatus) *lpStatus = static_cast<LONG>(dwTimeout);
        return waited == WAIT_OBJECT_0 ? S_OK : static_cast<HRESULT>(0x800705B4);
    }
    HRESULT UnlockScanner(LONG* lpStatus) override {
        log("unlock");
        SetEvent(g_unlock);
        // A fixed status, so the test can check that out-arguments travel back.
        if (lpStatus) *lpStatus = 0x55;
        return S_OK;
    }
    HRESULT Control(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn, VARIANT* pvBufOut) override {
        log("control begin " + std::to_string(lCC));
        std::string answer;
        HRESULT hr = S_OK;
        switch (lCC) {
            case kDescribe:
                answer = "in=" + describe(&strXMLIn) + " out=" + describe(pstrXMLOut) +
                         " bin=" + describe(pvBufIn) + " bout=" + describe(pvBufOut);
                // Only the data bytes are written here, so the test sees whether they reach the
                // client while the value's type says empty.
                if (pvBufOut && pvBufOut->vt == VT_EMPTY) pvBufOut->ulVal = 0xFEEDF00D;  // the type stays
                if (pvBufOut && (pvBufOut->vt & VT_ARRAY)) {
                    VariantClear(pvBufOut);
                    // Any array out-value is replaced by a new 3-element byte array with lower
                    // bound 2, of which elements 0 and 2 are set and the middle one is left as
                    // created.
                    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 2, 3);
                    static_cast<BYTE*>(array->pvData)[0] = 7;
                    static_cast<BYTE*>(array->pvData)[2] = 9;
                    pvBufOut->vt = VT_ARRAY | VT_UI1;
                    pvBufOut->parray = array;
                }
                break;
            case kAnswer:
                // The input text is read as a decimal number and returned as the call's result, so
                // the test can choose any HRESULT.
                hr = static_cast<HRESULT>(std::stol(toUtf8(bstrView(strXMLIn))));
                break;
            case kDamageOut:
                if (pvBufOut) {
                    SAFEARRAY* held = (pvBufOut->vt & VT_ARRAY) ? pvBufOut->parray : nullptr;
                    pvBufOut->ulVal = 0;  // over the low half of whatever pointer the value holds
                    SafeArrayDestroy(held);
                }
                break;
            case kWaitNested:
            case kWaitThenEcho:
                SetEvent(g_waiting);
                // Pumping messages lets another call, such as a kSetNested from a second client,
                // run on this same thread and release the wait; without one within 10 s the call
                // returns E_FAIL.
                hr = WaitWithMessagePump(g_nested, 10000) == WAIT_OBJECT_0 ? S_OK : E_FAIL;
                SetEvent(g_waitEnded);
                if (lCC == kWaitThenEcho) answer = toUtf8(bstrView(strXMLIn));
                break;
            case kSetNested:
                SetEvent(g_nested);
                break;
            case kCaller:
                // Outside a call there is no context, and the answer stays empty.
                if (const CallContext* caller = GetCallContext()) {
                    answer = "pid=" + std::to_string(caller->processId()) +
                             " uid=" + std::to_string(caller->uid());
                    if (g_caller) CloseHandle(g_caller);
                    g_caller = caller->openProcess();
                }
                break;
            case kCallerEnded:
                answer = WaitWithMessagePump(g_caller, 10000) == WAIT_OBJECT_0 ? "signalled" : "timeout";
                break;
            case kServerPid:
                answer = std::to_string(GetCurrentProcessId());
                break;
            case kHold:
                SetEvent(g_waiting);
                // Keeps the object busy for up to 300 ms, less if kSetNested arrives first; the
                // wait's result is not used.
                WaitWithMessagePump(g_nested, 300);
                break;
            case kObjectsLive:
                awaitReleased(strXMLIn);
                answer = std::to_string(g_created) + " " + std::to_string(g_released) + " " +
                         std::to_string(g_badThreads);
                break;
            case kServerCounts:
                awaitReleased(strXMLIn);
                answer = g_serverCounts;
                break;
            default:
                hr = E_INVALIDARG;
        }
        // An empty answer leaves the out-string as the client sent it; otherwise the client's
        // string is freed before it is replaced.
        if (pstrXMLOut && !answer.empty()) {
            SysFreeString(*pstrXMLOut);
            *pstrXMLOut = SysAllocString(toUtf16(answer).c_str());
        }
        log("control end " + std::to_string(lCC));
        return hr;
    }
    HRESULT Read(BSTR strMMRasterName, BSTR strMMMetaData, LONG lSessionBoundary) override {
        log("read " + describe(&strMMRasterName) + " " + describe(&strMMMetaData) + " " +
            std::to_string(lSessionBoundary));
        return S_OK;
    }

  protected:
    // Besides the interfaces the base answers, a query for IDispatch returns this object viewed as
    // IDispatch.
    IUnknown* otherInterface(const IID& iid) override {
        return iid == IID_IDispatch ? static_cast<IDispatch*>(this) : nullptr;
    }
};

// The arguments are described in hal_test_server.h.
int halServerMain(const std::vector<std::string>& args) {
    // Written before anything else, so a test can count the server processes that started even if
    // setup fails afterwards.
    std::ofstream(startsPath(), std::ios::app) << GetCurrentProcessId() << "\n";
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    g_apartment = GetCurrentThreadId();
    g_unlock = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_nested = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Named, unlike g_unlock and g_nested, so the test process can open it and wait on it.
    g_waiting = CreateEventW(nullptr, FALSE, FALSE, kHalWaitingEvent);
    g_releasedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_waitEnded = CreateEventW(nullptr, FALSE, FALSE, kHalWaitEndedEvent);
    std::optional<uid_t> peer, own;
    bool suspended = false;
    // By default security is set, then the class is registered, then security is set again; a
    // 'security=' argument gives another order, where each 'I' sets security and any other letter
    // registers.
    std::string steps = "IRI";
    bool tellSecurity = false;
    for (const std::string& a : args) {
        if (a == "suspended") suspended = true;
        if (a.rfind("security=", 0) == 0) {
            steps = a.substr(9);
            tellSecurity = true;
        }
        // peer-uid=N and own-uid=N replace the user ids the COM layer sees, for testing who may
        // call.
        if (a.rfind("peer-uid=", 0) == 0) peer = static_cast<uid_t>(std::stoul(a.substr(9)));
        if (a.rfind("own-uid=", 0) == 0) own = static_cast<uid_t>(std::stoul(a.substr(8)));
    }
    if (peer || own) detail::setUidsForTesting(peer, own);
    // The creation hook raises the server's process count and the release hook lowers it, each
    // recording the count it gets back; both count any work done off the apartment thread.
    setServerObjectHooks(
        [] {
            ++g_created;
            if (GetCurrentThreadId() != g_apartment) ++g_badThreads;
            noteServerCount('+', CoAddRefServerProcess());
        },
        [] {
            ++g_released;
            noteServerCount('-', CoReleaseServerProcess());
            if (GetCurrentThreadId() != g_apartment) ++g_badThreads;
            log("released");
            SetEvent(g_releasedEvent);
        });
    ComPtr<IClassFactory> factory;
    getClassFactory(&createInstance<TestHal>, IID_IClassFactory, factory.outVoid());
    // A descriptor and levels as open as a caller could ask for: who may call must not change.
    static BYTE openDescriptor[20] = {1};
    std::string answers;
    // Only 'I' steps add to the answers; a failed registration ends the server at once with its
    // code sent to the parent.
    for (const char step : steps) {
        if (step == 'I') {
            const HRESULT hr =
                CoInitializeSecurity(openDescriptor, -1, nullptr, nullptr, 1, 3, nullptr, 0, nullptr);
            answers += (answers.empty() ? "" : " ") + hexResult(hr);
            continue;
        }
        DWORD cookie = 0;
        const HRESULT hr =
            CoRegisterClassObject(CLSID_TestHal, factory.get(), CLSCTX_LOCAL_SERVER,
                                  REGCLS_MULTIPLEUSE | (suspended ? REGCLS_SUSPENDED : 0), &cookie);
        if (FAILED(hr)) {
            tellParent("failed " + std::to_string(hr));
            return 1;
        }
    }
    if (tellSecurity) tellParent("security " + answers);
    // Without a 'security=' argument the default steps must answer exactly '00000000 80010119' for
    // the server to report ready, otherwise it reports the answers; with one, the answers were
    // already sent and it reports ready.
    tellParent(tellSecurity || answers == "00000000 80010119" ? "ready" : "security " + answers);
    if (suspended) {
        // The resume event exists before 'pending' is sent, so the test can open it as soon as it
        // reads that line; the registration serves no one until CoResumeClassObjects.
        UniqueHandle resume(CreateEventW(nullptr, FALSE, FALSE, kHalResumeEvent));
        tellParent(awaitPendingConnection() ? "pending" : "no connection");
        WaitWithMessagePump(resume.get(), INFINITE);
        log("resumed");
        CoResumeClassObjects();
    }
    MSG message;
    // Runs until GetMessageW returns 0 on a quit message or fails, and the process then returns 0.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    }
    return 0;
}

// Registering during static initialization makes the role ready before a child started with it
// looks it up.
const bool kRegistered = registerChild(kHalServerRole, &halServerMain);

// The test class served by a service the service manager started: the service thread is the class's
// apartment until the stop control quits its loop.
SERVICE_STATUS_HANDLE g_serviceStatus = nullptr;
DWORD g_serviceThread = 0;

void reportService(DWORD state, DWORD accepted) {
    const SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, state, accepted, 0, 0, 0, 0};
    SetServiceStatus(g_serviceStatus, &status);
}

// Only the stop control is acted on: it reports stop-pending and posts WM_QUIT to the service
// thread, which ends the loop in halServiceMain.
DWORD serviceHandler(DWORD control, DWORD, void*, void*) {
    if (control == SERVICE_CONTROL_STOP) {
        reportService(SERVICE_STOP_PENDING, 0);
        PostThreadMessageW(g_serviceThread, WM_QUIT, 0, 0);
    }
    return 0;
}

// The handler is registered before any status is reported and the class before RUNNING; after the
// loop the class is revoked and COM uninitialized before STOPPED, and a failed registration goes
// straight to STOPPED.
void halServiceMain(DWORD, LPWSTR* argv) {
    g_serviceStatus = RegisterServiceCtrlHandlerExW(argv[0], &serviceHandler, nullptr);
    if (!g_serviceStatus) return;
    g_serviceThread = GetCurrentThreadId();
    reportService(SERVICE_START_PENDING, 0);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ComPtr<IClassFactory> factory;
    getClassFactory(&createInstance<TestHal>, IID_IClassFactory, factory.outVoid());
    DWORD cookie = 0;
    if (SUCCEEDED(CoRegisterClassObject(CLSID_TestHal, factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                        &cookie))) {
        reportService(SERVICE_RUNNING, SERVICE_ACCEPT_STOP);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        }
        CoRevokeClassObject(cookie);
    }
    factory.reset();
    CoUninitialize();
    reportService(SERVICE_STOPPED, 0);
}

int halServiceProcess(const std::vector<std::string>&) {
    // A writable array, because the table's name field takes a non-const pointer.
    char16_t name[] = u"KdxTestHalService";
    const SERVICE_TABLE_ENTRYW table[] = {{name, &halServiceMain}, {nullptr, nullptr}};
    // Blocks while the service runs; the process returns 1 when the dispatcher fails.
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}

const bool kServiceRegistered = registerChild(kHalServiceRole, &halServiceProcess);

}  // namespace

// The whole call log, as written by every server process that used this prefix.
std::string halCallLog() {
    return readFile(logPath());
}

std::string halServerStarts() {
    return readFile(startsPath());
}

}  // namespace kdx::testing
