// Device notifications reaching a service that kdx-scmd runs, from kdx-simd daemons of the prefix and from
// devices attached in the service's own process.

#include "platform/devices/device_notification.h"
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/com/console_session.h"
#include "platform/devices/device_interface_path.h"
#include "platform/service/service_control.h"
#include "platform/service/unique_service_handle.h"
#include "tests/testing/error_names.h"
#include "tests/testing/read_file.h"
#include "tests/testing/scm_daemon.h"
#include "tests/testing/sim_daemon.h"
#include "tests/testing/temp_prefix.h"

namespace {

using namespace plat;
using kdx::testing::IsError;
using Clock = std::chrono::steady_clock;

// The block as the platform lays it out, written here byte by byte: size, type 5, reserved, the class
// in its memory order, the UTF-16LE name and its NUL.
std::string expectedBlock(const std::string& classBytes, const std::u16string& name) {
    // Builds the expected block as lowercase hex, each 32-bit field little-endian. For a
    // 3-character name the size is 28 + 2 * (3 + 1) = 36, which word() writes as "24000000".
    std::string hex;
    // Holds four hex digits and the NUL that snprintf writes; word() fills only two digits per
    // call.
    char cell[5];
    auto word = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            std::snprintf(cell, sizeof cell, "%02x", (value >> (8 * i)) & 0xFF);
            hex += cell;
        }
    };
    // 28 is the three 4-byte words plus the 16 class bytes; each UTF-16 unit takes 2 bytes, and
    // the +1 counts the terminating NUL.
    word(static_cast<std::uint32_t>(28 + 2 * (name.size() + 1)));
    word(5);
    word(0);
    hex += classBytes;
    // Each UTF-16 unit is written low byte first, so u'A' becomes "4100" and the appended NUL
    // becomes "0000".
    for (char16_t c : name + u'\0') {
        std::snprintf(cell, sizeof cell, "%02x%02x", c & 0xFF, c >> 8);
        hex += cell;
    }
    return hex;
}

// Already in memory order as hex, so it is appended to the block unchanged rather than
// reformatted.
const std::string kImageClassBytes = "c61fdd6b0f81d011bec708002be2092f";
// Interface path of the simulator's default instance, which is the device the unplug and plug
// commands act on.
const std::u16string kSimPath = makeDeviceInterfacePath({0xE9D2, 0x04E1, u"sim&1"});

// One device-event line exactly as the test service logs it; the class defaults to the image class
// that the service registers for.
std::string deviceLine(DWORD type, const std::u16string& name,
                       const std::string& classBytes = kImageClassBytes) {
    return "control 11 type " + std::to_string(type) + " data " + expectedBlock(classBytes, name) +
           " on the main thread";
}

// Each test gets a fresh prefix holding the test service binary, a log path inside that prefix,
// and a handle to the service control manager.
class DeviceNotification : public ::testing::Test {
  protected:
    void SetUp() override {
        kdx::testing::placeTestService(prefix_.driveC(), KDX_TEST_SERVICE_PATH);
        log_ = prefix_.root() / "service.log";
        manager_.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    }

