// The arrival of the scanner's own device in a fresh prefix: stale copies of the service (the service
// manager's test service standing in for them) and of the TWAIN data source are removed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include "hal/scanner/zrn_hal_scanner.h"
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/kernel/wait.h"
#include "platform/registry/registry.h"
#include "platform/registry/unique_key.h"
#include "platform/service/service_control.h"
#include "platform/service/unique_service_handle.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/read_file.h"
#include "tests/testing/scm_daemon.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-install/install_command.h"

namespace {

namespace fs = std::filesystem;

// Logger feature whose error and warning levels the fixture turns on, so logger_ captures the
// scanner's messages.
constexpr char16_t kFeature[] = u"CZRNHALScannerBase Interface";
// Interface path of the device as it arrives; DeviceEvent takes it as the name of its own device.
constexpr char16_t kPath[] =
    u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1a2b3c&0&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
// Program folder as the driver names it; the scanner's C: paths resolve to folder_ inside the
// prefix, where PlaceCopy puts files.
constexpr char16_t kFolder[] = u"C:\\Program Files\\Brantomel\\KDX\\";
// Root-enumerated device name, which counts as the own device only through the ImagingDeviceID
// value.
constexpr char16_t kRoot[] = u"\\\\?\\ROOT#IMAGE#0000#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

// The service scanner of the device installed as key 0002, running from that key's copy unless told
// otherwise.
class CleanupScanner final : public CZRNHALScanner {
  public:
    // The default executable is the copy that belongs to the installed key 0002, so the cleanup
    // treats that file as the running service's own file.
    explicit CleanupScanner(std::u16string_view executable = u"KDXHJ_0002_0.exe")
        : CZRNHALScanner(nullptr, kPath, DriverExports{}, u"KDXJ.dll", u"", true),
          executable_(std::u16string(kFolder) + std::u16string(executable)) {}
    // The cleanup reads this path, not the real process path, to decide which copy is in use.
    std::u16string ServiceExecutablePath() override { return executable_; }

  private:
    std::u16string executable_;
};

// The error of opening a service: a service deleted while it ran stays marked for deletion until the
// manager has seen its process end, which may come a moment after its stop; that state is waited out.
plat::DWORD OpenServiceError(plat::SC_HANDLE manager, const char16_t* name) {
    // Polling every 10 ms for at most 20 s; after the deadline the last error is returned as it
    // stands, even if the service is still marked for deletion.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const plat::UniqueServiceHandle service(plat::OpenServiceW(manager, name, plat::SERVICE_ALL_ACCESS));
        // 0 means the open succeeded and the handle is closed again when `service` goes out of
        // scope.
        const plat::DWORD error = service ? 0 : plat::GetLastError();
        if (error != plat::ERROR_SERVICE_MARKED_FOR_DELETE || std::chrono::steady_clock::now() > deadline)
            return error;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool KeyExists(plat::HKEY root, const std::u16string& key) {
    plat::UniqueKey open;
    // Zero is the registry's success code; UniqueKey closes the key it opened.
    return plat::RegOpenKeyExW(root, key.c_str(), 0, plat::KEY_READ, open.out()) == 0;
}

void SetString(plat::HKEY root, const std::u16string& key, const char16_t* name, const std::u16string& text) {
    plat::HKEY open = nullptr;
    ASSERT_EQ(
        plat::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, plat::KEY_WRITE, nullptr, &open, nullptr), 0);
    // The byte count includes the terminator: "y" takes (1 + 1) * 2 = 4 bytes.
    plat::RegSetValueExW(open, name, 0, plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(text.c_str()),
                         static_cast<plat::DWORD>((text.size() + 1) * sizeof(char16_t)));
    plat::RegCloseKey(open);
}

// prefix_ is declared before the path members and the daemon, so it exists when the paths are
// built from it.
class DeviceEventTest : public testing::Test {
  protected:
    DeviceEventTest() {
        // Only errors and warnings are captured, so tests that expect an empty log are checking
        // for failures only.
        logger_.setLevel(kFeature, LOG_ERROR | LOG_WARNING);
        const fs::path driver = KDXJ_PATH;
        const kdx::testing::ToolRun install =
            kdx::testing::runTool(runKdxInstall, {"--key", "0002", "--from", driver.parent_path().string()});
        EXPECT_EQ(install.code, 0) << install.err;
        // The cleanup and the tests expect these folders to exist already; the two TWAIN folders
        // hold the data sources.
        fs::create_directories(modelFolder_);
        fs::create_directories(twain32_);
        fs::create_directories(twain64_);
    }

