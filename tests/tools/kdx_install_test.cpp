/*
 * Runs the install tool from the driver's build folder into temporary prefixes and checks what it
 * leaves behind. That covers the device key and its values, the copied driver and framework
 * modules, their class registrations, the installer upgrade and uninstall records, and the user's
 * locale. One test creates each framework class through COM, to show that the written registration
 * is enough to load it. The last test checks that bad arguments exit with 2 and a missing source
 * with 1, with no registry key written.
 */
#include "tools/kdx-install/install_command.h"

#include <gtest/gtest.h>
#include <vector>
#include "framework/include/cancel_status.h"
#include "framework/include/raster_block_descriptor.h"
#include "framework/include/raster_blocks.h"
#include "framework/include/session_agent.h"
#include "framework/include/vbuffer.h"
#include "platform/base/utf.h"
#include "platform/com/apartment.h"
#include "platform/com/class_objects.h"
#include "platform/com/com_ptr.h"
#include "tests/testing/read_file.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-reg/reg_command.h"

namespace {

using kdx::testing::readFile;
using kdx::testing::runTool;
using kdx::testing::TempPrefix;
using kdx::testing::ToolRun;

// The built driver; its parent folder is the source for --from.
const std::filesystem::path kDriver = KDXJ_PATH;

TEST(KdxInstall, WritesTheDeviceKeyAndCopiesTheDriver) {
    TempPrefix prefix;
    // The instance id feeds two values: SymbolicName shows it lower-cased after usb#vid…#, and
    // DeviceInstanceID shows it upper-cased, as 6&2B1C&0&4.
    const ToolRun install =
        runTool(runKdxInstall, {"--prefix", prefix.root().string(), "--key", "0003", "--instance",
                                "6&2b1c&0&4", "--from", kDriver.parent_path().string()});
    ASSERT_EQ(install.code, 0) << install.err;
    EXPECT_EQ(install.out, "kdx-install: Telqa Orvandel installed as device 0003\n");

    const ToolRun dump = runTool(runKdxReg, {"dump", "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class"});
    ASSERT_EQ(dump.code, 0) << dump.err;
    // Backslashes are doubled twice, once by the dump's escaping and once by the C++ literal, so
    // the SymbolicName's leading four backslashes in the source stand for the two at the front of
    // the stored value.
    EXPECT_EQ(dump.out,
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-"
              "08002BE2092F}]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-"
              "08002BE2092F}"
              "\\0003]\n"
              "\"SymbolicName\"=\"\\\\\\\\?\\\\usb#vid_e9d2&pid_04e1#6&2b1c&0&4#{6bdd1fc6-810f-11d0-bec7-"
              "08002be2092f}\"\n"
              "\"FriendlyName\"=\"Telqa Orvandel\"\n"
              "\"DeviceInstanceID\"=\"USB\\\\VID_E9D2&PID_04E1\\\\6&2B1C&0&4\"\n"
              "\"HAL_MODEL\"=\"KDX\"\n"
              "\"HAL_PATH\"=\"C:\\\\Program Files\\\\Brantomel\\\\KDX\\\\KDXHJ_0003_0.exe\"\n"
              "\"TWAIN_DS_PATH\"=\"C:\\\\Windows\\\\twain_32\\\\KDX\\\\KDX.ds\"\n"
              "\"TWAIN_64_PATH\"=\"C:\\\\Windows\\\\twain_64\\\\KDX\\\\KDX.ds\"\n"
              // What the service copy's registration adds.
              "\"HAL_CLSID\"=\"{5A06CC06-2B73-4DD5-A026-8A4F6ED43A80}\"\n"
              "\"INPROC_CLSID\"=\"{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}\"\n"
              "\"CONFIG_UI\"=\"KDXQJ.dll\"\n"
              "\"WIA_DRIVER\"=\"KDXWIAT.DLL\"\n"
              "\"WIA_UI\"=\"KDXWUI.DLL\"\n"
              "\"FIRMWARE_UPDATER\"=\"ZRNFWUpdQT57.exe\"\n"
              "\"COLOR_QA\"=\"ColorQA.xml\"\n"
              "\"STI_ESC\"=dword:00000000\n"
              "\"IMAGE_PROCESSING\"=\"OEM1\"\n"
              "\n");

    // The driver is copied byte for byte into the vendor folder.
    const auto copied = prefix.driveC() / "Program Files" / "Brantomel" / "KDX" / "KDXJ.dll";
    EXPECT_EQ(readFile(copied), readFile(kDriver));
    // Guards against both reads being empty, which would let the comparison above pass.
    EXPECT_FALSE(readFile(copied).empty());
}

TEST(KdxInstall, InstallsAndRegistersTheFrameworkModulesByTheirVirtualPath) {
    TempPrefix prefix;
    // With no --key or --name, the defaults are installed.
    const ToolRun install = runTool(runKdxInstall, {"--from", kDriver.parent_path().string()});
    ASSERT_EQ(install.code, 0) << install.err;
    const auto folder = prefix.driveC() / "Program Files" / "Common Files" / "Brantomel" / "Framework";
    for (const char* module : {"ZRNMemBuffers.dll", "ZRNSessionAgent.dll"})
        EXPECT_EQ(readFile(folder / module), readFile(kDriver.parent_path() / module)) << module;
    // The utilities library, where the HAL service loads it from.
    EXPECT_EQ(readFile(folder.parent_path() / "ZRNUtils.dll"),
              readFile(kDriver.parent_path() / "ZRNUtils.dll"));
    // As above, this keeps an empty source from passing the comparison.
    EXPECT_FALSE(readFile(kDriver.parent_path() / "ZRNUtils.dll").empty());

    const ToolRun dump = runTool(
        runKdxReg, {"dump", "HKLM\\Software\\Classes\\CLSID\\{C289EC9A-8AE8-4068-8DF3-D45BE383F8FD}"});
    // The in-process server is recorded by its drive-C path, not by the build folder it was copied
    // from.
    EXPECT_EQ(dump.out,
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{C289EC9A-8AE8-4068-8DF3-D45BE383F8FD}]\n"
              "@=\"VBuffer\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{C289EC9A-8AE8-4068-8DF3-D45BE383F8FD}"
              "\\InprocServer32]\n"
              "@=\"C:\\\\Program Files\\\\Common Files\\\\Brantomel\\\\Framework\\\\ZRNMemBuffers.dll\"\n"
              "\"ThreadingModel\"=\"Both\"\n"
              "\n");

