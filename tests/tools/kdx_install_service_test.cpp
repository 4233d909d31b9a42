/*
 * Drives the install tool inside a fresh temporary prefix and reads back, with the registry and
 * service-control tools, what installing the service copy leaves behind. Install adds the --from
 * source, and Dump, ServiceConfig, HalPathOf and CopyOf read the results back. ServiceConfigText
 * builds the exact qc output expected of an installed copy. Each test opens with a TempPrefix, and
 * the running-service test also starts an ScmDaemon so that start and stop have a manager to
 * answer them. The last two tests run the copy directly, and then a shell script in its place, to
 * check exit codes.
 */
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include "platform/kernel/handle.h"
#include "platform/kernel/process.h"
#include "platform/kernel/process_start.h"
#include "platform/kernel/wait.h"
#include "tests/testing/read_file.h"
#include "tests/testing/scm_daemon.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-install/install_command.h"
#include "tools/kdx-reg/reg_command.h"
#include "tools/kdx-sc/sc_command.h"

namespace {

using kdx::testing::readFile;
using kdx::testing::runTool;
using kdx::testing::ScmDaemon;
using kdx::testing::TempPrefix;
using kdx::testing::ToolRun;

// The built service executable; its parent folder is the source that Install passes to --from.
const std::filesystem::path kService = KDXHJ_PATH;
// The device class key; each installed device gets a four-digit subkey here, which HalPathOf reads
// and the eleventh-instance test fills directly.
const std::string kClassKey =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

// --from comes first and the caller's arguments follow, so a test supplies only options such as
// --key or --name.
ToolRun Install(const std::vector<std::string>& more) {
    std::vector<std::string> args{"--from", kService.parent_path().string()};
    args.insert(args.end(), more.begin(), more.end());
    return runTool(runKdxInstall, args);
}

// Any nonzero exit of dump, such as for an absent key, becomes the word missing, so tests can
// compare absence as a plain string; the error text is dropped.
std::string Dump(const std::string& key) {
    const ToolRun run = runTool(runKdxReg, {"dump", key});
    return run.code == 0 ? run.out : "missing";
}

ToolRun ServiceConfig(const std::string& name) {
    return runTool(runKdxSc, {"qc", name});
}

// Joins the name under the vendor folder of the prefix's drive C; with an empty name it yields the
// folder itself, which TheCopysExitCodes creates.
std::filesystem::path CopyOf(const TempPrefix& prefix, const std::string& name) {
    return prefix.driveC() / "Program Files" / "Brantomel" / "KDX" / name;
}

// Finds the HAL_PATH line in the device key's dump and returns the text up to the next quote. 12
// is the length of the searched pattern, the quoted name, the equals sign and the opening quote.
// The value keeps the dump's escaping, so expected paths have doubled backslashes. A missing key
// or value gives an empty string.
std::string HalPathOf(const std::string& key4) {
    const std::string dump = Dump(kClassKey + "\\" + key4);
    const std::size_t at = dump.find("\"HAL_PATH\"=\"");
    return at == std::string::npos ? "" : dump.substr(at + 12, dump.find('"', at + 12) - at - 12);
}

// An automatic-start service whose binary is the quoted copy named after the service, running as
// LocalSystem with one dependency; only the name varies between devices.
std::string ServiceConfigText(const std::string& name) {
    return "SERVICE_NAME: " + name +
           "\n"
           "TYPE: 0x10\n"
           "START_TYPE: 2 AUTO_START\n"
           "ERROR_CONTROL: 1\n"
           "BINARY_PATH_NAME: \"C:\\Program Files\\Brantomel\\KDX\\" +
           name +
           ".exe\"\n"
           "LOAD_ORDER_GROUP: \n"
           "DEPENDENCIES: RPCSS\n"
           "SERVICE_START_NAME: LocalSystem\n"
           "DISPLAY_NAME: " +
           name + "\n";
}

// A fresh prefix read back as a person would: the service record, the copy and its registration.
TEST(KdxInstallService, RegistersTheCopyAsAnAutomaticService) {
    TempPrefix prefix;
    // On an empty prefix key 0003 gets instance digit 0, which gives the service name KDXHJ_0003_0
    // and the copy file of that name.
    const ToolRun install = Install({"--key", "0003"});
    ASSERT_EQ(install.code, 0) << install.err;
    EXPECT_EQ(install.out, "kdx-install: Telqa Orvandel installed as device 0003\n");
    EXPECT_EQ(install.err, "");

    const ToolRun config = ServiceConfig("KDXHJ_0003_0");
    ASSERT_EQ(config.code, 0) << config.err;
    EXPECT_EQ(config.out, ServiceConfigText("KDXHJ_0003_0"));
    // A real file, so the copy's own path carries its identity.
    const std::filesystem::path copy = CopyOf(prefix, "KDXHJ_0003_0.exe");
    EXPECT_FALSE(std::filesystem::is_symlink(copy));
    EXPECT_EQ(readFile(copy), readFile(kService));
    EXPECT_EQ(HalPathOf("0003"), "C:\\\\Program Files\\\\Brantomel\\\\KDX\\\\KDXHJ_0003_0.exe");

    // The copy's registration maps its upper-cased executable name to an AppID whose LocalService
    // names the service, and the class's LocalServer32 runs the quoted copy path.
    EXPECT_EQ(Dump("HKCR\\AppID\\KDXHJ_0003_0.EXE"),
              "[HKEY_CLASSES_ROOT\\AppID\\KDXHJ_0003_0.EXE]\n"
              "\"AppID\"=\"{B48C7553-D5AC-4963-9E6F-D5662FD6F605}\"\n\n");
    const std::string appId = Dump("HKCR\\AppID\\{B48C7553-D5AC-4963-9E6F-D5662FD6F605}");
    EXPECT_NE(appId.find("\"LocalService\"=\"KDXHJ_0003_0\"\n"), std::string::npos) << appId;
    EXPECT_EQ(Dump("HKCR\\CLSID\\{5A06CC06-2B73-4DD5-A026-8A4F6ED43A80}\\LocalServer32"),
              "[HKEY_CLASSES_ROOT\\CLSID\\{5A06CC06-2B73-4DD5-A026-8A4F6ED43A80}\\LocalServer32]\n"
              "@=\"\\\"C:\\\\Program Files\\\\Brantomel\\\\KDX\\\\KDXHJ_0003_0.exe\\\"\"\n\n");
}

// Each device key gets its own instance digit, and keeps it when installed again.
TEST(KdxInstallService, EachDeviceGetsItsOwnInstance) {
    TempPrefix prefix;
    // Key 0000 takes digit 0 first, so 0001 gets the next free digit, 1, which appears in its
    // path, service name and class.
    ASSERT_EQ(Install({"--key", "0000"}).code, 0);
    const ToolRun second = Install({"--key", "0001", "--name", "Second scanner"});
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(HalPathOf("0001"), "C:\\\\Program Files\\\\Brantomel\\\\KDX\\\\KDXHJ_0001_1.exe");
    EXPECT_EQ(ServiceConfig("KDXHJ_0001_1").out, ServiceConfigText("KDXHJ_0001_1"));
    // The second instance's class is its own.
    EXPECT_NE(Dump("HKCR\\CLSID\\{F2293095-377E-456F-B75B-1F3A9E79B212}"), "missing");
    // Installing both keys again, one with a new name, leaves each key's path and digit unchanged.
    ASSERT_EQ(Install({"--key", "0000", "--name", "Renamed"}).code, 0);
    ASSERT_EQ(Install({"--key", "0001"}).code, 0);
    EXPECT_EQ(HalPathOf("0000"), "C:\\\\Program Files\\\\Brantomel\\\\KDX\\\\KDXHJ_0000_0.exe");
    EXPECT_EQ(HalPathOf("0001"), "C:\\\\Program Files\\\\Brantomel\\\\KDX\\\\KDXHJ_0001_1.exe");
}

TEST(KdxInstallService, RefusesAnEleventhInstance) {
    TempPrefix prefix;
    // Takes digits 0 to 9 by writing only HAL_PATH values under keys 0110 to 0119, with no copies
    // or services behind them; for example n = 5 gives key 0115 and KDXHJ_0115_5.exe.
    for (int n = 0; n < 10; ++n) {
        const std::string key = "01" + std::to_string(10 + n);
        const std::string path =
            "C:\\Program Files\\Brantomel\\KDX\\KDXHJ_" + key + "_" + std::to_string(n) + ".exe";
        ASSERT_EQ(runTool(runKdxReg, {"set", kClassKey + "\\" + key, "HAL_PATH", "REG_SZ", path}).code, 0);
    }
    const ToolRun install = Install({"--key", "0003"});
    EXPECT_EQ(install.code, 1);
    EXPECT_EQ(install.err, "kdx-install: all ten service instances are in use\n");
    // The refused install writes no device key.
    EXPECT_EQ(Dump(kClassKey + "\\0003"), "missing");
    // A key that had an instance keeps it.
    const ToolRun again = Install({"--key", "0115"});
    EXPECT_EQ(again.code, 0) << again.err;
    // 0115 keeps digit 5 from its existing value even though no digit is free.
    EXPECT_EQ(HalPathOf("0115"), "C:\\\\Program Files\\\\Brantomel\\\\KDX\\\\KDXHJ_0115_5.exe");
}

// A service of the copy's name that runs is stopped before its copy is replaced and registered again.
TEST(KdxInstallService, InstallingAgainStopsTheRunningServiceFirst) {
    TempPrefix prefix;
    std::filesystem::create_directories(prefix.driveC() / "svc");
    // The test service is registered under the copy's service name as a demand-start service, with
    // its log path as its argument.
    std::filesystem::copy_file(KDX_TEST_SERVICE_PATH, prefix.driveC() / "svc" / "kdx-test-service");
    const std::string log = (prefix.root() / "service.log").native();
    ASSERT_EQ(
        runTool(runKdxSc, {"create", "KDXHJ_0003_0", "\"C:\\svc\\kdx-test-service\" " + log, "start=demand"})
            .code,
        0);
    // The manager starts only after the record exists; the start request below needs it running.
    ScmDaemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.errors();
    const ToolRun started = runTool(runKdxSc, {"start", "KDXHJ_0003_0"});
    ASSERT_NE(started.out.find("4 RUNNING"), std::string::npos) << started.out << started.err;

    // The install has to stop the running service, rewrite its record to the automatic
    // configuration and replace the copy, and still exit 0.
    const ToolRun install = Install({"--key", "0003"});
    ASSERT_EQ(install.code, 0) << install.err;
    EXPECT_EQ(ServiceConfig("KDXHJ_0003_0").out, ServiceConfigText("KDXHJ_0003_0"));
    const ToolRun stopped = runTool(runKdxSc, {"query", "KDXHJ_0003_0"});
    EXPECT_NE(stopped.out.find("1 STOPPED"), std::string::npos) << stopped.out << stopped.err;
    // The daemon has to shut down reporting 0 after the stop.
    EXPECT_EQ(daemon.terminate(), 0);
}

TEST(KdxInstallService, UninstallLeavesNoRecordFileOrKey) {
    TempPrefix prefix;
    ASSERT_EQ(Install({"--key", "0003"}).code, 0);
    ASSERT_EQ(Install({"--key", "0004"}).code, 0);
    // Uninstall is given no --from.
    const ToolRun uninstall = runTool(runKdxInstall, {"--key", "0003", "--uninstall"});
    ASSERT_EQ(uninstall.code, 0) << uninstall.err;
    EXPECT_EQ(uninstall.out, "kdx-install: device 0003 uninstalled\n");
    EXPECT_EQ(ServiceConfig("KDXHJ_0003_0").err, "kdx-sc: qc KDXHJ_0003_0: error 1060\n");
    EXPECT_FALSE(std::filesystem::exists(CopyOf(prefix, "KDXHJ_0003_0.exe")));
    EXPECT_EQ(Dump(kClassKey + "\\0003"), "missing");
    // Uninstall removes the copy's class and AppID keys as well as the device key and the service
    // record.
    EXPECT_EQ(Dump("HKCR\\CLSID\\{5A06CC06-2B73-4DD5-A026-8A4F6ED43A80}"), "missing");
    EXPECT_EQ(Dump("HKCR\\AppID\\{B48C7553-D5AC-4963-9E6F-D5662FD6F605}"), "missing");
    EXPECT_EQ(Dump("HKCR\\AppID\\KDXHJ_0003_0.EXE"), "missing");
    // The other device stays installed.
    EXPECT_EQ(ServiceConfig("KDXHJ_0004_1").out, ServiceConfigText("KDXHJ_0004_1"));
    EXPECT_TRUE(std::filesystem::exists(CopyOf(prefix, "KDXHJ_0004_1.exe")));
}

// Runs a program of the prefix with its arguments and waits: its exit status, or -1.
int RunProgram(const std::u16string& path, const std::u16string& arguments) {
    // The path is quoted so that the spaces in Program Files don't split the command line; the
    // arguments are appended as given.
    std::u16string line = u"\"" + path + u"\" " + arguments;
    // cb is set to the structure's size, and every other field is zeroed.
    plat::STARTUPINFOW startup{sizeof startup};
    plat::PROCESS_INFORMATION info{};
    // No handles are inherited, and the current environment and directory are used; a failed
    // launch returns -1 with nothing to close.
    if (!plat::CreateProcessW(nullptr, line.data(), nullptr, nullptr, plat::FALSE, 0, nullptr, nullptr,
                              &startup, &info))
        return -1;
    // The process handle is owned here and closed when the function returns.
    const plat::UniqueHandle process(info.hProcess);
    plat::WaitForSingleObject(process.get(), plat::INFINITE);
    plat::DWORD code = 0;
    // A failed exit-code query also gives -1, which the caller can't tell apart from a failed
    // launch.
    return plat::GetExitCodeProcess(process.get(), &code) ? static_cast<int>(code) : -1;
}

// A copy whose name yields no identity exits with -1 and registers nothing; a named copy's switch
// reports its HRESULT's low byte (the start serves its class as a local server and, with no client
// coming, ends after its idle time with S_OK).
TEST(KdxInstallService, TheCopysExitCodes) {
    TempPrefix prefix;
    std::filesystem::create_directories(CopyOf(prefix, ""));
    // Neither name carries an identity: one has no key or digit, and the other has a non-digit
    // instance. Each run reports 255, the -1 from the comment above seen as an unsigned exit byte.
    for (const char* name : {"KDXHJ.exe", "KDXHJ_0003_x.exe"}) {
        SCOPED_TRACE(name);
        std::filesystem::copy_file(kService, CopyOf(prefix, name));
        const std::string path = std::string("C:\\Program Files\\Brantomel\\KDX\\") + name;
        EXPECT_EQ(RunProgram(std::u16string(path.begin(), path.end()), u"-RegServer"), 255);
    }
    // Neither of the runs without an identity left any AppID or CLSID key.
    EXPECT_EQ(Dump("HKCR\\AppID"), "missing");
    EXPECT_EQ(Dump("HKCR\\CLSID"), "missing");
    std::filesystem::copy_file(kService, CopyOf(prefix, "KDXHJ_0003_2.exe"));
    // With digit 2 the name parses, so -Embedding serves as a local server until idle and exits 0.
    EXPECT_EQ(RunProgram(u"C:\\Program Files\\Brantomel\\KDX\\KDXHJ_0003_2.exe", u"-Embedding"), 0);
    // Without a device key the class is registered and the registration fails with E_FAIL.
    EXPECT_EQ(RunProgram(u"C:\\Program Files\\Brantomel\\KDX\\KDXHJ_0003_2.exe", u"/regserver"), 5);
}

// A copy whose registration fails makes the install fail with its exit code (the HRESULT's low byte, all
// a process's exit status holds): here a stand-in for KDXHJ.exe that answers E_FAIL's.
TEST(KdxInstallService, AFailingRegistrationOfTheCopyFailsTheInstall) {
    TempPrefix prefix;
    // The source folder mirrors the built one through symlinks, except that KDXHJ.exe becomes a
    // script that exits with 5.
    const std::filesystem::path from = prefix.root() / "from";
    std::filesystem::create_directories(from);
    for (const auto& entry : std::filesystem::directory_iterator(kService.parent_path()))
        if (entry.path().filename() != "KDXHJ.exe")
            std::filesystem::create_symlink(entry.path(), from / entry.path().filename());
    {
        // The stream is closed at the end of the block, before the permissions change and before
        // the install reads the file.
        std::ofstream failing(from / "KDXHJ.exe");
        failing << "#!/bin/sh\nexit 5\n";
    }
    // owner_all makes the script executable, so it can run as the copy.
    std::filesystem::permissions(from / "KDXHJ.exe", std::filesystem::perms::owner_all);
    const ToolRun install = runTool(runKdxInstall, {"--from", from.string(), "--key", "0003"});
    EXPECT_EQ(install.code, 1);
    // The error names the copy's drive-C path, the -Service switch it was run with and the code it
    // returned.
    EXPECT_EQ(install.err,
              "kdx-install: C:\\Program Files\\Brantomel\\KDX\\KDXHJ_0003_0.exe -Service failed with exit "
              "code 5\n");
    // A failed install prints no success line.
    EXPECT_EQ(install.out.find("installed as device"), std::string::npos) << install.out;
}

}  // namespace
