// The HAL service end to end: installed by kdx-install into a fresh prefix, started by kdx-scmd's boot, with
// the real driver against kdx-simd, and clients in processes of their own reaching it by activation.
#include "tests/testing/installed_service.h"
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>
#include "hal/contract/hal_definitions.h"
#include "lld/contract/command_words.h"
#include "lld/contract/driver_library.h"
#include "platform/base/utf.h"
#include "platform/com/bstr.h"
#include "platform/com/class_publication.h"
#include "platform/com/console_session.h"
#include "platform/com/guid.h"
#include "platform/ipc/unix_connection.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/process.h"
#include "platform/kernel/wait.h"
#include "platform/registry/registry.h"
#include "platform/registry/unique_key.h"
#include "platform/service/service_control.h"
#include "support/device_path_names.h"
#include "tests/testing/child_process.h"
#include "tests/testing/hal_read_client.h"
#include "tests/testing/installed_service_clients.h"
#include "tests/testing/prefix_processes.h"
#include "tests/testing/read_file.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-sc/sc_command.h"
#include "tools/kdx-scan/scan_settings.h"

namespace {

using kdx::testing::awaitCondition;
using kdx::testing::ChildProcess;

// The scan-and-send application's wait for one button event: it makes the event, says "ready", and says
// "signalled" once the service sets it ("timeout" when it never does).
int ButtonAppMain(const std::vector<std::string>& args) {
    const plat::UniqueHandle event(
        plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, plat::toUtf16(args.at(0)).c_str()));
    if (!event) return 1;
    kdx::testing::tellParent("ready");
    const plat::DWORD woke = plat::WaitForSingleObject(event.get(), 60000);
    kdx::testing::tellParent(woke == plat::WAIT_OBJECT_0 ? "signalled" : "timeout");
    return 0;
}

const bool kRegistered =
    kdx::testing::registerChild(kdx::testing::kHalReadClientRole, &kdx::testing::halReadClientMain) &&
    kdx::testing::registerChild("button-app", &ButtonAppMain);

constexpr char16_t kDeviceKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0000";

std::u16string DeviceKeyString(const char16_t* name) {
    plat::UniqueKey key;
    if (plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, kDeviceKey, 0, plat::KEY_READ, key.out()) != 0)
        return u"<no key>";
    char16_t text[300] = {};
    plat::DWORD type = 0;
    plat::DWORD size = sizeof text - sizeof(char16_t);
    if (plat::RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<plat::BYTE*>(text), &size) !=
        0)
        return u"<missing>";
    return text;
}

std::optional<plat::DWORD> DeviceKeyDword(const char16_t* name) {
    plat::UniqueKey key;
    if (plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, kDeviceKey, 0, plat::KEY_READ, key.out()) != 0)
        return std::nullopt;
    plat::DWORD value = 0;
    plat::DWORD type = 0;
    plat::DWORD size = sizeof value;
    if (plat::RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<plat::BYTE*>(&value),
                               &size) != 0 ||
        type != plat::REG_DWORD)
        return std::nullopt;
    return value;
}

void DeleteDeviceKeyValue(const char16_t* name) {
    plat::UniqueKey key;
    if (plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, kDeviceKey, 0, plat::KEY_SET_VALUE, key.out()) == 0)
        plat::RegDeleteValueW(key.get(), name);
}

// The device-present event of the installed device, opened for waiting; null while nobody holds it.
plat::UniqueHandle OpenPresentEvent() {
    const auto name = devicePresentEventName(DeviceKeyString(u"SymbolicName"));
    if (!name) return {};
    return plat::UniqueHandle(plat::OpenEventW(plat::SYNCHRONIZE, plat::FALSE, name->c_str()));
}

bool PresentEventSignalled() {
    const plat::UniqueHandle event = OpenPresentEvent();
    return event && plat::WaitForSingleObject(event.get(), 0) == plat::WAIT_OBJECT_0;
}

// Whether the installed driver, loaded into this process, opens the device: the driver's own refusal
// while the service has not announced it.
bool DriverOpensTheDevice() {
    const DriverLibrary driver(u"C:\\Program Files\\Brantomel\\KDX\\KDXJ.dll");
    if (!driver.Loaded()) return false;
    const std::u16string path = DeviceKeyString(u"SymbolicName");
    void* handle = nullptr;
    std::size_t handleSize = sizeof handle;
    plat::Bstr result;
    if (!driver.Control()(nullptr, ZRNLLD_CMD_OPEN_SCANNER, path.c_str(), nullptr, nullptr, 0, &handle,
                          &handleSize, result.out()))
        return false;
    plat::Bstr closed;
    driver.Control()(handle, ZRNLLD_CMD_CLOSE_SCANNER, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                     closed.out());
    return true;
}