    // Every class is created by its class id through that registration.
    plat::CoInitializeEx(nullptr, plat::COINIT_APARTMENTTHREADED);
    // Each class id is paired with an interface it has to hand out.
    const std::pair<plat::CLSID, plat::IID> kClasses[] = {
        {CLSID_VBuffer, IID_IVBuffer},
        {CLSID_RasterBlocks, IID_IRasterBlocks},
        {CLSID_RasterBlockDescriptor, IID_IRasterBlockDescriptor},
        {CLSID_CancelStatus, IID_ICancelStatus},
        {CLSID_SessionAgent, IID_ISessionAgent},
    };
    for (const auto& [clsid, iid] : kClasses) {
        plat::ComPtr<plat::IUnknown> object;
        // CLSCTX_ALL lets COM use whichever server the registration names; any failure is reported
        // with the class id.
        EXPECT_EQ(plat::CoCreateInstance(clsid, nullptr, plat::CLSCTX_ALL, iid, object.outVoid()), plat::S_OK)
            << plat::toUtf8(plat::guidToString(clsid));
    }
    // Unused modules are released before the apartment is left.
    plat::CoFreeUnusedLibraries();
    plat::CoUninitialize();
}

TEST(KdxInstall, SecondInstallOverwritesItsOwnKeyOnly) {
    TempPrefix prefix;
    const std::string from = kDriver.parent_path().string();
    // Without --key the first install takes 0000, as the dump below shows. The third install,
    // again without --key, renames that same key and leaves 0001 alone.
    ASSERT_EQ(runTool(runKdxInstall, {"--from", from}).code, 0);
    ASSERT_EQ(runTool(runKdxInstall, {"--from", from, "--key", "0001", "--name", "Second scanner"}).code, 0);
    ASSERT_EQ(runTool(runKdxInstall, {"--from", from, "--name", "Renamed"}).code, 0);
    const std::string classKey =
        "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
    const ToolRun first = runTool(runKdxReg, {"dump", classKey + "\\0000"});
    const ToolRun second = runTool(runKdxReg, {"dump", classKey + "\\0001"});
    EXPECT_NE(first.out.find("\"FriendlyName\"=\"Renamed\"\n"), std::string::npos) << first.out;
    EXPECT_NE(second.out.find("\"FriendlyName\"=\"Second scanner\"\n"), std::string::npos) << second.out;
}

