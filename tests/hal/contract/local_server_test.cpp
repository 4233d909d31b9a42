#include <gtest/gtest.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include "hal/contract/izrnhal.h"
#include "platform/base/utf.h"
#include "platform/com/apartment.h"
#include "platform/com/class_objects.h"
#include "platform/com/class_publication.h"
#include "platform/com/com_ptr.h"
#include "platform/com/local_activation.h"
#include "platform/files/prefix.h"
#include "platform/ipc/unix_connection.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/process_info.h"
#include "platform/kernel/wait.h"
#include "platform/registry/registry.h"
#include "platform/service/service_control.h"
#include "platform/service/unique_service_handle.h"
#include "tests/hal/contract/hal_test_server.h"
#include "tests/testing/child_process.h"
#include "tests/testing/scm_daemon.h"
#include "tests/testing/temp_prefix.h"

namespace {

using namespace plat;
using kdx::testing::ChildProcess;
using kdx::testing::CLSID_TestHal;

struct Apartment {
    Apartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Apartment() { CoUninitialize(); }
};

HRESULT connectHal(ComPtr<IZRNHAL>& hal) {
    return CoCreateInstance(CLSID_TestHal, nullptr, CLSCTX_LOCAL_SERVER, IID_IZRNHAL, hal.outVoid());
}

// How long a step of the server's calls may take before the test fails rather than hangs: a client
// process started under ThreadSanitizer beside the rest of the suite has taken over ten seconds to call.
constexpr DWORD kCallStepMs = 60000;

// Waits until the server's next call begins to wait.
void awaitWaitingCall() {
    UniqueHandle waiting(CreateEventW(nullptr, FALSE, FALSE, kdx::testing::kHalWaitingEvent));
    ASSERT_EQ(WaitForSingleObject(waiting.get(), kCallStepMs), WAIT_OBJECT_0);
}

std::string control(IZRNHAL* hal, long code, const char16_t* in = u"", HRESULT* result = nullptr) {
    Bstr text(in), out;
    const HRESULT hr = hal->Control(code, text.get(), out.out(), nullptr, nullptr);
    if (result) *result = hr;
    return toUtf8(out.view());
}

// Ends the call that waits in the server (kWaitNested, kWaitThenEcho) with a kSetNested that runs inside
// it, and waits until that call has left its wait: a next call would otherwise run inside the wait as
// well, and keep it from ending.
void endWaitingCall(IZRNHAL* hal) {
    UniqueHandle ended(CreateEventW(nullptr, FALSE, FALSE, kdx::testing::kHalWaitEndedEvent));
    control(hal, kdx::testing::kSetNested);
    ASSERT_EQ(WaitForSingleObject(ended.get(), kCallStepMs), WAIT_OBJECT_0);
}

void setClassesString(std::u16string_view path, const char16_t* name, std::u16string_view value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, std::u16string(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              0);
    const std::u16string text(value);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

std::u16string classKey() {
    return u"CLSID\\" + guidToString(CLSID_TestHal);
}

// The command line that starts this binary as the test server.
std::u16string serverCommand(const std::string& args = "") {
    return toUtf16("/usr/bin/env KDX_TEST_CHILD=" + std::string(kdx::testing::kHalServerRole) +
                   " KDX_TEST_CHILD_ARGS=" + args + " " + executablePath().string());
}

// Ends a server started by activation, which no ChildProcess owns.
void endServer(IZRNHAL* hal) {
    const std::string pid = control(hal, kdx::testing::kServerPid);
    ASSERT_FALSE(pid.empty());
    UniquePidfd server = openProcessDescriptor(static_cast<DWORD>(std::stoul(pid)));
    ::kill(static_cast<pid_t>(std::stoul(pid)), SIGKILL);
}

class LocalServerTest : public ::testing::Test {
  protected:
    void startServer(const std::vector<std::string>& args = {}) {
        server_ = std::make_unique<ChildProcess>(kdx::testing::kHalServerRole, args);
        ASSERT_EQ(server_->readLine(), "ready");
    }
    kdx::testing::TempPrefix prefix_;
    Apartment apartment_;
    std::unique_ptr<ChildProcess> server_;
};

TEST_F(LocalServerTest, ArgumentsTravelAsTheirRulesSay) {
    startServer();
    ComPtr<IZRNHAL> hal;
    ASSERT_EQ(connectHal(hal), S_OK);
    struct Case {
        const char* name;
        const char16_t* in;       // null: a null BSTR
        const char16_t* outSlot;  // what *pstrXMLOut holds going in; kNoSlot: a null pstrXMLOut
        VARIANT bufIn;
        bool bufInGiven;
        VARIANT bufOut;
        bool bufOutGiven;
        std::string described;
        std::string bufOutAfter;
    };
    static const char16_t kNoSlot[] = u"<none>";
    auto scalar = [](VARTYPE vt, LONGLONG value) {
        VARIANT v{};
        v.vt = vt;
        v.llVal = value;
        return v;
    };
    auto bytes = [](LONG lowerBound, std::initializer_list<BYTE> values) {
        VARIANT v{};
        v.vt = VT_ARRAY | VT_UI1;
        v.parray = SafeArrayCreateVector(VT_UI1, lowerBound, static_cast<ULONG>(values.size()));
        std::copy(values.begin(), values.end(), static_cast<BYTE*>(v.parray->pvData));
        return v;
    };
    std::vector<Case> cases = {
        {"null strings", nullptr, nullptr, {}, false, {}, false, "in=null out=null bin=none bout=none", ""},
        {"empty strings", u"", u"", {}, false, {}, false, "in='' out='' bin=none bout=none", ""},
        {"text and no out slot", u"<a/>", kNoSlot, {}, false, {}, false, "", ""},
        {"empty with a data part", u"x", u"old", scalar(VT_EMPTY, 0x11223344), true, scalar(VT_EMPTY, 0),
         true, "in='x' out='old' bin=vt=0 data=4433221100000000 bout=vt=0 data=0000000000000000",
         "vt=0 data=0df0edfe00000000"},
        {"unsigned", u"x", nullptr, scalar(VT_UI4, 5), true, scalar(VT_I8, -2), true,
         "in='x' out=null bin=vt=19 data=0500000000000000 bout=vt=20 data=feffffffffffffff",
         "vt=20 data=feffffffffffffff"},
        {"arrays from 0 and 1, replaced", u"x", nullptr, bytes(0, {1, 2}), true, bytes(1, {3}), true,
         "in='x' out=null bin=array lb=0 features=0 bytes=0102 bout=array lb=1 features=0 bytes=03",
         "array lb=2 features=0 bytes=070009"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bstr in(c.in ? std::u16string_view(c.in) : std::u16string_view());
        BSTR slot = c.outSlot && c.outSlot != kNoSlot ? SysAllocString(c.outSlot) : nullptr;
        const HRESULT hr = hal->Control(
            kdx::testing::kDescribe, c.in ? in.get() : nullptr, c.outSlot == kNoSlot ? nullptr : &slot,
            c.bufInGiven ? &c.bufIn : nullptr, c.bufOutGiven ? &c.bufOut : nullptr);
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(toUtf8(bstrView(slot)), c.outSlot == kNoSlot ? "" : c.described);
        SysFreeString(slot);
        if (c.bufOutGiven) {
            // The describing helper of the server, applied here to what came back.
            VARIANT& v = c.bufOut;
            std::string after;
            if (v.vt & VT_ARRAY) {
                after = "array lb=" + std::to_string(v.parray->rgsabound[0].lLbound) +
                        " features=" + std::to_string(v.parray->fFeatures) + " bytes=";
                for (ULONG i = 0; i < v.parray->rgsabound[0].cElements; ++i) {
                    char pair[3];
                    std::snprintf(pair, sizeof pair, "%02x", static_cast<BYTE*>(v.parray->pvData)[i]);
                    after += pair;
                }
            } else {
                after = "vt=" + std::to_string(v.vt) + " data=";
                for (int i = 0; i < 8; ++i) {
                    char pair[3];
                    std::snprintf(pair, sizeof pair, "%02x", v.dataPart[i]);
                    after += pair;
                }
            }
            EXPECT_EQ(after, c.bufOutAfter);
        }
        VariantClear(&c.bufIn);
        VariantClear(&c.bufOut);
    }
}

TEST_F(LocalServerTest, ResultsAndStatusCrossUnchangedAndForeignTypesAreRefused) {
    startServer();
    ComPtr<IZRNHAL> hal;
    ASSERT_EQ(connectHal(hal), S_OK);
    for (const char16_t* answer : {u"12", u"170", u"0", u"-2147024809"}) {
        HRESULT hr = S_FALSE;
        control(hal.get(), kdx::testing::kAnswer, answer, &hr);
        EXPECT_EQ(hr, static_cast<HRESULT>(std::stol(toUtf8(answer))));
    }
    LONG status = 0;
    EXPECT_EQ(hal->UnlockScanner(&status), S_OK);
    EXPECT_EQ(status, 0x55);
    EXPECT_EQ(hal->UnlockScanner(nullptr), S_OK);
    // The unlock above left the event set. No time-out but 0 reaches the server exactly: the time the
    // request spent between the listener and the apartment thread is taken off it.
    EXPECT_EQ(hal->LockScanner(7, nullptr, 0), S_OK);
    Bstr raster(u"raster"), empty(u"");
    EXPECT_EQ(hal->Read(raster.get(), nullptr, 3), S_OK);

    VARIANT text{};
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"no");
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    VARIANT square{};
    square.vt = VT_ARRAY | VT_UI1;
    square.parray = SafeArrayCreate(VT_UI1, 2, bounds);
    EXPECT_EQ(hal->Control(kdx::testing::kDescribe, nullptr, nullptr, &text, nullptr), DISP_E_BADVARTYPE);
    EXPECT_EQ(hal->Control(kdx::testing::kDescribe, nullptr, nullptr, nullptr, &square), DISP_E_BADVARTYPE);
    VariantClear(&text);
    VariantClear(&square);

    ComPtr<IUnknown> unknown;
    ComPtr<IDispatch> dispatch;
    EXPECT_EQ(hal.as(unknown), S_OK);
    EXPECT_EQ(hal.as(dispatch), S_OK);
    UINT count = 5;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(hal.as(factory), E_NOINTERFACE);
    EXPECT_EQ(
        kdx::testing::halCallLog(),
        "control begin 2\ncontrol end 2\ncontrol begin 2\ncontrol end 2\ncontrol begin 2\ncontrol end 2\n"
        "control begin 2\ncontrol end 2\nunlock\nunlock\nlock begin lpid=7 timeout=0\nlock end\n"
        "read 'raster' null 3\n");
}

// An object that overwrites the array it was given in pvBufOut leaves no pointer the stub could follow: the
// value comes back VT_EMPTY with nothing of the damaged pointer in it, and the server goes on serving.
TEST_F(LocalServerTest, AnOutArrayTheObjectDamagedComesBackEmptyAndTheServerServesOn) {
    startServer();
    ComPtr<IZRNHAL> hal;
    ASSERT_EQ(connectHal(hal), S_OK);
    VARIANT in{}, out{};
    out.vt = VT_ARRAY | VT_UI1;
    out.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
    Bstr text;
    EXPECT_EQ(hal->Control(kdx::testing::kDamageOut, nullptr, text.out(), &in, &out), S_OK);
    EXPECT_EQ(out.vt, VT_EMPTY);
    EXPECT_EQ(out.llVal, 0);
    EXPECT_EQ(control(hal.get(), kdx::testing::kServerPid), std::to_string(server_->pid()));
}

TEST_F(LocalServerTest, AnotherClientsCallRunsInsideAWaitingCall) {
    startServer();
    ComPtr<IZRNHAL> a, b;
    ASSERT_EQ(connectHal(a), S_OK);
    ASSERT_EQ(connectHal(b), S_OK);
    HRESULT locked = E_FAIL;
    LONG status = 0;
    std::thread clientB([&] {
        Apartment apartment;
        locked = b->LockScanner(2, &status, INFINITE);
    });
    awaitWaitingCall();
    EXPECT_EQ(a->UnlockScanner(nullptr), S_OK);
    clientB.join();
    EXPECT_EQ(locked, S_OK);
    EXPECT_EQ(status, -1);  // INFINITE stays INFINITE
    EXPECT_EQ(kdx::testing::halCallLog(), "lock begin lpid=2 timeout=4294967295\nunlock\nlock end\n");
}

TEST_F(LocalServerTest, ALockRequestWaitsForTheRunningCallAndCountsItsTimeOutFromArrival) {
    startServer();
    ComPtr<IZRNHAL> a, b, c;
    ASSERT_EQ(connectHal(a), S_OK);
    ASSERT_EQ(connectHal(b), S_OK);
    ASSERT_EQ(connectHal(c), S_OK);
    std::thread holder([&] {
        Apartment apartment;
        control(a.get(), kdx::testing::kHold);
    });
    awaitWaitingCall();
    LONG timeout = 0;
    HRESULT locked = E_FAIL;
    const auto sent = std::chrono::steady_clock::now();
    std::thread locker([&] {
        Apartment apartment;
        locked = b->LockScanner(3, &timeout, 60000);
    });
    awaitWaitingCall();  // the lock request began, after the hold
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(c->UnlockScanner(nullptr), S_OK);
    locker.join();
    holder.join();
    EXPECT_EQ(locked, S_OK);
    EXPECT_LT(timeout, 60000);
    EXPECT_GE(timeout,
              60000 - std::chrono::duration_cast<std::chrono::milliseconds>(began - sent).count() - 1);
    const std::string log = kdx::testing::halCallLog();
    EXPECT_EQ(log.substr(0, log.find("lock begin")), "control begin 8\ncontrol end 8\n");
    EXPECT_EQ(log.substr(log.find("\n", log.find("lock begin")) + 1), "unlock\nlock end\n");
}

TEST_F(LocalServerTest, HeldBackLockRequestsRunOneAtATimeWithoutWaitingForTheirTimeOuts) {
    startServer();
    constexpr int kLockers = 3;
    ComPtr<IZRNHAL> holder, unlocker, lockers[kLockers];
    ASSERT_EQ(connectHal(holder), S_OK);
    ASSERT_EQ(connectHal(unlocker), S_OK);
    for (auto& l : lockers)
        ASSERT_EQ(connectHal(l), S_OK);
    std::thread hold([&] {
        Apartment apartment;
        control(holder.get(), kdx::testing::kHold);
    });
    awaitWaitingCall();
    HRESULT results[kLockers] = {E_FAIL, E_FAIL, E_FAIL};
    std::vector<std::thread> threads;
    for (int i = 0; i < kLockers; ++i)
        threads.emplace_back([&, i] {
            Apartment apartment;
            results[i] = lockers[i]->LockScanner(i, nullptr, 5000);
        });
    for (int i = 0; i < kLockers; ++i) {
        awaitWaitingCall();  // one lock request runs, waiting for an unlock
        EXPECT_EQ(unlocker->UnlockScanner(nullptr), S_OK);
    }
    for (auto& t : threads)
        t.join();
    hold.join();
    // S_OK for each: every request was unlocked within its own time-out, none waited it out.
    for (const HRESULT hr : results)
        EXPECT_EQ(hr, S_OK);
    // Each lock request ran alone: its unlock came inside it, and the next began only after it ended.
    std::string log = kdx::testing::halCallLog();
    log.erase(0, log.find("control end 8\n") + 14);
    std::string shape;
    for (std::size_t at = 0; at < log.size(); at = log.find('\n', at) + 1)
        shape += log.compare(at, 10, "lock begin") == 0 ? 'B' : log.compare(at, 6, "unlock") == 0 ? 'U' : 'E';
    EXPECT_EQ(shape, "BUEBUEBUE");
}

TEST_F(LocalServerTest, TwoThreadsOfOneProxyAreServedOneAfterTheOther) {
    startServer();
    ComPtr<IZRNHAL> hal;
    ASSERT_EQ(connectHal(hal), S_OK);
    std::thread first([&] {
        Apartment apartment;
        control(hal.get(), kdx::testing::kHold);
    });
    awaitWaitingCall();
    EXPECT_EQ(control(hal.get(), kdx::testing::kCaller).substr(0, 4), "pid=");
    first.join();
    EXPECT_EQ(kdx::testing::halCallLog(), "control begin 8\ncontrol end 8\ncontrol begin 5\ncontrol end 5\n");
}

// The text a kWaitThenEcho call of the "echo" client sends, and has sent back: far more than a socket holds.
constexpr std::size_t kEchoChars = 4u << 20;

// A client in its own process: reports its caller context as the server saw it, then waits to be killed;
// with "wait" it waits inside a call instead (kWaitNested); with "echo" it makes a kWaitThenEcho call of
// kEchoChars characters and tells "echo <hresult> <characters answered>".
int clientMain(const std::vector<std::string>& args) {
    Apartment apartment;
    ComPtr<IZRNHAL> hal;
    if (FAILED(connectHal(hal))) return 1;
    if (!args.empty() && args[0] == "wait") {
        control(hal.get(), kdx::testing::kWaitNested);
        return 0;
    }
    if (!args.empty() && args[0] == "echo") {
        HRESULT hr = S_OK;
        const std::string answer =
            control(hal.get(), kdx::testing::kWaitThenEcho, std::u16string(kEchoChars, u'e').c_str(), &hr);
        kdx::testing::tellParent("echo " + std::to_string(hr) + " " + std::to_string(answer.size()));
        return 0;
    }
    kdx::testing::tellParent(control(hal.get(), kdx::testing::kCaller));
    ::pause();
    return 0;
}
const bool kClient = kdx::testing::registerChild("hal-test-client", &clientMain);

TEST_F(LocalServerTest, CallerContextIsTheClientsOwnAndItsObjectGoesWhenItDies) {
    startServer();
    ComPtr<IZRNHAL> hal;
    ASSERT_EQ(connectHal(hal), S_OK);
    ChildProcess client("hal-test-client", {});
    EXPECT_EQ(client.readLine(),
              "pid=" + std::to_string(client.pid()) + " uid=" + std::to_string(::getuid()));
    client.kill();
    client.wait();
    EXPECT_EQ(control(hal.get(), kdx::testing::kCallerEnded), "signalled");
    EXPECT_EQ(control(hal.get(), kdx::testing::kObjectsLive, u"1"), "2 1 0");
    hal.reset();
}

TEST_F(LocalServerTest, AKilledClientsObjectInsideACallIsReleasedWhenTheCallReturns) {
    startServer();
    ComPtr<IZRNHAL> hal;
    ASSERT_EQ(connectHal(hal), S_OK);
    ChildProcess client("hal-test-client", {"wait"});
    awaitWaitingCall();
    client.kill();
    client.wait();
    ASSERT_NO_FATAL_FAILURE(endWaitingCall(hal.get()));  // the dead client's
    EXPECT_EQ(control(hal.get(), kdx::testing::kObjectsLive, u"1"), "2 1 0");
    const std::string log = kdx::testing::halCallLog();
    SCOPED_TRACE(log);
    EXPECT_EQ(log.substr(0, log.find("released") + 9),
              "control begin 3\ncontrol begin 4\ncontrol end 4\ncontrol end 3\nreleased\n");
}

// A client that stops reading its socket while the server sends it a reply larger than the socket holds
// (it is stopped here) holds up nobody: the reply's send gives up after its bound and drops that
// connection, and the next client's call is answered. Before, the apartment thread waited in that send
// until the client read again.
TEST_F(LocalServerTest, AClientThatStopsReadingLosesItsConnectionAndHoldsUpNoOtherClient) {
    startServer();
    ComPtr<IZRNHAL> hal;
    ASSERT_EQ(connectHal(hal), S_OK);
    ChildProcess client("hal-test-client", {"echo"});
    awaitWaitingCall();
    ASSERT_EQ(::kill(client.pid(), SIGSTOP), 0);
    ASSERT_NO_FATAL_FAILURE(endWaitingCall(hal.get()));  // the stopped client's, whose reply is sent then

    std::promise<std::string> answered;
    std::future<std::string> answer = answered.get_future();
    std::thread other([&] {
        Apartment apartment;
        answered.set_value(control(hal.get(), kdx::testing::kServerPid));
    });
    // Without an answer by then the server waits for the stopped client, which only its continuing ends.
    const bool inTime = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    ::kill(client.pid(), SIGCONT);
    other.join();
    EXPECT_TRUE(inTime);
    EXPECT_EQ(answer.get(), std::to_string(server_->pid()));
    EXPECT_EQ(client.readLine(), "echo " + std::to_string(RPC_E_DISCONNECTED) + " 0");
    EXPECT_EQ(client.wait(), 0);
}

TEST_F(LocalServerTest, AKilledServerDisconnectsTheCallAndEveryLaterOne) {
    startServer();
    ComPtr<IZRNHAL> hal;
    ASSERT_EQ(connectHal(hal), S_OK);
    HRESULT waited = S_OK;
    std::thread caller([&] {
        Apartment apartment;
        control(hal.get(), kdx::testing::kWaitNested, u"", &waited);
    });
    awaitWaitingCall();
    server_->kill();
    caller.join();
    EXPECT_EQ(waited, RPC_E_DISCONNECTED);
    EXPECT_EQ(hal->UnlockScanner(nullptr), RPC_E_DISCONNECTED);
}

// A connection that sends part of a request and waits holds up no other client: another one is activated
// and answered while it waits, and the part it sent is still taken once the rest comes.
TEST_F(LocalServerTest, APartialRequestHoldsUpNoOtherClient) {
    startServer();
    UnixConnection slow;
    ASSERT_EQ(UnixConnection::connect(detail::classSocketPath(CLSID_TestHal), slow), 0);
    // A frame of 100 bytes, of which 10 come now.
    const std::vector<std::uint8_t> part = {100, 0, 0, 0, 0x4B, 0x44, 0x58, 0x52, 1, 0, 1, 0, 0, 0};
    ASSERT_EQ(slow.send(part), 0);

    std::promise<std::string> answered;
    std::future<std::string> answer = answered.get_future();
    std::thread other([&] {
        Apartment apartment;
        ComPtr<IZRNHAL> hal;
        const HRESULT hr = connectHal(hal);
        answered.set_value(SUCCEEDED(hr) ? control(hal.get(), kdx::testing::kServerPid) : "failed");
    });
    // Without an answer by then the listener waits for the slow connection, which only its end releases.
    const bool inTime = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!inTime) slow.shutdown();
    other.join();
    ASSERT_TRUE(inTime);
    EXPECT_EQ(answer.get(), std::to_string(server_->pid()));

    // The rest of the frame: a malformed request, so the server ends this connection.
    ASSERT_EQ(slow.send(std::vector<std::uint8_t>(90, 0)), 0);
    std::uint8_t byte = 0;
    std::size_t got = 1;
    EXPECT_EQ(slow.receive({&byte, 1}, got), 0);
    EXPECT_EQ(got, 0u);
}

TEST_F(LocalServerTest, MalformedMessagesCloseOnlyTheirConnection) {
    startServer();
    const std::vector<std::vector<std::uint8_t>> kFrames = {
        {1, 2, 3},                             // shorter than a header
        {0x4B, 0x44, 0x58, 0x52, 9, 0, 1, 0},  // another version
        {0xFF, 0xFF, 0xFF, 0xFF},              // a length over the maximum
    };
    for (const auto& bytes : kFrames) {
        UnixConnection raw;
        ASSERT_EQ(UnixConnection::connect(detail::classSocketPath(CLSID_TestHal), raw), 0);
        if (bytes.size() == 4) {
            ASSERT_EQ(raw.send(bytes), 0);  // as a frame header
        } else {
            const std::span<const std::uint8_t> parts[] = {bytes};
            ASSERT_EQ(raw.sendFrame(parts), 0);
        }
        std::uint8_t got[16];
        std::size_t n = 99;
        EXPECT_EQ(raw.receive(got, n), 0);
        EXPECT_EQ(n, 0u);  // closed
    }
    ComPtr<IZRNHAL> hal;
    ASSERT_EQ(connectHal(hal), S_OK);
    EXPECT_EQ(hal->UnlockScanner(nullptr), S_OK);
}

TEST_F(LocalServerTest, CallersOfAnotherAccountAreRefused) {
    // Root calling a server of another account, and another account calling this one's.
    const std::vector<std::vector<std::string>> kCallers = {{"peer-uid=0", "own-uid=4242"},
                                                            {"peer-uid=4242"}};
    for (const auto& uids : kCallers) {
        SCOPED_TRACE(uids[0]);
        startServer(uids);
        ComPtr<IZRNHAL> hal;
        EXPECT_EQ(connectHal(hal), E_ACCESSDENIED);
        EXPECT_FALSE(hal);
        server_.reset();
    }
    EXPECT_THROW(kdx::testing::halCallLog().at(0), std::out_of_range);  // nothing ran
}

TEST_F(LocalServerTest, ASecondServerOfALiveClassIsRefused) {
    startServer();
    ChildProcess second(kdx::testing::kHalServerRole, {});
    EXPECT_EQ(second.readLine(), "failed " + std::to_string(CO_E_OBJISREG));
}

TEST_F(LocalServerTest, ASuspendedClassHoldsItsWaitingClientUntilResumed) {
    UniqueHandle resume(CreateEventW(nullptr, FALSE, FALSE, kdx::testing::kHalResumeEvent));
    startServer({"suspended"});
    ComPtr<IZRNHAL> hal;
    HRESULT connected = E_FAIL;
    UniqueHandle activated(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread client([&] {
        Apartment apartment;
        connected = connectHal(hal);
        SetEvent(activated.get());
    });
    EXPECT_EQ(server_->readLine(), "pending");  // the client's connection waits in the class's socket
    EXPECT_EQ(WaitForSingleObject(activated.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(resume.get());
    client.join();
    EXPECT_EQ(connected, S_OK);
    EXPECT_EQ(control(hal.get(), kdx::testing::kObjectsLive, u"0"), "1 0 0");
    EXPECT_EQ(kdx::testing::halCallLog(), "resumed\ncontrol begin 9\ncontrol end 9\n");
}

TEST_F(LocalServerTest, ObjectHooksCountTheServerProcessAsClientsComeAndGo) {
    startServer();
    ComPtr<IZRNHAL> probe;
    ASSERT_EQ(connectHal(probe), S_OK);
    {
        ComPtr<IZRNHAL> other;
        ASSERT_EQ(connectHal(other), S_OK);
        EXPECT_EQ(control(probe.get(), kdx::testing::kServerCounts, u"0"), "+1 +2");
    }  // its last proxy went: the connection closed
    EXPECT_EQ(control(probe.get(), kdx::testing::kServerCounts, u"1"), "+1 +2 -1");
    ChildProcess client("hal-test-client", {});
    EXPECT_EQ(client.readLine().substr(0, 4), "pid=");
    EXPECT_EQ(control(probe.get(), kdx::testing::kServerCounts, u"1"), "+1 +2 -1 +2");
    client.kill();
    client.wait();
    EXPECT_EQ(control(probe.get(), kdx::testing::kServerCounts, u"2"), "+1 +2 -1 +2 -1");
    EXPECT_EQ(control(probe.get(), kdx::testing::kObjectsLive, u"2"),
              "3 2 0");  // all on the apartment thread
}

TEST_F(LocalServerTest, SecurityIsSetOnceBeforeAnyClassAndLeavesWhoMayCallAsItIs) {
    struct Case {
        const char* steps;  // 'I' CoInitializeSecurity, 'R' the class's registration
        const char* answers;
    };
    const Case kCases[] = {
        {"IRI", "00000000 80010119"},
        {"IIR", "00000000 80010119"},
        {"RI", "80010119"},
    };
    for (const Case& c : kCases) {
        for (const bool foreign : {false, true}) {
            SCOPED_TRACE(std::string(c.steps) + (foreign ? " foreign" : " own"));
            std::vector<std::string> args{std::string("security=") + c.steps};
            if (foreign) args.push_back("peer-uid=4242");
            server_ = std::make_unique<ChildProcess>(kdx::testing::kHalServerRole, args);
            EXPECT_EQ(server_->readLine(), std::string("security ") + c.answers);
            ASSERT_EQ(server_->readLine(), "ready");
            ComPtr<IZRNHAL> hal;
            EXPECT_EQ(connectHal(hal), foreign ? E_ACCESSDENIED : S_OK);
            hal.reset();
            server_.reset();
        }
    }
}

class ActivationTest : public LocalServerTest {};

// A running server whose class socket went, or whose path something else took, publishes the class there
// again: a client's activation reaches that server at once, where it waited 30 s for a server that runs
// already (its service said so) to publish, and failed.
TEST_F(ActivationTest, ARunningServerPublishesItsClassAgainWhenItsSocketWent) {
    const std::u16string appId = u"{5E1B62F0-3A4C-4D7E-8F21-306A7B8C9D0F}";
    setClassesString(classKey(), u"AppID", appId);
    setClassesString(u"AppID\\" + appId, u"LocalService", u"KdxTestService");
    setServiceStarter([](std::u16string_view) -> BOOL { return TRUE; });  // it runs already
    struct Case {
        const char* what;
        void (*damage)(const std::filesystem::path& socket);
    };
    const Case cases[] = {
        {"replaced by a plain file",
         [](const auto& socket) {
             std::filesystem::remove(socket);
             std::ofstream(socket) << "not a socket";
         }},
        {"removed", [](const auto& socket) { std::filesystem::remove(socket); }},
        // Moved away whole, as the server may make the folder again while a removal still walks it.
        {"removed with its folder",
         [](const auto& socket) {
             const std::filesystem::path gone = socket.parent_path().string() + ".gone";
             std::filesystem::rename(socket.parent_path(), gone);
             std::filesystem::remove_all(gone);
         }},
    };
    startServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("the socket ") + c.what);
        c.damage(detail::classSocketPath(CLSID_TestHal));
        const auto start = std::chrono::steady_clock::now();
        ComPtr<IZRNHAL> hal;
        ASSERT_EQ(connectHal(hal), S_OK);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(control(hal.get(), kdx::testing::kServerPid), std::to_string(server_->pid()));
    }
    setServiceStarter(nullptr);
}

TEST_F(ActivationTest, StartsTheServerOfLocalServer32OnDemandAndConnectsToARunningOne) {
    setClassesString(classKey() + u"\\LocalServer32", u"", serverCommand());
    ComPtr<IZRNHAL> first, second;
    ASSERT_EQ(CoCreateInstance(CLSID_TestHal, nullptr, CLSCTX_ALL, IID_IZRNHAL, first.outVoid()), S_OK);
    ASSERT_EQ(connectHal(second), S_OK);
    EXPECT_EQ(control(first.get(), kdx::testing::kServerPid),
              control(second.get(), kdx::testing::kServerPid));
    endServer(first.get());
}

constexpr const char16_t* kActivateNow = u"KdxTestActivateNow";

// A client that activates the class once the test sets kActivateNow, tells the pid of the server it
// reached (or "failed <hr>") and keeps its object until it is killed.
int activatingClientMain(const std::vector<std::string>&) {
    Apartment apartment;
    UniqueHandle now(CreateEventW(nullptr, TRUE, FALSE, kActivateNow));
    kdx::testing::tellParent("waiting");
    WaitForSingleObject(now.get(), INFINITE);
    ComPtr<IZRNHAL> hal;
    if (const HRESULT hr = connectHal(hal); FAILED(hr)) {
        kdx::testing::tellParent("failed " + std::to_string(hr));
        return 1;
    }
    kdx::testing::tellParent(control(hal.get(), kdx::testing::kServerPid));
    ::pause();
    return 0;
}
const bool kActivatingClient =
    kdx::testing::registerChild("hal-test-activating-client", &activatingClientMain);

TEST_F(ActivationTest, ClientsActivatingAtOnceStartOneServerAndAllReachIt) {
    setClassesString(classKey() + u"\\LocalServer32", u"", serverCommand());
    UniqueHandle now(CreateEventW(nullptr, TRUE, FALSE, kActivateNow));
    std::vector<std::unique_ptr<ChildProcess>> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(
            std::make_unique<ChildProcess>("hal-test-activating-client", std::vector<std::string>{}));
        ASSERT_EQ(clients.back()->readLine(), "waiting");
    }
    SetEvent(now.get());
    std::vector<std::string> reached;
    for (const auto& client : clients)
        reached.push_back(client->readLine());
    const std::string starts = kdx::testing::halServerStarts();
    EXPECT_EQ(starts, reached[0] + "\n");
    for (const std::string& pid : reached)
        EXPECT_EQ(pid, reached[0]);
    clients.clear();
    if (!reached[0].empty() && reached[0].find("failed") == std::string::npos)
        ::kill(static_cast<pid_t>(std::stoul(reached[0])), SIGKILL);
}

TEST_F(ActivationTest, WorksUnderAPrefixLongerThanASocketAddress) {
    const std::filesystem::path deep = prefix_.root() / std::string(120, 'p') / std::string(60, 'q');
    std::filesystem::create_directories(deep.parent_path());
    ASSERT_EQ(createPrefix(deep), 0);
    const std::string previous = std::getenv("KDX_PREFIX");
    ::setenv("KDX_PREFIX", deep.c_str(), 1);
    setClassesString(classKey() + u"\\LocalServer32", u"", serverCommand());
    ComPtr<IZRNHAL> hal;
    EXPECT_EQ(connectHal(hal), S_OK);
    if (hal) {
        EXPECT_EQ(hal->UnlockScanner(nullptr), S_OK);
        endServer(hal.get());
    }
    ::setenv("KDX_PREFIX", previous.c_str(), 1);
}

TEST_F(ActivationTest, AServerThatEndsBeforePublishingFailsWellBeforeTheBound) {
    setClassesString(classKey() + u"\\LocalServer32", u"", u"/bin/false");
    const auto start = std::chrono::steady_clock::now();
    ComPtr<IZRNHAL> hal;
    EXPECT_EQ(connectHal(hal), CO_E_SERVER_EXEC_FAILURE);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(ActivationTest, AnUnregisteredClassIsNotRegistered) {
    ComPtr<IZRNHAL> hal;
    EXPECT_EQ(connectHal(hal), REGDB_E_CLASSNOTREG);
}

TEST_F(ActivationTest, LocalServiceWinsOverLocalServer32AndNeedsAStarter) {
    const std::u16string appId = u"{5E1B62F0-3A4C-4D7E-8F21-306A7B8C9D0F}";
    setClassesString(classKey(), u"AppID", appId);
    setClassesString(u"AppID\\" + appId, u"LocalService", u"KdxTestService");
    setClassesString(classKey() + u"\\LocalServer32", u"", u"/bin/false");
    ComPtr<IZRNHAL> hal;
    EXPECT_EQ(connectHal(hal), CO_E_SERVER_EXEC_FAILURE);  // no starter
    std::u16string asked;
    setServiceStarter([&](std::u16string_view name) -> BOOL {
        asked = name;
        server_ = std::make_unique<ChildProcess>(kdx::testing::kHalServerRole, std::vector<std::string>{});
        return TRUE;
    });
    EXPECT_EQ(connectHal(hal), S_OK);
    EXPECT_EQ(asked, u"KdxTestService");
    setServiceStarter(nullptr);
}

TEST_F(ActivationTest, ALocalServiceClassIsStartedByTheServiceManager) {
    const std::filesystem::path program = prefix_.driveC() / "svc" / "com-test";
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::create_symlink(executablePath(), program);
    UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    UniqueServiceHandle service(
        CreateServiceW(manager.get(), u"KdxTestHalService", nullptr, SERVICE_ALL_ACCESS,
                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                       u"\"C:\\svc\\com-test\"", nullptr, nullptr, u"RPCSS\0", nullptr, nullptr));
    ASSERT_TRUE(service);
    const std::u16string appId = u"{5E1B62F0-3A4C-4D7E-8F21-306A7B8C9D0F}";
    setClassesString(classKey(), u"AppID", appId);
    setClassesString(u"AppID\\" + appId, u"LocalService", u"KdxTestHalService");
    // The manager passes its environment on, so its service runs this binary as the service role.
    ::setenv("KDX_TEST_CHILD", kdx::testing::kHalServiceRole, 1);
    kdx::testing::ScmDaemon daemon;
    ::unsetenv("KDX_TEST_CHILD");
    ASSERT_TRUE(daemon.ready()) << daemon.errors();

    ComPtr<IZRNHAL> hal;
    ASSERT_EQ(connectHal(hal), S_OK) << daemon.errors();
    const std::string pid = control(hal.get(), kdx::testing::kServerPid);
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    ASSERT_TRUE(QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                     sizeof(status), &needed));
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    EXPECT_EQ(std::to_string(status.dwProcessId), pid);
    hal.reset();
    EXPECT_EQ(daemon.terminate(), 0);
}

}  // namespace