// The lines of the prefix's event log with this text.
int EventLogEntries(const kdx::testing::TempPrefix& prefix, const std::string& text) {
    std::ifstream log(prefix.driveC() / "Windows" / "Logs" / "Application.log");
    int count = 0;
    for (std::string line; std::getline(log, line);)
        if (line.ends_with(" KDXHJ_0000_0 Information " + text)) ++count;
    return count;
}

// A client that holds the lock and one that waits for it. The waiter opens the scanner before the holder
// locks: an open while another client holds the lock first waits the driver's command time-out for it.
struct HolderAndWaiter {
    ChildProcess* holder = nullptr;
    ChildProcess* waiter = nullptr;
};

class InstalledService : public kdx::testing::InstalledServiceClientsFixture {
  protected:
    using InstalledServiceClientsFixture::client;
    ChildProcess& client(const std::string& name, std::vector<std::string> steps) {
        return client(name, ScanChoice{.mode = "gray", .resolution = 200, .duplex = false}, std::move(steps));
    }

    // The waiter opens, the holder opens and locks, then the waiter goes on with `waiterSteps`, the first
    // of them a lock.
    HolderAndWaiter holderAndWaiter(std::vector<std::string> waiterSteps) {
        waiterSteps.insert(waiterSteps.begin(), {"35", "14", "wait"});
        HolderAndWaiter out;
        out.waiter = &client("waiter", waiterSteps);
        EXPECT_EQ(out.waiter->readLine(), "connected 0x00000000");
        EXPECT_EQ(out.waiter->readLine(), "35 0x00000000");
        EXPECT_EQ(out.waiter->readLine(), "14 0x00000000");
        out.holder = &client("holder", {"open", "wait"});
        EXPECT_EQ(out.holder->readLine(), "connected 0x00000000");
        EXPECT_EQ(out.holder->readLine(), "open 0x00000000");
        kdx::testing::stepHalReadClient("waiter");
        EXPECT_EQ(out.waiter->readLine(), "locking");
        return out;
    }
};

// Until the service runs the driver refuses the device; once it runs, the event says the device is there
// and a client locks and scans through the service.
TEST_F(InstalledService, TheServiceAnnouncesTheDeviceAndAClientScansThroughIt) {
    EXPECT_FALSE(OpenPresentEvent());
    EXPECT_FALSE(DriverOpensTheDevice());

    ASSERT_NO_FATAL_FAILURE(startManager());
    EXPECT_TRUE(PresentEventSignalled());
    EXPECT_EQ(EventLogEntries(prefix_, "Service started/resumed"), 1);

    loadPaper(false, 1);
    ChildProcess& reader = client("reader", {"open", "read", "unlock"});
    ASSERT_EQ(reader.readLine(), "connected 0x00000000");
    EXPECT_EQ(reader.readLine(), "open 0x00000000");
    EXPECT_TRUE(reader.readLine().starts_with("read 0x00000000 6 0 0")) << manager_->errors();
    EXPECT_EQ(reader.readLine(), "unlock 0x00000000");
    EXPECT_EQ(reader.wait(), 0);
    EXPECT_FALSE(kdx::testing::readFile(folder_ / "call-1.bin").empty());
}

// A status query into a byte array, before any open, is refused as a wrong output type with the array as it
// was sent; the service lives on and the same client connects to the scanner.
TEST_F(InstalledService, AStatusQueryIntoAByteArrayIsRefusedAndTheServiceServesOn) {
    ASSERT_NO_FATAL_FAILURE(startManager());
    ChildProcess& prober = client("prober", {"status-array", "35", "14"});
    ASSERT_EQ(prober.readLine(), "connected 0x00000000");
    EXPECT_EQ(prober.readLine(), "status-array 0x80070057 0x2011 01020304");
    EXPECT_EQ(prober.readLine(), "35 0x00000000");
    EXPECT_EQ(prober.readLine(), "14 0x00000000");
    EXPECT_EQ(prober.wait(), 0);
    EXPECT_EQ(status().state, plat::SERVICE_RUNNING);
}

