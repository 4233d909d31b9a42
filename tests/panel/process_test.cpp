// Starting programs from the panel: RunProcessAndWait with a probe program, and the Update button that
// starts the firmware updater with it.
#include <signal.h>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include "panel/device_key.h"
#include "panel/rj_scanner_qt_module.h"
#include "panel/run_process_and_wait.h"
#include "support/folders.h"
#include "support/registry_key.h"
#include "tests/panel/panel_fixture.h"
#include "tests/testing/capture_logger.h"

namespace {

using kdx::testing::FakeHal;

// What run_probe writes to probe.txt: the process id on the first line, the working folder on the
// second, then one argument per line with argv[0] first.
struct Probe {
    pid_t pid = 0;
    std::string folder;
    std::vector<std::string> argv;
};

// What the probe wrote into `folder`, once it has written it (up to 10 s).
Probe ReadProbe(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / "probe.txt";
    // qWaitFor keeps processing events while it polls. The probe renames probe.tmp to probe.txt
    // only after writing it, so once the file exists it is complete.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(file); }, 10000));
    std::ifstream in(file);
    Probe probe;
    std::string line;
    // If the file never appears, pid stays 0 and folder and argv stay empty. A first line that is
    // not a number makes stoi throw.
    if (std::getline(in, line)) probe.pid = std::stoi(line);
    std::getline(in, probe.folder);
    while (std::getline(in, line))
        probe.argv.push_back(line);
    return probe;
}

// run_probe reads these variables, and the child inherits them from the test process.
void SetProbe(int exitCode, int sleepSeconds) {
    ::setenv("KDX_PROBE_EXIT", std::to_string(exitCode).c_str(), 1);
    ::setenv("KDX_PROBE_SLEEP", std::to_string(sleepSeconds).c_str(), 1);
}

bool Runs(pid_t pid) {
    // Signal 0 checks that the process exists without sending anything; a process that exited but
    // is not yet reaped also counts.
    return ::kill(pid, 0) == 0;
}

// Puts the probe at C:\tools\probe.exe inside the prefix, with C:\work as its working folder. Each
// run gets the probe's default of exit code 0 and no sleep.
class Process : public kdx::testing::PanelTest {
  protected:
    Process() {
        std::filesystem::create_directories(prefix_.driveC() / "tools");
        std::filesystem::create_directories(work());
        // copy_file without options fails if the target exists; each test gets a fresh prefix, so
        // it does not.
        std::filesystem::copy_file(RUN_PROBE, prefix_.driveC() / "tools/probe.exe");
        SetProbe(0, 0);
    }
    ~Process() override {
        ::unsetenv("KDX_PROBE_EXIT");
        ::unsetenv("KDX_PROBE_SLEEP");
    }
    std::filesystem::path work() const { return prefix_.driveC() / "work"; }
    // timeout -1 is the default for an unlimited wait; the time-out test passes 1.
    DWORD run(const std::u16string& arguments, int timeout = -1) {
        return RunProcessAndWait(u"C:\\tools\\probe.exe", u"C:\\work", arguments, 0, timeout);
    }
};

TEST_F(Process, TheResultIsTheExitCode) {
    for (int code : {0, 3}) {
        SCOPED_TRACE(code);
        // probe.txt is removed first, so ReadProbe waits for this run's file and not the last one.
        std::filesystem::remove(work() / "probe.txt");
        SetProbe(code, 0);
        // The result is the probe's exit code; "a b" reaches the probe as two arguments.
        EXPECT_EQ(run(u"a b"), static_cast<DWORD>(code));
        const Probe probe = ReadProbe(work());
        EXPECT_EQ(probe.folder, work().string());
        EXPECT_EQ(probe.argv, (std::vector<std::string>{"probe.exe", "a", "b"}));
    }
}

TEST_F(Process, ArgumentsFollowTheProgramsFileNameAfterOneBlank) {
    struct Case {
        const char16_t* arguments;
        std::vector<std::string> argv;
    };
    // Worked cases: a leading blank is dropped, a quoted part keeps its inner blank as one
    // argument, and an empty string leaves only the program's file name.
    const Case kCases[] = {{u"x", {"probe.exe", "x"}},
                           {u" x", {"probe.exe", "x"}},
                           {u"\"a b\" c", {"probe.exe", "a b", "c"}},
                           {u"", {"probe.exe"}}};
    for (const Case& c : kCases) {
        // The arguments are char16_t, so the trace names the case by its expected argument count.
        SCOPED_TRACE(testing::Message() << c.argv.size());
        std::filesystem::remove(work() / "probe.txt");
        EXPECT_EQ(run(c.arguments), 0u);
        EXPECT_EQ(ReadProbe(work()).argv, c.argv);
    }
}

TEST_F(Process, AProgramThatDoesNotStartGivesTheStartsError) {
    // A program that cannot start gives an error code rather than an exit code. A missing program
    // and a missing working folder give different codes.
    EXPECT_EQ(RunProcessAndWait(u"C:\\tools\\missing.exe", u"C:\\work", u"", 0, -1), 2u);
    EXPECT_EQ(RunProcessAndWait(u"C:\\tools\\probe.exe", u"C:\\missing", u"", 0, -1), 267u);
}

TEST_F(Process, ATimeOutGives259AndLeavesTheProgramRunningWhileEventsFlow) {
    SetProbe(0, 5);
    bool ticked = false;
    // The timer fires only if events are processed while RunProcessAndWait waits.
    QTimer::singleShot(50, [&ticked] { ticked = true; });
    // The probe sleeps 5 while the wait ends at 1, so the call returns the time-out result before
    // the probe exits.
    EXPECT_EQ(run(u"", 1), 259u);
    EXPECT_TRUE(ticked);  // the user interface ran during the wait
    const Probe probe = ReadProbe(work());
    ASSERT_GT(probe.pid, 0);
    // The probe is still running after the time-out, so the test kills it itself rather than leave
    // it behind.
    EXPECT_TRUE(Runs(probe.pid));
    ::kill(probe.pid, SIGKILL);
}

// Written as HAL_CLSID of device key 0000 and given to the module as its guid, so the module finds
// that key.
constexpr char16_t kClsid[] = u"{A1B2C3D4-0000-0000-0000-00000000000A}";
constexpr char16_t kDevicePath[] =
    u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1a2b3c&0&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

// Sets up device key 0000 with the clsid, the updater name and the device's SymbolicName. It
// copies the probe into the maker's folder under the updater's name. The module is connected to
// the fake HAL and the guid, and starts with the update button enabled.
class FirmwareButton : public Process {
  protected:
    FirmwareButton() {
        writeDeviceKey(u"0000", kClsid, u"Telqa Orvandel", u"KDX");
        setUpdater(u"ZRNFWUpdQT57.exe");
        RegistryKey key;
        EXPECT_EQ(key.Create(plat::HKEY_LOCAL_MACHINE, std::u16string(kStillImageClassKey) + u"\\0000"), 0);
        EXPECT_EQ(key.SetString(u"SymbolicName", kDevicePath), 0);
        std::u16string folder;
        // The maker path must map to makerFolder() in the prefix, or the copied probe would not be
        // where the panel looks.
        EXPECT_TRUE(CommonFilesX86MakerPath(folder));
        EXPECT_EQ(folder, u"C:\\Program Files (x86)\\Common Files\\Brantomel\\");
        std::filesystem::create_directories(makerFolder());
        std::filesystem::copy_file(RUN_PROBE, makerFolder() / "ZRNFWUpdQT57.exe");
        module_.setModule_Instance(&hal_);
        QString guid = QString::fromStdU16String(kClsid);
        module_.setGuid(guid);
        button()->setEnabled(true);
    }
    // 0 leaves the firmware wait time no longer set by the test, so later tests get the panel's
    // own setting.
    ~FirmwareButton() override { SetFirmwareUpdateTimeoutForTesting(0); }