TEST(KdxInstall, RecordsTheSuitesVersionAndTheInstallingUsersLocale) {
    TempPrefix prefix;
    const std::string from = kDriver.parent_path().string();
    ASSERT_EQ(runTool(runKdxInstall, {"--from", from}).code, 0);
    const ToolRun upgrade = runTool(
        runKdxReg, {"dump", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes"});
    // The upgrade code subkey holds the product code as an empty-string value.
    EXPECT_EQ(upgrade.out,
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes\\"
              "8E3B1F6A2C0D4A57B9E61D3C5F7A9042]\n"
              "\"3F9C2B7D6E1A4C85B2D70E4F6A9C1B53\"=\"\"\n"
              "\n");
    const ToolRun uninstall =
        runTool(runKdxReg, {"dump", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"});
    EXPECT_EQ(uninstall.out,
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
              "{D7B2C9F3-A1E6-58C4-2B7D-E0F4A6C9B135}]\n"
              "\"DisplayVersion\"=\"1.0.0.1\"\n"  // the suite's "1, 0, 0, 1"
              "\n");
    // Without --locale no locale is written.
    EXPECT_EQ(runTool(runKdxReg, {"dump", "HKCU\\Control Panel"}).code, 1);

    struct Case {
        std::string name;
        std::string locale;
    };
    // Each locale name is paired with its expected eight-hex-digit Locale value; a dash form such
    // as zh-CN is accepted as well as the underscore forms, and C.UTF-8 gives 00000409.
    const Case cases[] = {{"de_DE.UTF-8", "00000407"},
                          {"zh-CN", "00000804"},
                          {"zh_TW.UTF-8", "00000404"},
                          {"C.UTF-8", "00000409"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each install rewrites the same International key, so each dump holds only that case's
        // two values.
        ASSERT_EQ(runTool(runKdxInstall, {"--from", from, "--locale", c.name}).code, 0);
        const ToolRun international = runTool(runKdxReg, {"dump", "HKCU\\Control Panel\\International"});
        EXPECT_EQ(international.out, "[HKEY_CURRENT_USER\\Control Panel\\International]\n\"LocaleName\"=\"" +
                                         c.name + "\"\n\"Locale\"=\"" + c.locale + "\"\n\n");
    }
}

TEST(KdxInstall, RefusesBadArgumentsWithoutTouchingThePrefix) {
    TempPrefix prefix;
    const std::string from = kDriver.parent_path().string();
    // Each case must be refused with exit code 2. The key has to be exactly four decimal digits,
    // and the instance may not be empty or contain # or a backslash. The name may not be empty,
    // and every option needs a value while unknown options are refused.
    const std::vector<std::vector<std::string>> kBad = {
        {"--key", "12"},       {"--key", "00a1"},      {"--key", "00001"},
        {"--instance", "a#b"}, {"--instance", "a\\b"}, {"--instance", ""},
        {"--name", ""},        {"--unknown", "x"},     {"--key"},
    };
    for (std::vector<std::string> args : kBad) {
        // The source is appended after the bad argument, so each run has a valid --from and only
        // the bad argument can cause the refusal.
        args.insert(args.end(), {"--from", from});
        EXPECT_EQ(runTool(runKdxInstall, args).code, 2) << args[0];
    }
    // A source folder that doesn't exist is a run failure, exit 1, not a usage error.
    EXPECT_EQ(runTool(runKdxInstall, {"--from", (prefix.root() / "nothing").string()}).code, 1);
    // Neither the refused runs nor the failed run wrote anything under HKLM\SYSTEM.
    EXPECT_EQ(runTool(runKdxReg, {"dump", "HKLM\\SYSTEM"}).code, 1);  // no key was written
}

}  // namespace