// A connection to the service's class that sends part of a request and waits holds up no client: a scan
// of three sheets beside it runs through. Were the listener to wait for that connection, only its end would
// let the scan on, so a watchdog ends it after a bound far beyond the scan's time and the test fails.
TEST_F(InstalledService, APartialRequestOnTheClassSocketHoldsUpNoScan) {
    ASSERT_NO_FATAL_FAILURE(startManager());
    plat::UnixConnection slow;
    const plat::CLSID clsid = *plat::parseGuid(ZRNHALInstanceTable[0].HAL_CLSID);
    ASSERT_EQ(plat::UnixConnection::connect(plat::detail::classSocketPath(clsid), slow), 0);
    ASSERT_EQ(slow.send(std::vector<std::uint8_t>{100, 0, 0, 0, 0x4B, 0x44, 0x58, 0x52, 1, 0, 1, 0, 0, 0}),
              0);
    std::promise<void> scanned;
    std::atomic<bool> released{false};
    std::thread watchdog([&, done = scanned.get_future()] {
        if (done.wait_for(std::chrono::seconds(120)) == std::future_status::timeout) {
            released = true;
            slow.shutdown();
        }
    });

    loadPaper(false, 3);
    ChildProcess& reader = client("reader", {"open", "read", "read", "read", "unlock"});
    EXPECT_EQ(reader.readLine(), "connected 0x00000000");
    EXPECT_EQ(reader.readLine(), "open 0x00000000");
    for (const char* level : {"3", "3", "6"})
        EXPECT_TRUE(reader.readLine().starts_with(std::string("read 0x00000000 ") + level));
    EXPECT_EQ(reader.readLine(), "unlock 0x00000000");
    EXPECT_EQ(reader.wait(), 0);
    scanned.set_value();
    watchdog.join();
    EXPECT_FALSE(released);
}

// The stop control ends the loop within one of its turns: STOPPED with exit code 0, and the event the
// driver needs is gone with the service.
TEST_F(InstalledService, StopEndsTheServiceAndTakesTheDevicePresentEventAway) {
    ASSERT_NO_FATAL_FAILURE(startManager());
    const auto stop = kdx::testing::runTool(runKdxSc, {"stop", kServiceName});
    EXPECT_EQ(stop.code, 0) << stop.err;
    ASSERT_TRUE(awaitState(plat::SERVICE_STOPPED, std::chrono::seconds(10)));
    EXPECT_EQ(status().exitCode, 0u);
    EXPECT_FALSE(OpenPresentEvent());
}

// Unplugging resets the event and plugging it again sets it, having written the scanner's serial number
// (lower case) and Remote 0 into its device key.
TEST_F(InstalledService, UnplugResetsTheEventAndPlugWritesTheSerialNumber) {
    ASSERT_NO_FATAL_FAILURE(startManager());
    DeleteDeviceKeyValue(u"SerialNumber");
    DeleteDeviceKeyValue(u"Remote");
    const plat::UniqueHandle event = OpenPresentEvent();
    ASSERT_TRUE(event);

    ASSERT_EQ(daemon_.command("unplug"), "ok");
    EXPECT_TRUE(
        awaitCondition([&] { return plat::WaitForSingleObject(event.get(), 0) == plat::WAIT_TIMEOUT; }));

    ASSERT_EQ(daemon_.command("plug"), "ok");
    EXPECT_TRUE(
        awaitCondition([&] { return plat::WaitForSingleObject(event.get(), 0) == plat::WAIT_OBJECT_0; }));
    EXPECT_EQ(plat::toUtf8(DeviceKeyString(u"SerialNumber")), "kdx0000001");
    EXPECT_EQ(DeviceKeyDword(u"Remote"), std::optional<plat::DWORD>(0));
}