    // A copy of the test service as a file of the model folder.
    void PlaceCopy(const std::string& name) {
        fs::copy_file(KDX_TEST_SERVICE_PATH, folder_ / name, fs::copy_options::overwrite_existing);
        // owner_all sets the execute bit so the copy can be started as a process.
        fs::permissions(folder_ / name, fs::perms::owner_all);
    }
    void PlaceHangingCopy(const std::string& name) {
        // A script that sleeps for 600 s never ends on its own, so only the unregister timeout can
        // end it.
        std::ofstream(folder_ / name) << "#!/bin/sh\nexec sleep 600\n";
        fs::permissions(folder_ / name, fs::perms::owner_all);
    }
    // The copy registered and running as the service of its name, recording what reaches it.
    plat::UniqueServiceHandle Run(const std::u16string& name, const fs::path& log) {
        const plat::UniqueServiceHandle manager(
            plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS));
        // Quoted path in kFolder plus the log path as the first argument, which the test service
        // records into.
        const std::u16string line =
            u"\"" + std::u16string(kFolder) + name + u".exe\" " + plat::toUtf16(log.string());
        // Demand start in its own process, so the service runs only because of the StartServiceW
        // below.
        plat::UniqueServiceHandle service(plat::CreateServiceW(
            manager.get(), name.c_str(), name.c_str(), plat::SERVICE_ALL_ACCESS,
            plat::SERVICE_WIN32_OWN_PROCESS, plat::SERVICE_DEMAND_START, plat::SERVICE_ERROR_NORMAL,
            line.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_TRUE(service.get()) << plat::GetLastError();
        EXPECT_TRUE(plat::StartServiceW(service.get(), 0, nullptr)) << plat::GetLastError();
        return service;
    }
    static void Touch(const fs::path& file) { std::ofstream(file) << "x"; }

    // Fresh prefix for each test, created before every member that uses its paths.
    kdx::testing::TempPrefix prefix_;
    kdx::testing::ScmDaemon daemon_;
    kdx::testing::CapturingLogger logger_;
    // Folder for copies of the service, under the prefix's drive C.
    const fs::path folder_ = prefix_.driveC() / "Program Files" / "Brantomel" / "KDX";
    // Folder where a lone stale copy runs to unregister, as the -UnregServer file found there
    // shows.
    const fs::path modelFolder_ = prefix_.driveC() / "Program Files (x86)" / "Brantomel" / "KDX";
    const fs::path twain32_ = prefix_.driveC() / "Windows" / "twain_32" / "KDX";
    const fs::path twain64_ = prefix_.driveC() / "Windows" / "twain_64" / "KDX";
};

TEST_F(DeviceEventTest, AStaleCopyWhoseDigitIsInUseIsStoppedAndDeletedWithItsServiceNeverRun) {
    ASSERT_TRUE(daemon_.ready()) << daemon_.errors();
    PlaceCopy("KDXHJ_0001_0.exe");
    PlaceCopy("KDXHJ_0002_0.exe");
    const fs::path log = prefix_.root() / "stale.log";
    // Copy 0001 runs as a service while 0002 is the installed key's own copy.
    const plat::UniqueServiceHandle service = Run(u"KDXHJ_0001_0", log);
    // A subkey under the 0001 AppID key shows that the key is removed along with its subkeys.
    SetString(plat::HKEY_CLASSES_ROOT, u"AppID\\KDXHJ_0001_0.exe\\Sub", u"x", u"y");
    SetString(plat::HKEY_CLASSES_ROOT, u"AppID\\KDXHJ_0002_0.exe", u"x", u"y");

    // The process id is read before the event, so the test can wait on that process after the
    // service is stopped and deleted.
    plat::SERVICE_STATUS_PROCESS running{};
    plat::DWORD needed = 0;
    ASSERT_TRUE(plat::QueryServiceStatusEx(service.get(), plat::SC_STATUS_PROCESS_INFO,
                                           reinterpret_cast<plat::BYTE*>(&running), sizeof running, &needed));

    CleanupScanner scanner;
    // 0x8000 is the arrival event; 0x8004 is the removal case in
    // TouchesNothingForAnotherDeviceOrEvent.
    scanner.DeviceEvent(0x8000, kPath);
    EXPECT_FALSE(fs::exists(folder_ / "KDXHJ_0001_0.exe"));
    EXPECT_TRUE(fs::exists(folder_ / "KDXHJ_0002_0.exe"));
    // The service reports STOPPED before its main returns and writes that down.
    EXPECT_TRUE(kdx::testing::processEnds(static_cast<pid_t>(running.dwProcessId)));
    const std::string recorded = kdx::testing::readFile(log);
    // Control code 1 is the service stop control, so the copy was stopped through its service
    // rather than ended.
    EXPECT_NE(recorded.find("control 1 "), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("main returns"), std::string::npos) << recorded;
    const plat::UniqueServiceHandle manager(
        plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS));
    // Polling past the marked-for-deletion state shows the service ends up fully removed.
    EXPECT_EQ(OpenServiceError(manager.get(), u"KDXHJ_0001_0"), plat::ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_FALSE(KeyExists(plat::HKEY_CLASSES_ROOT, u"AppID\\KDXHJ_0001_0.exe"));
    EXPECT_TRUE(KeyExists(plat::HKEY_CLASSES_ROOT, u"AppID\\KDXHJ_0002_0.exe"));
    // A running copy with a service is stopped and deleted without being started to unregister.
    EXPECT_FALSE(fs::exists(modelFolder_ / "-UnregServer"));  // never run to unregister
    EXPECT_TRUE(logger_.texts().empty());
}

// Copy 0003 has no service at all, so the failed open is logged and the file is deleted anyway.
TEST_F(DeviceEventTest, ACopyWithoutTheServiceSaysSoAndIsStillDeleted) {
    ASSERT_TRUE(daemon_.ready()) << daemon_.errors();
    PlaceCopy("KDXHJ_0002_0.exe");
    PlaceCopy("KDXHJ_0003_0.exe");
    CleanupScanner scanner;
    scanner.DeviceEvent(0x8000, kPath);
    EXPECT_FALSE(fs::exists(folder_ / "KDXHJ_0003_0.exe"));
    EXPECT_EQ(logger_.texts(),
              (std::vector<std::u16string>{u"DeviceEvent: Cannot open service KDXHJ_0003_0"}));
}

TEST_F(DeviceEventTest, TheRunningServicesOwnFileIsNeverTakenForAStaleCopy) {
    ASSERT_TRUE(daemon_.ready()) << daemon_.errors();
    PlaceCopy("KDXHJ_0002_0.exe");
    PlaceCopy("KDXHJ_0005_0.exe");
    // Running from a copy no device key names, as after its device was installed again under another key.
    CleanupScanner scanner(u"KDXHJ_0005_0.exe");
    scanner.DeviceEvent(0x8000, kPath);
    // The scanner's own 0005 file is kept even though no device key names it.
    EXPECT_TRUE(fs::exists(folder_ / "KDXHJ_0005_0.exe"));
    EXPECT_TRUE(fs::exists(folder_ / "KDXHJ_0002_0.exe"));
    // The own file is passed over before any service lookup, so no "Cannot open service" line
    // appears.
    EXPECT_TRUE(logger_.texts().empty());  // its service was not looked for
}

// Unlike the earlier tests, this one needs no service manager check: a copy with no service is run
// to unregister instead.
TEST_F(DeviceEventTest, ALoneStaleCopyUnregistersInTheModelFolder) {
    PlaceCopy("KDXHJ_0001_1.exe");
    CleanupScanner scanner;
    scanner.DeviceEvent(0x8000, kPath);
    // The test service takes its first argument for the file it records in, here in its current folder.
    const std::string recorded = kdx::testing::readFile(modelFolder_ / "-UnregServer");
    // The recorded line shows the copy ran to its end before it was deleted.
    EXPECT_NE(recorded.find("dispatcher returned 0"), std::string::npos) << recorded;
    EXPECT_FALSE(fs::exists(folder_ / "KDXHJ_0001_1.exe"));
    EXPECT_TRUE(logger_.texts().empty());
}

TEST_F(DeviceEventTest, ALoneStaleCopyThatHangsIsEndedAfterTheBound) {
    PlaceHangingCopy("KDXHJ_0003_1.exe");
    CleanupScanner scanner;
    // A bound of 200 ms instead of the default keeps the test short while the copy sleeps for 600
    // s.
    scanner.SetUnregisterTimeout(200);
    const plat::ULONGLONG before = plat::GetTickCount64();
    scanner.DeviceEvent(0x8000, kPath);
    // The event waits the whole bound before it ends the copy, so at least 200 ms pass.
    EXPECT_GE(plat::GetTickCount64() - before, 200u);
    EXPECT_FALSE(fs::exists(folder_ / "KDXHJ_0003_1.exe"));
    EXPECT_EQ(logger_.texts(),
              (std::vector<std::u16string>{u"DeviceEvent: C:\\Program Files\\Brantomel\\KDX\\"
                                           u"KDXHJ_0003_1.exe did not end in 200 ms and was ended"}));
}

// KDX.ds and KDX.dll are named by the installed device key, so they stay; other files starting
// with KDX go, and other.ds, which lacks that start, is kept.
TEST_F(DeviceEventTest, RemovesTheDataSourcesNoDeviceKeyNamesAndOnlyRegularFiles) {
    for (const fs::path& file :
         {twain32_ / "KDX.ds", twain32_ / "KDX.dll", twain32_ / "KDXold.ds", twain32_ / "KDXold.dll",
          twain32_ / "KDXlone.ds", twain32_ / "other.ds", twain64_ / "KDX.ds", twain64_ / "KDX.dll",
          twain64_ / "KDX64.ds", twain64_ / "KDX64.dll", prefix_.root() / "target.ds"})
        Touch(file);
    // A link and a directory with matching names are left in place, since only regular files are
    // removed.
    fs::create_symlink(prefix_.root() / "target.ds", twain32_ / "KDXlink.ds");
    fs::create_directory(twain32_ / "KDXdir.ds");
    CleanupScanner scanner;
    scanner.DeviceEvent(0x8000, kPath);
    for (const fs::path& gone : {twain32_ / "KDXold.ds", twain32_ / "KDXold.dll", twain32_ / "KDXlone.ds",
                                 twain64_ / "KDX64.ds", twain64_ / "KDX64.dll"})
        EXPECT_FALSE(fs::exists(gone)) << gone;
    for (const fs::path& kept :
         {twain32_ / "KDX.ds", twain32_ / "KDX.dll", twain32_ / "other.ds", twain64_ / "KDX.ds",
          twain64_ / "KDX.dll", prefix_.root() / "target.ds", twain32_ / "KDXdir.ds"})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(twain32_ / "KDXlink.ds"));
}

TEST_F(DeviceEventTest, TouchesNothingForAnotherDeviceOrEvent) {
    struct Case {
        const char* what;
        plat::DWORD event;
        const char16_t* name;
        const char16_t* imagingId;
    };
    // The ImagingDeviceID written by one case stays for the cases after it, so the case that sets
    // no ID must come before the ones that do.
    const Case kCases[] = {
        {"another vendor", 0x8000, u"\\\\?\\usb#vid_1234&pid_04e1#1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}",
         nullptr},
        {"another product", 0x8000, u"\\\\?\\usb#vid_e9d2&pid_04e2#1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}",
         nullptr},
        {"no ids", 0x8000, u"\\\\?\\usb#something", nullptr},
        {"ids past 17 characters", 0x8000,
         u"\\\\?\\usb#vid_0000e9d2&pid_04e1#1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", nullptr},
        {"a space before the digits", 0x8000,
         u"\\\\?\\usb#vid_ e9d2&pid_04e1#1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", nullptr},
        {"another mark between the ids", 0x8000,
         u"\\\\?\\usb#vid_e9d2-pid_04e1#1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", nullptr},
        {"removal", 0x8004, kPath, nullptr},
        {"root without an imaging id", 0x8000, kRoot, nullptr},
        {"root with another imaging id", 0x8000, kRoot, u"ROOT\\IMAGE\\0001"},
        {"root with an empty imaging id", 0x8000, kRoot, u""},  // found in any name: names nothing
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Touch(twain32_ / "KDXold.ds");
        PlaceHangingCopy("KDXHJ_0001_1.exe");
        // The value is written under HKEY_LOCAL_MACHINE, where the root device cases look for the
        // model's imaging ID.
        if (c.imagingId)
            SetString(plat::HKEY_LOCAL_MACHINE, u"Software\\Brantomel\\KDX", u"ImagingDeviceID", c.imagingId);
        // A stale data source and a hanging copy are set up again each pass; if either were taken,
        // the checks below would fail.
        CleanupScanner scanner;
        scanner.DeviceEvent(c.event, c.name);
        EXPECT_TRUE(fs::exists(twain32_ / "KDXold.ds"));
        EXPECT_TRUE(fs::exists(folder_ / "KDXHJ_0001_1.exe"));
    }
}

// A name is the own device's by the ids at its first "vid_" alone: no other part of its form is checked.
TEST_F(DeviceEventTest, ANameWithTheOwnIdsAtItsFirstVidIsOurs) {
    // Upper-case text matches too, so the id comparison ignores case.
    for (const char16_t* name : {
             u"\\\\?\\USB#VID_E9D2&PID_04E1#5&1a2b3c&0&1#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}",
             u"\\\\?\\usb#vid_e9d2&pid_04e1",          // no instance, no class
             u"\\\\?\\hid#vid_e9d2&pid_04e1ff#x",      // another bus; more digits than 17 characters
             u"x vid_e9d2&pid_4e1 vid_1234&pid_0001",  // the first ids only
         }) {
        SCOPED_TRACE(plat::toUtf8(name));
        Touch(twain32_ / "KDXold.ds");
        CleanupScanner scanner;
        scanner.DeviceEvent(0x8000, name);
        EXPECT_FALSE(fs::exists(twain32_ / "KDXold.ds"));
    }
}

TEST_F(DeviceEventTest, ARootDeviceIsOursByTheModelsImagingId) {
    for (const char16_t* name : {kRoot, u"\\\\?\\root#image#0000#{6bdd1fc6-810f-11d0-bec7-08002be2092f}"}) {
        SCOPED_TRACE(plat::toUtf8(name));
        Touch(twain32_ / "KDXold.ds");
        // The imaging ID is matched without regard to case, with backslashes where the name has
        // '#'.
        SetString(plat::HKEY_LOCAL_MACHINE, u"Software\\Brantomel\\KDX", u"ImagingDeviceID",
                  name == kRoot ? u"ROOT\\IMAGE\\0000" : u"root\\image\\0000");
        CleanupScanner scanner;
        // Calling the check directly shows the match comes from the imaging ID and not from the
        // device event itself.
        EXPECT_TRUE(scanner.IsModelImagingDevice(name));
        scanner.DeviceEvent(0x8000, name);
        EXPECT_FALSE(fs::exists(twain32_ / "KDXold.ds"));
    }
}

TEST_F(DeviceEventTest, DeviceKeysAreSearchedWithoutCaseForWholeTerminatedValues) {
    // A value of 260 characters in another class key shows that long values are not matched.
    SetString(plat::HKEY_LOCAL_MACHINE,
              u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0007",
              u"Long", std::u16string(260, u'a'));
    struct Case {
        const char16_t* value;
        std::u16string text;
        bool found;
    };
    // A value counts only if the whole text matches, ignoring case: a name without its .exe
    // extension is not found.
    const Case kCases[] = {
        {u"HAL_PATH", u"C:\\Program Files\\Brantomel\\KDX\\KDXHJ_0002_0.exe", true},
        {u"hal_path", u"c:\\program files\\brantomel\\kdx\\kdxhj_0002_0.EXE", true},
        {u"HAL_PATH", u"C:\\Program Files\\Brantomel\\KDX\\KDXHJ_0002_0", false},
        {u"TWAIN_DS_PATH", u"C:\\Windows\\twain_32\\KDX\\KDX.ds", true},
        {u"Missing", u"", false},
        {u"Long", std::u16string(260, u'a'), false},  // 261 characters with its terminator
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(plat::toUtf8(c.text));
        EXPECT_EQ(CZRNHALScannerBase::DeviceKeyHasValue(c.value, c.text), c.found);
    }
    // The 13 characters form a list of strings ended by an empty string: "a#b", "#c#", then the
    // empty end; "d#" lies past that end.
    std::u16string multi(u"a#b\0#c#\0\0d#\0", 13);
    // Only the '#' characters before the end of the list are replaced: 1 in "a#b" and 2 in "#c#"
    // make 3.
    EXPECT_EQ(CZRNHALScannerBase::HashToBackslash(multi.data()), 3u);
    EXPECT_EQ(multi, std::u16string(u"a\\b\0\\c\\\0\0d#\0", 13));
}

}  // namespace
