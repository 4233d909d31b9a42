// The service scanner's button thread through the driver library itself and the simulated scanner served
// by kdx-simd, with the scan-and-send application, the settings panel and a scanning client as processes
// of their own.
#include <gtest/gtest.h>
#include <unistd.h>
#include <chrono>
#include <memory>
#include <string>
#include <vector>
#include "hal/scanner/lcd_state.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "platform/base/hresult.h"
#include "platform/base/utf.h"
#include "platform/files/environment.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
#include "support/device_settings_file.h"
#include "tests/hal/scanner/button_fixtures.h"
#include "tests/hal/scanner/sim_daemon_device.h"
#include "tests/testing/child_process.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::ChildProcess;
using kdx::testing::kModelFolder;
using kdx::testing::tellParent;

const std::string kApp = "Global\\{55C04371-8CF1-4E73-84B0-6F597A60D323}!Telqa Orvandel!";
constexpr char16_t kRelease[] = u"Global\\ButtonThreadTestRelease";

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The application: creates its events (the last one ends it) and reports each one set with the time it
// woke, until the last one is set.
int AppRole(const std::vector<std::string>& names) {
    std::vector<plat::UniqueHandle> events;
    std::vector<plat::HANDLE> handles;
    for (const std::string& name : names) {
        events.emplace_back(plat::CreateEventW(nullptr, TRUE, FALSE, plat::toUtf16(name).c_str()));
        if (!events.back()) return 1;
        handles.push_back(events.back().get());
    }
    tellParent("ready");
    for (;;) {
        const plat::DWORD woke = plat::WaitForMultipleObjects(static_cast<plat::DWORD>(handles.size()),
                                                              handles.data(), FALSE, 60000);
        if (woke >= handles.size()) return 2;
        if (woke == handles.size() - 1) {
            tellParent("end");
            return 0;
        }
        plat::ResetEvent(handles[woke]);
        tellParent(names[woke] + " " + std::to_string(Now()));
    }
}

// The settings panel after it wrote the device settings.
int PanelRole(const std::vector<std::string>&) {
    const plat::UniqueHandle changed(
        plat::OpenEventW(plat::EVENT_MODIFY_STATE, FALSE, u"Global\\Telqa OrvandelZRNUserSettingsChanged"));
    return changed && plat::SetEvent(changed.get()) ? 0 : 1;
}

// A client that holds the scanner until the parent releases it.
int LockHolderRole(const std::vector<std::string>& args) {
    plat::SetEnvironmentVariableW(u"Path", kModelFolder);
    CZRNHALScanner scanner(nullptr, plat::toUtf16(args.at(0)), u"KDXJ.dll", u"", false);
    plat::VARIANT in{}, out{};
    plat::BSTR text = nullptr;
    plat::LONG status = 0;
    const plat::UniqueHandle release(plat::OpenEventW(plat::SYNCHRONIZE, FALSE, kRelease));
    if (!release || scanner.raw_Control(14, nullptr, &text, &in, &out) != plat::S_OK ||
        scanner.raw_LockScanner(static_cast<plat::LONG>(::getpid()), &status, 5000) != plat::S_OK)
        return 1;
    tellParent("locked");
    plat::WaitForSingleObject(release.get(), plat::INFINITE);
    return scanner.raw_UnlockScanner(&status) == plat::S_OK ? 0 : 1;
}

const bool kRoles = kdx::testing::registerChild("button-app", AppRole) &&
                    kdx::testing::registerChild("button-panel", PanelRole) &&
                    kdx::testing::registerChild("button-lock-holder", LockHolderRole);

// The service's own scanner, whose thread the test starts as the service would; this account is the
// console user.
class ServiceScanner final : public CZRNHALScanner {
  public:
    ServiceScanner(IHALScannerParent* parent, const std::u16string& path)
        : CZRNHALScanner(parent, path, u"KDXJ.dll", u"", true) {}
    std::u16string GetConsoleUserSid() override { return plat::toUtf16(std::to_string(::getuid())); }

    bool Start() {
        if (!OpenScanner()) return false;
        m_hStopEvent = plat::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_hReadyEvent = plat::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_bThreadRunning = 1;
        m_hThread = plat::CreateThread(nullptr, 0, &ScannerThreadProc, this, 0, nullptr);
        return plat::WaitForSingleObject(m_hReadyEvent, 60000) == plat::WAIT_OBJECT_0 && m_bThreadRunning;
    }
};