// Controls as the platform's sources and kdx-sc send them reach the service's handler: its result comes
// back, and what it logs is in the prefix's event log under the service's name.
TEST_F(InstalledService, InjectedControlsReachTheHandler) {
    ASSERT_NO_FATAL_FAILURE(startManager());
    struct Case {
        std::vector<std::string> args;
        std::string result;
        std::string entry;  // empty: none
    };
    const Case cases[] = {
        {{"session", kServiceName, "connect", "1"}, "RESULT: 0", "WTS_CONSOLE_CONNECT"},
        {{"session", kServiceName, "remote-connect", "2"}, "RESULT: 0", "WTS_REMOTE_CONNECT"},
        {{"session", kServiceName, "lock", "1"}, "RESULT: 0", "WTS_SESSION_LOCK"},
        {{"power", kServiceName, "suspend"}, "RESULT: 0", ""},
        {{"power", kServiceName, "resume-auto"}, "RESULT: 0", ""},
        {{"control", kServiceName, "12"}, "RESULT: 120", "Bad service request"},
        {{"control", kServiceName, "200"}, "RESULT: 120", "Bad service request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        const int before = c.entry.empty() ? 0 : EventLogEntries(prefix_, c.entry);
        const auto run = kdx::testing::runTool(runKdxSc, c.args);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(run.out.starts_with(c.result + "\n")) << run.out;
        if (!c.entry.empty()) {
            EXPECT_EQ(EventLogEntries(prefix_, c.entry), before + 1);
        }
        EXPECT_EQ(status().state, plat::SERVICE_RUNNING);
    }
}

// With this account's user at the console, a press of the scanner's button reaches the event of the
// scan-and-send application that waits for it, through the service scanner's button thread.
TEST_F(InstalledService, AButtonPressReachesTheScanAndSendEventAChildWaitsOn) {
    ASSERT_EQ(plat::setConsoleSession(1, static_cast<plat::DWORD>(::getuid())), 0);
    ASSERT_NO_FATAL_FAILURE(startManager());
    ChildProcess app("button-app",
                     {"Global\\{55C04371-8CF1-4E73-84B0-6F597A60D323}!Telqa Orvandel!SIMPLEX:F3!2"});
    ASSERT_EQ(app.readLine(), "ready");

    ASSERT_EQ(daemon_.command("button short 2 3"), "ok");
    EXPECT_EQ(app.readLine(), "signalled") << manager_->errors();
    EXPECT_EQ(app.wait(), 0);
}

// One turn of the service's loop, which sweeps for dead clients when it ends idle, with room for a loaded
// machine.
constexpr std::chrono::milliseconds kOneSweep{2000 + 3000};

// A second client's lock waits while the first holds the scanner; the first killed, its scanner is released
// within one sweep and the second gets the lock.
TEST_F(InstalledService, AKilledClientsLockPassesToTheClientThatWaits) {
    ASSERT_NO_FATAL_FAILURE(startManager());
    const HolderAndWaiter clients = holderAndWaiter({"lock:60000", "unlock"});
    ASSERT_FALSE(HasFailure());

    const auto killed = std::chrono::steady_clock::now();
    clients.holder->kill();
    EXPECT_EQ(clients.holder->wait(), 128 + SIGKILL);
    EXPECT_EQ(clients.waiter->readLine(), "lock:60000 0x00000000");
    EXPECT_LT(std::chrono::steady_clock::now() - killed, kOneSweep);
    EXPECT_EQ(clients.waiter->readLine(), "unlock 0x00000000");
    EXPECT_EQ(clients.waiter->wait(), 0);
}

// A client waiting for the lock, with a time-out far longer than a stop may take, holds up neither the stop
// control nor the stop: the control is answered at once (STOP_PENDING, or STOPPED when the end steps were
// done before the manager answered), the waiting lock is answered busy, and the service stops long before
// that time-out, with the event gone.
TEST_F(InstalledService, AWaitingLockHoldsUpNeitherTheStopControlNorTheStop) {
    ASSERT_NO_FATAL_FAILURE(startManager());
    const HolderAndWaiter clients = holderAndWaiter({"lock:60000"});
    ASSERT_FALSE(HasFailure());

    const auto stop = kdx::testing::runTool(runKdxSc, {"stop", kServiceName});
    EXPECT_EQ(stop.code, 0) << stop.err;
    EXPECT_TRUE(stop.out.find("STATE: 3 STOP_PENDING\n") != std::string::npos ||
                stop.out.find("STATE: 1 STOPPED\n") != std::string::npos)
        << stop.out;
    ASSERT_TRUE(awaitState(plat::SERVICE_STOPPED, std::chrono::seconds(30)));
    EXPECT_EQ(status().exitCode, 0u);
    EXPECT_FALSE(OpenPresentEvent());
    EXPECT_EQ(clients.waiter->readLine(), "lock:60000 0x000000AA");
    EXPECT_EQ(clients.waiter->wait(), 0);
}

// A copy registered with -RegServer is a local server: activation starts it, and it ends on its own once
// its last object has gone.
TEST_F(InstalledService, ALocalServerCopyStartsOnActivationAndEndsAfterItsLastObject) {
    plat::Process copy;
    const std::vector<std::string> regServer{"-RegServer"};
    ASSERT_EQ(plat::Process::start(serviceProgram(), regServer, copy), 0);
    ASSERT_TRUE(copy.wait(30000));
    ASSERT_EQ(copy.exitCode(), 0);

    ChildProcess& caller = client("caller", {"35", "wait"});
    ASSERT_EQ(caller.readLine(), "connected 0x00000000");
    EXPECT_EQ(caller.readLine(), "35 0x00000000");
    EXPECT_EQ(kdx::testing::processesOfPrefix(serviceProgram(), prefix_.root()).size(), 1u);
    kdx::testing::stepHalReadClient("caller");
    EXPECT_EQ(caller.wait(), 0);
    EXPECT_TRUE(kdx::testing::awaitProcessesOfPrefixEnded(serviceProgram(), prefix_.root(),
                                                          std::chrono::seconds(20)));
}

}  // namespace