    static void setUpdater(const std::u16string& name) {
        RegistryKey key;
        ASSERT_EQ(key.Create(plat::HKEY_LOCAL_MACHINE, std::u16string(kStillImageClassKey) + u"\\0000"), 0);
        ASSERT_EQ(key.SetString(u"FIRMWARE_UPDATER", name), 0);
    }
    std::filesystem::path makerFolder() const {
        return prefix_.driveC() / "Program Files (x86)/Common Files/Brantomel";
    }
    QPushButton* button() { return module_.ConfigForm().m_btnUpdateFirmware; }
    // The slot is called by name through the meta-object, as a click on the button would call it.
    void click() { QMetaObject::invokeMethod(&module_, "on_m_btnUpdateFirmware_clicked"); }

    FakeHal hal_;
    RJScannerQTModule module_;
};

TEST_F(FirmwareButton, StartsTheUpdaterWithTheDevicePathInItsFolder) {
    struct Case {
        int exitCode;
        bool enabledAfter;
    };
    // Worked cases: exit code 0 leaves the button disabled, while exit codes 2 and 1 give it back.
    constexpr Case kCases[] = {{0, false}, {2, true}, {1, true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.exitCode);
        std::filesystem::remove(makerFolder() / "probe.txt");
        button()->setEnabled(true);
        SetProbe(c.exitCode, 0);
        click();
        EXPECT_EQ(button()->isEnabled(), c.enabledAfter);
        const Probe probe = ReadProbe(makerFolder());
        EXPECT_EQ(probe.folder, makerFolder().string());
        // The updater gets the device path as its only argument and runs in the maker's folder.
        EXPECT_EQ(probe.argv,
                  (std::vector<std::string>{"ZRNFWUpdQT57.exe",
                                            "\\\\?\\usb#vid_e9d2&pid_04e1#5&1a2b3c&0&1#{6bdd1fc6-810f-11d0-"
                                            "bec7-08002be2092f}"}));
    }
}

TEST_F(FirmwareButton, AMissingUpdaterEnablesTheButtonAgain) {
    // The registry names an updater file that does not exist in the maker's folder.
    setUpdater(u"Missing.exe");
    click();
    EXPECT_TRUE(button()->isEnabled());
}

TEST_F(FirmwareButton, AnUpdaterOutsideTheMakersFolderIsNotStarted) {
    kdx::testing::CapturingLogger logger;
    logger.setLevel(u"Scanner Driver UI", LOG_ERROR);
    // Three names that lead out of the maker's folder or into a subfolder: a parent-folder path, a
    // name with a slash, and one starting with "..". Each is refused, logged with the name and
    // device path, and the button comes back even though it was disabled before the click.
    for (const char16_t* name : {u"..\\..\\tools\\probe.exe", u"sub/ZRNFWUpdQT57.exe", u"..probe"}) {
        setUpdater(name);
        logger.clear();
        button()->setEnabled(false);
        click();
        EXPECT_TRUE(button()->isEnabled());
        EXPECT_EQ(logger.texts(),
                  std::vector<std::u16string>{u"The firmware updater \"" + std::u16string(name) +
                                              u"\" for \"" + kDevicePath + u"\" is not started"});
    }
    // Neither the probe in tools nor the one in the maker's folder ran.
    EXPECT_FALSE(std::filesystem::exists(prefix_.driveC() / "tools/probe.txt"));
    EXPECT_FALSE(std::filesystem::exists(makerFolder() / "probe.txt"));
}

TEST_F(FirmwareButton, WithoutAHalNothingStarts) {
    // A module without a HAL or guid leaves the button enabled and starts nothing.
    RJScannerQTModule unconnected;
    unconnected.ConfigForm().m_btnUpdateFirmware->setEnabled(true);
    QMetaObject::invokeMethod(&unconnected, "on_m_btnUpdateFirmware_clicked");
    EXPECT_TRUE(unconnected.ConfigForm().m_btnUpdateFirmware->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(makerFolder() / "probe.txt"));
}

TEST_F(FirmwareButton, AnUpdaterThatOutlivesTheWaitGivesTheButtonBackButStartsNoSecondOne) {
    // The panel waits 1 while the probe sleeps 60, so the click returns while the updater still
    // runs.
    SetFirmwareUpdateTimeoutForTesting(1);
    SetProbe(0, 60);
    click();
    EXPECT_TRUE(button()->isEnabled());
    const Probe first = ReadProbe(makerFolder());
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(Runs(first.pid));

    // A second click, on this module or another, starts nothing while the first updater runs.
    RJScannerQTModule other;
    other.setModule_Instance(&hal_);
    QString guid = QString::fromStdU16String(kClsid);
    other.setGuid(guid);
    other.ConfigForm().m_btnUpdateFirmware->setEnabled(true);
    // Clicks on both modules while the first updater lives. A second start would rewrite probe.txt
    // with a new process id, so an unchanged pid shows nothing started.
    click();
    QMetaObject::invokeMethod(&other, "on_m_btnUpdateFirmware_clicked");
    EXPECT_TRUE(other.ConfigForm().m_btnUpdateFirmware->isEnabled());
    EXPECT_EQ(ReadProbe(makerFolder()).pid, first.pid);
    EXPECT_TRUE(button()->isEnabled());

    // Once the first updater has ended, a click starts the next one.
    ::kill(first.pid, SIGKILL);
    // Removed so that only a new start can create it again.
    std::filesystem::remove(makerFolder() / "probe.txt");
    SetProbe(0, 0);
    // Clicks until a start happens, because the panel may see the killed updater end only some
    // time after the kill.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            click();
            return std::filesystem::exists(makerFolder() / "probe.txt");
        },
        10000));
    // A new process id shows a second updater was started.
    EXPECT_NE(ReadProbe(makerFolder()).pid, first.pid);
}

}  // namespace