class ButtonThreadDriverTest : public testing::Test {
  protected:
    void SetUp() override {
        LcdState::Instance().SetScreenId(u"");
        ASSERT_EQ(device_.failure(), "");
        scanner_ = std::make_unique<ServiceScanner>(&parent_, device_.path());
        app_ = std::make_unique<ChildProcess>(
            "button-app",
            std::vector<std::string>{kApp + "Configure", kApp + "SIMPLEX:F3!2", kApp + "DUPLEX:F3!10",
                                     kApp + "FRONT_FEED:F5!20", kApp + "FRONT_FEED:F7!22", kApp + "End"});
        ASSERT_EQ(app_->readLine(), "ready");
        ASSERT_TRUE(scanner_->Start());
    }
    void TearDown() override {
        if (scanner_) {
            scanner_->StopScannerThread();
            scanner_->CloseScanner();
        }
        scanner_.reset();
        LcdState::Instance().SetLcdPageMode(0);
        LcdState::Instance().SetScreenId(u"");
    }
    // The next event the application saw, without its time.
    std::string NextEvent(std::int64_t* when = nullptr) {
        const std::string line = app_->readLine();
        const auto space = line.rfind(' ');
        if (space == std::string::npos || line.compare(0, kApp.size(), kApp) != 0) return line;
        if (when) *when = std::stoll(line.substr(space + 1));
        return line.substr(kApp.size(), space - kApp.size());
    }
    // Stops the thread, then tells the application to end: what it says then shows whether more came.
    std::string EndApp() {
        EXPECT_TRUE(scanner_->StopScannerThread());
        const plat::UniqueHandle end(
            plat::OpenEventW(plat::EVENT_MODIFY_STATE, FALSE, plat::toUtf16(kApp + "End").c_str()));
        EXPECT_TRUE(end && plat::SetEvent(end.get()));
        const std::string last = app_->readLine();
        EXPECT_EQ(app_->wait(), 0);
        return last;
    }
    bool AwaitSweeps(int count) {
        while (parent_.sweeps < count)
            if (plat::WaitForSingleObject(parent_.swept.get(), 30000) != plat::WAIT_OBJECT_0) return false;
        return true;
    }

    kdx::testing::TempPrefix prefix_;
    kdx::testing::SimDaemonDevice device_;
    kdx::testing::SimDaemon& daemon_ = device_.daemon();
    kdx::testing::SweepCountingParent parent_;
    std::unique_ptr<ServiceScanner> scanner_;
    std::unique_ptr<ChildProcess> app_;
};

TEST_F(ButtonThreadDriverTest, PressesAndSheetsReachTheApplication) {
    // Written once the thread runs: it reads the settings again only when the panel says so.
    const CDeviceSettingsFile settings(u"Telqa Orvandel");
    ASSERT_TRUE(settings.SetInt(u"PaperInFuncNumber", 7));

    ASSERT_EQ(daemon_.command("button long 2 3"), "ok");
    EXPECT_EQ(NextEvent(), "Configure");
    EXPECT_EQ(NextEvent(), "SIMPLEX:F3!2");

    ASSERT_EQ(daemon_.command("indicator 5"), "ok");
    ASSERT_EQ(daemon_.command("paper front simplex 1"), "ok");
    EXPECT_EQ(NextEvent(), "FRONT_FEED:F5!20");

    ChildProcess panel("button-panel", {});
    ASSERT_EQ(panel.wait(), 0);
    // The sheet goes and one comes at the rear: the same mode, with the function the panel set.
    ASSERT_EQ(daemon_.command("paper clear"), "ok");
    ASSERT_EQ(daemon_.command("paper rear simplex 1"), "ok");
    EXPECT_EQ(NextEvent(), "FRONT_FEED:F7!22");

    // A press pauses the thread for two seconds; the stop does not wait for them.
    ASSERT_EQ(daemon_.command("paper clear"), "ok");
    ASSERT_EQ(daemon_.command("button short 3 3"), "ok");
    EXPECT_EQ(NextEvent(), "DUPLEX:F3!10");
    EXPECT_TRUE(scanner_->StopScannerThread(1900));
    EXPECT_EQ(EndApp(), "end");
}

TEST_F(ButtonThreadDriverTest, WhileAClientHoldsTheScannerNoButtonIsRead) {
    const plat::UniqueHandle release(plat::CreateEventW(nullptr, TRUE, FALSE, kRelease));
    ChildProcess client("button-lock-holder", {plat::toUtf8(device_.path())});
    ASSERT_EQ(client.readLine(), "locked");
    const int before = parent_.sweeps;
    ASSERT_EQ(daemon_.command("button short 2 3"), "ok");
    // Two refused cycles after the press: the press stays in the driver's table.
    ASSERT_TRUE(AwaitSweeps(before + 2));
    const std::int64_t released = Now();
    ASSERT_TRUE(plat::SetEvent(release.get()));
    ASSERT_EQ(client.wait(), 0);
    std::int64_t fired = 0;
    EXPECT_EQ(NextEvent(&fired), "SIMPLEX:F3!2");
    EXPECT_GT(fired, released);
    EXPECT_EQ(EndApp(), "end");
}

}  // namespace