    // Starts the test service with these options; true once it runs.
    bool start(const std::string& options) {
        // The service's command line is its quoted virtual path, then the native log path, then
        // the options that choose what it registers for.
        const std::u16string line =
            u"\"C:\\svc\\kdx-test-service\" " + toUtf16(log_.native()) + u" " + toUtf16(options);
        service_.reset(CreateServiceW(manager_.get(), u"TestService", nullptr, SERVICE_ALL_ACCESS,
                                      SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                      line.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
        // False when either creation or start fails; callers print GetLastError to tell which.
        return service_ && StartServiceW(service_.get(), 0, nullptr);
    }
    // Returns the result value the service reported for the control; EXPECT rather than ASSERT
    // lets the test go on to check the log.
    DWORD control(DWORD code) {
        DWORD result = 0;
        EXPECT_TRUE(SendServiceControl(u"TestService", code, 0, {}, &result, nullptr)) << GetLastError();
        return result;
    }

    // The lines of the log that begin with `prefix` (by default, the device events).
    std::vector<std::string> events(const std::string& prefix = "control 11 ") const {
        std::vector<std::string> result;
        const std::string text = kdx::testing::readFile(log_);
        // Only lines ended by '\n' are examined, so a line the service is still writing is not
        // matched until it is complete.
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            if (text.compare(at, prefix.size(), prefix) == 0) result.push_back(text.substr(at, end - at));
        return result;
    }
    // Waits, at most 30 s, until the log holds `count` such lines; they are then returned.
    std::vector<std::string> awaitEvents(std::size_t count, const std::string& prefix = "control 11 ") const {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
        std::vector<std::string> seen;
        // Rereads the whole log on each pass; at the deadline it returns whatever it has, so the
        // caller's size check fails instead of hanging.
        while ((seen = events(prefix)).size() < count && Clock::now() < deadline)
            std::this_thread::yield();
        return seen;
    }

    // Declared before the handles, so it is destroyed after them: the service handles close before
    // the prefix is removed.
    kdx::testing::TempPrefix prefix_;
    std::filesystem::path log_;
    UniqueServiceHandle manager_;
    UniqueServiceHandle service_;
};

TEST_F(DeviceNotification, UnpluggingAndPluggingASimulatedDeviceDeliversRemovalThenArrival) {
    kdx::testing::ScmDaemon manager;
    kdx::testing::SimDaemon simd;
    ASSERT_TRUE(simd.ready()) << simd.errors();
    ASSERT_TRUE(start("devices")) << GetLastError();
    ASSERT_EQ(simd.command("unplug"), "ok");
    // Waiting for the removal before plugging fixes the order of the two lines in the log.
    ASSERT_EQ(awaitEvents(1).size(), 1u);
    ASSERT_EQ(simd.command("plug"), "ok");
    EXPECT_EQ(awaitEvents(2),
              (std::vector<std::string>{deviceLine(0x8004, kSimPath), deviceLine(0x8000, kSimPath)}));
}

TEST_F(DeviceNotification, ADaemonStartedLaterArrivesAndOneKilledIsRemoved) {
    kdx::testing::ScmDaemon manager;
    ASSERT_TRUE(start("devices")) << GetLastError();
    const std::u16string path = makeDeviceInterfacePath({0xE9D2, 0x04E1, u"late&2"});
    // Started only after the service is running, under its own instance name, so its arrival can
    // only come from a daemon that appears later.
    kdx::testing::SimDaemon simd({}, {"--instance", "late&2"});
    ASSERT_TRUE(simd.ready()) << simd.errors();
    ASSERT_EQ(awaitEvents(1).size(), 1u);
    // SIGKILL gives the daemon no chance to shut down; the removal line must still follow.
    ASSERT_EQ(::kill(simd.pid(), SIGKILL), 0);
    EXPECT_EQ(awaitEvents(2), (std::vector<std::string>{deviceLine(0x8000, path), deviceLine(0x8004, path)}));
}

TEST_F(DeviceNotification, NothingArrivesForARegistrationThatEnded) {
    kdx::testing::ScmDaemon manager;
    kdx::testing::SimDaemon simd;
    ASSERT_TRUE(simd.ready()) << simd.errors();
    // Two registrations in one service, so a single unplug yields two removal lines.
    ASSERT_TRUE(start("devices devices")) << GetLastError();
    ASSERT_EQ(simd.command("unplug"), "ok");
    ASSERT_EQ(awaitEvents(2).size(), 2u);  // one for each registration
    // After this control, the expected log shows only one arrival for the next plug, so only one
    // of the two registrations still receives events.
    EXPECT_EQ(control(202), 0u);
    ASSERT_EQ(simd.command("plug"), "ok");
    ASSERT_EQ(awaitEvents(3).size(), 3u);
    // A second arrival would have been queued right behind the first, before this removal.
    ASSERT_EQ(simd.command("unplug"), "ok");
    // Two removals from both registrations, then one arrival and one removal from the registration
    // that is left.
    EXPECT_EQ(awaitEvents(4),
              (std::vector<std::string>{deviceLine(0x8004, kSimPath), deviceLine(0x8004, kSimPath),
                                        deviceLine(0x8000, kSimPath), deviceLine(0x8004, kSimPath)}));
}

TEST_F(DeviceNotification, ARegistrationForAnotherClassReceivesNothing) {
    kdx::testing::ScmDaemon manager;
    kdx::testing::SimDaemon simd;
    ASSERT_TRUE(simd.ready()) << simd.errors();
    // The first registration filters on a class the simulator never reports, so each event appears
    // once, from the second registration only.
    ASSERT_TRUE(start("devices={11111111-2222-3333-4444-555555555555} devices")) << GetLastError();
    ASSERT_EQ(simd.command("unplug"), "ok");
    ASSERT_EQ(awaitEvents(1).size(), 1u);
    ASSERT_EQ(simd.command("plug"), "ok");
    EXPECT_EQ(awaitEvents(2),
              (std::vector<std::string>{deviceLine(0x8004, kSimPath), deviceLine(0x8000, kSimPath)}));
}

TEST_F(DeviceNotification, DevicesAttachedInTheServicesProcessArriveAndLeave) {
    kdx::testing::ScmDaemon manager;
    ASSERT_TRUE(start("devices")) << GetLastError();
    // No daemon runs here; both lines come from these two controls, and the expected log shows an
    // arrival followed by a removal for the in-process instance.
    EXPECT_EQ(control(203), 0u);
    EXPECT_EQ(control(204), 0u);
    const std::u16string path = makeDeviceInterfacePath({0xE9D2, 0x04E1, u"inproc&1"});
    EXPECT_EQ(awaitEvents(2), (std::vector<std::string>{deviceLine(0x8000, path), deviceLine(0x8004, path)}));
}

TEST_F(DeviceNotification, OtherRecipientsFlagsAndFiltersAreRefusedWithInvalidParameter) {
    kdx::testing::ScmDaemon manager;
    ASSERT_TRUE(start("")) << GetLastError();
    EXPECT_EQ(control(205), 0u);
    const std::string text = kdx::testing::readFile(log_);
    // Six refusals, each logged as 87, the invalid-parameter code the test name refers to.
    EXPECT_NE(text.find("\nrefusals 87 87 87 87 87 87\n"), std::string::npos) << text;
}

TEST_F(DeviceNotification, AConsoleChangeOfTheServicesSourcesSetsTheConsoleBeforeItIsDelivered) {
    kdx::testing::ScmDaemon manager;
    ASSERT_TRUE(start("accept=E7")) << GetLastError();
    EXPECT_EQ(control(206), 0u);
    EXPECT_EQ(WTSGetActiveConsoleSessionId(), 9u);  // set before the control was queued
    EXPECT_EQ(consoleUserId(), std::optional<DWORD>(4242));
    EXPECT_EQ(control(207), 0u);
    EXPECT_EQ(WTSGetActiveConsoleSessionId(), kNoConsoleSession);
    EXPECT_EQ(consoleUserId(), std::nullopt);
    // Each change is queued behind the control that made it.
    EXPECT_EQ(awaitEvents(4, "control "), (std::vector<std::string>{
                                              "control 206 type 0 data none on the main thread",
                                              "control 14 type 1 data 0800000009000000 on the main thread",
                                              "control 207 type 0 data none on the main thread",
                                              "control 14 type 2 data 0800000009000000 on the main thread",
                                          }));
}

// Runs outside any service, so there is no dispatcher to register with.
TEST(DeviceNotificationCalls, RefuseWithoutADispatcherAndForUnknownHandles) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = GUID_DEVINTERFACE_IMAGE;
    int status = 0;
    // The address of a local int is not a status handle from a dispatcher, so registration is
    // refused.
    EXPECT_EQ(RegisterDeviceNotificationW(&status, &filter, DEVICE_NOTIFY_SERVICE_HANDLE), nullptr);
    EXPECT_THAT(GetLastError(), IsError(ERROR_INVALID_PARAMETER));
    // The same address used as a notification handle matches no registration, so the error is an
    // invalid handle rather than an invalid parameter.
    EXPECT_FALSE(UnregisterDeviceNotification(reinterpret_cast<HDEVNOTIFY>(&status)));
    EXPECT_THAT(GetLastError(), IsError(ERROR_INVALID_HANDLE));
}

}  // namespace
