/*
 * Drives a service module built for one installed copy's path through its command-line switches,
 * then checks what each switch leaves behind. The checks cover the machine's and the user's
 * classes, the device key, the service manager's record, the COM security descriptors, message
 * boxes and trace lines. Each test opens a TempPrefix before touching the registry, and most seed
 * the device key, because registration writes into it and fails without it. Results are read back
 * as text through the kdx-reg and kdx-sc tools and compared whole or searched. A module's HAL
 * instance is initialised once before its first WinMain, and later switches on the same module
 * reuse it.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include "platform/base/hresult.h"
#include "platform/com/security_descriptor.h"
#include "platform/registry/unique_key.h"
#include "tests/hal/service/service_test_module.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/scm_daemon.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-reg/reg_command.h"
#include "tools/kdx-sc/sc_command.h"

namespace {

using kdx::testing::kDeviceKey0003;
using kdx::testing::MessageBoxes;
using kdx::testing::runTool;
using kdx::testing::ServiceTestModule;
using kdx::testing::SetRawValue;
using kdx::testing::TempPrefix;
using kdx::testing::TextBytes;
using kdx::testing::ToolRun;

// Path of the copy under test. The AppID key, the service name and the display name in the
// expected output all take its file name KDXHJ_0003_4; the AppID key holds it in upper case with
// its extension.
constexpr char16_t kInstance4[] = u"C:\\Program Files\\Brantomel\\KDX\\KDXHJ_0003_4.exe";

// Any non-zero exit of kdx-reg becomes the word missing, so a test can tell an absent key from an
// empty one.
std::string Dump(const std::string& key) {
    const ToolRun run = runTool(runKdxReg, {"dump", key});
    return run.code == 0 ? run.out : "missing";
}

// A failed query keeps the tool's error text after the prefix, so it equals NoService only when it
// failed with exactly that message.
std::string ServiceConfig(const std::string& name) {
    const ToolRun run = runTool(runKdxSc, {"qc", name});
    return run.code == 0 ? run.out : "missing: " + run.err;
}

// What kdx-sc qc answers for a name without a service record.
std::string NoService(const std::string& name) {
    return "missing: kdx-sc: qc " + name + ": error 1060\n";
}

// Registration answers E_FAIL when this key is absent (see
// AMissingDeviceKeyFailsAfterTheClassIsRegistered), so every test that expects success calls this
// first.
void MakeDeviceKey() {
    SetRawValue(kDeviceKey0003, u"FriendlyName", plat::REG_SZ, TextBytes(u"Telqa Orvandel"));
}

// The HAL instance must answer 0 before WinMain takes the switch; every WinMain call in these
// tests passes 1 as its last argument.
plat::HRESULT RunSwitch(ServiceTestModule& module, std::u16string_view commandLine) {
    EXPECT_EQ(module.InitHALInstance(), 0);
    return module.WinMain(commandLine, 1);
}

// Reads a binary value under HKEY_CLASSES_ROOT into a 1024-byte buffer. An unopenable key, a
// failed query (including a value longer than the buffer) or a value of another type all give an
// empty vector, which the caller cannot tell from an empty value.
std::vector<plat::BYTE> BinaryValue(const std::u16string& key, const char16_t* name) {
    plat::UniqueKey handle;
    if (plat::RegOpenKeyExW(plat::HKEY_CLASSES_ROOT, key.c_str(), 0, plat::KEY_READ, handle.out()) != 0)
        return {};
    std::vector<plat::BYTE> bytes(1024);
    plat::DWORD type = 0;
    plat::DWORD size = static_cast<plat::DWORD>(bytes.size());
    if (plat::RegQueryValueExW(handle.get(), name, nullptr, &type, bytes.data(), &size) != 0 ||
        type != plat::REG_BINARY)
        return {};
    // Cut to the byte count the query wrote back into size.
    bytes.resize(size);
    return bytes;
}

// Every key this instance's registration adds under Software\Classes apart from the AppID keys, in
// kdx-reg's dump order; the LocalServer32 default is the copy's path in quotes.
const std::string kClassesOfInstance4 =
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{F74A9C0B-B3E8-4FE8-8BB9-E32B64F69376}]\n"
    "@=\"ZRNHALKDX_4 Class\"\n"
    "\"AppID\"=\"{A2405D1F-37E7-4D3A-9A2D-7F2C27087254}\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{F74A9C0B-B3E8-4FE8-8BB9-E32B64F69376}\\Implemented "
    "Categories]\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{F74A9C0B-B3E8-4FE8-8BB9-E32B64F69376}\\Implemented "
    "Categories\\{011892E1-ADAA-4936-865A-2DBDE9AB0CFC}]\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{F74A9C0B-B3E8-4FE8-8BB9-E32B64F69376}\\LocalServer32]\n"
    "@=\"\\\"C:\\\\Program Files\\\\Brantomel\\\\KDX\\\\KDXHJ_0003_4.exe\\\"\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{F74A9C0B-B3E8-4FE8-8BB9-E32B64F69376}\\ProgID]\n"
    "@=\"ZRNHALKDXService.ZRNHALKDX_4.1\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{F74A9C0B-B3E8-4FE8-8BB9-E32B64F69376}\\TypeLib]\n"
    "@=\"{3666A89B-066A-45F1-8B15-E059A39BC64B}\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{F74A9C0B-B3E8-4FE8-8BB9-E32B64F69376}\\"
    "VersionIndependentProgID]\n"
    "@=\"ZRNHALKDXService.ZRNHALKDX_4\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\ZRNHALKDXService.ZRNHALKDX_4]\n"
    "@=\"ZRNHALKDX_4 Class\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\ZRNHALKDXService.ZRNHALKDX_4\\CLSID]\n"
    "@=\"{F74A9C0B-B3E8-4FE8-8BB9-E32B64F69376}\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\ZRNHALKDXService.ZRNHALKDX_4\\CurVer]\n"
    "@=\"ZRNHALKDXService.ZRNHALKDX_4.1\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\ZRNHALKDXService.ZRNHALKDX_4.1]\n"
    "@=\"ZRNHALKDX_4 Class\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\ZRNHALKDXService.ZRNHALKDX_4.1\\CLSID]\n"
    "@=\"{F74A9C0B-B3E8-4FE8-8BB9-E32B64F69376}\"\n"
    "\n";

// The seeded FriendlyName plus the values that registration adds to the device key.
const std::string kDeviceKeyAfterRegistration =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\{6bdd1fc6-810f-11d0-bec7-08002be2092f}"
    "\\0003]\n"
    "\"FriendlyName\"=\"Telqa Orvandel\"\n"
    "\"HAL_CLSID\"=\"{F74A9C0B-B3E8-4FE8-8BB9-E32B64F69376}\"\n"
    "\"INPROC_CLSID\"=\"{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}\"\n"
    "\"CONFIG_UI\"=\"KDXQJ.dll\"\n"
    "\"WIA_DRIVER\"=\"KDXWIAT.DLL\"\n"
    "\"WIA_UI\"=\"KDXWUI.DLL\"\n"
    "\"FIRMWARE_UPDATER\"=\"ZRNFWUpdQT57.exe\"\n"
    "\"COLOR_QA\"=\"ColorQA.xml\"\n"
    "\"STI_ESC\"=dword:00000000\n"
    "\"IMAGE_PROCESSING\"=\"OEM1\"\n"
    "\n";

// Registration writes this instance's class, its application id and the device key's values; the class of
// another instance stays as it was.
TEST(Registration, RegServerWritesOnlyThisInstance) {
    TempPrefix prefix;
    MakeDeviceKey();
    // A class of another instance, planted beforehand; both registration and unregistration must
    // leave it untouched.
    SetRawValue(u"Software\\Classes\\CLSID\\{F2293095-377E-456F-B75B-1F3A9E79B212}", u"", plat::REG_SZ,
                TextBytes(u"ZRNHALKDX_1 Class"));
    ServiceTestModule module(kInstance4);
    EXPECT_EQ(RunSwitch(module, u"-regserver"), plat::S_OK);
    // The machine dump holds the AppID pair (the executable's name pointing to the id, the id
    // naming the instance), then the planted class, then this instance's keys.
    EXPECT_EQ(Dump("HKLM\\Software\\Classes"),
              "[HKEY_LOCAL_MACHINE\\Software\\Classes]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\AppID]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\AppID\\KDXHJ_0003_4.EXE]\n"
              "\"AppID\"=\"{A2405D1F-37E7-4D3A-9A2D-7F2C27087254}\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\AppID\\{A2405D1F-37E7-4D3A-9A2D-7F2C27087254}]\n"
              "@=\"KDXHJ_0003_4\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{F2293095-377E-456F-B75B-1F3A9E79B212}]\n"
              "@=\"ZRNHALKDX_1 Class\"\n"
              "\n" +
                  kClassesOfInstance4);
    EXPECT_EQ(
        Dump("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0003"),
        kDeviceKeyAfterRegistration);
    // -regserver creates no service record and writes nothing under the current user.
    EXPECT_EQ(ServiceConfig("KDXHJ_0003_4"), NoService("KDXHJ_0003_4"));
    EXPECT_EQ(Dump("HKCU\\Software\\Classes"), "missing");

    // Unregistration takes this instance's keys away and keeps the AppID key and the other class.
    EXPECT_EQ(module.WinMain(u"-UnregServer", 1), plat::S_OK);
    // Only the emptied AppID and CLSID parents and the planted class remain.
    EXPECT_EQ(Dump("HKLM\\Software\\Classes"),
              "[HKEY_LOCAL_MACHINE\\Software\\Classes]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\AppID]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{F2293095-377E-456F-B75B-1F3A9E79B212}]\n"
              "@=\"ZRNHALKDX_1 Class\"\n"
              "\n");
}

// The first switch decides, in any case and after either sign; anything else starts the process as a local
// server, which a thread without an apartment cannot register its class on.
TEST(Registration, SwitchTable) {
    // One row per command line: the expected result, and whether the machine class, the user class
    // and the service record exist afterwards.
    struct Case {
        const char16_t* commandLine;
        plat::HRESULT hr;
        bool machineClass;
        bool userClass;
        bool service;
    };
    // In "-Embedding -RegServer" only the first switch counts. -UnregServerPerUser succeeds on a
    // fresh prefix with nothing to remove. An empty line falls through to the local-server start,
    // like -Embedding.
    const Case cases[] = {
        {u"-regserver", plat::S_OK, true, false, false},
        {u"/RegServer", plat::S_OK, true, false, false},
        {u"/Service", plat::S_OK, true, false, true},
        {u"-RegServerPerUser", plat::S_OK, false, true, false},
        {u"-UnregServerPerUser", plat::S_OK, false, false, false},
        {u"-Embedding", plat::CO_E_NOTINITIALIZED, false, false, false},
        {u"-Embedding -RegServer", plat::CO_E_NOTINITIALIZED, false, false, false},
        {u"", plat::CO_E_NOTINITIALIZED, false, false, false},
    };
    for (const Case& c : cases) {
        // Narrows each UTF-16 code unit to a char, which holds for these ASCII command lines, so a
        // failing row names its switch.
        SCOPED_TRACE(std::string(c.commandLine, c.commandLine + std::u16string_view(c.commandLine).size()));
        // Each row gets a fresh prefix, device key and module, so no row sees another row's
        // registration.
        TempPrefix prefix;
        MakeDeviceKey();
        ServiceTestModule module(kInstance4);
        EXPECT_EQ(RunSwitch(module, c.commandLine), c.hr);
        const std::string classKey =
            "\\Software\\Classes\\CLSID\\{F74A9C0B-B3E8-4FE8-8BB9-E32B64F69376}\\ProgID";
        // The ProgID subkey under a hive stands for the class being registered there.
        EXPECT_EQ(Dump("HKLM" + classKey) != "missing", c.machineClass);
        EXPECT_EQ(Dump("HKCU" + classKey) != "missing", c.userClass);
        // Any answer other than the no-record message means a service record exists.
        EXPECT_EQ(ServiceConfig("KDXHJ_0003_4") != NoService("KDXHJ_0003_4"), c.service);
    }
}

// The per-user switches write the current user's classes only, and take them away again.
TEST(Registration, PerUserSwitchesWriteOnlyTheUsersClasses) {
    TempPrefix prefix;
    MakeDeviceKey();
    ServiceTestModule module(kInstance4);
    EXPECT_EQ(RunSwitch(module, u"-RegServerPerUser"), plat::S_OK);
    // The per-user switch leaves the machine's classes absent.
    EXPECT_EQ(Dump("HKLM\\Software\\Classes"), "missing");
    // The user dump is searched rather than compared whole: for the AppID naming the instance and
    // for the versioned ProgID's CLSID link.
    const std::string user = Dump("HKCU\\Software\\Classes");
    EXPECT_NE(
        user.find("[HKEY_CURRENT_USER\\Software\\Classes\\AppID\\{A2405D1F-37E7-4D3A-9A2D-7F2C27087254}]\n"
                  "@=\"KDXHJ_0003_4\"\n"),
        std::string::npos)
        << user;
    EXPECT_NE(user.find("[HKEY_CURRENT_USER\\Software\\Classes\\ZRNHALKDXService.ZRNHALKDX_4.1\\CLSID]\n"),
              std::string::npos);
    EXPECT_EQ(module.WinMain(u"-UnregServerPerUser", 1), plat::S_OK);
    EXPECT_EQ(Dump("HKLM\\Software\\Classes"), "missing");
    // After unregistration only the empty AppID and CLSID keys remain under the user's classes.
    EXPECT_EQ(Dump("HKCU\\Software\\Classes"),
              "[HKEY_CURRENT_USER\\Software\\Classes]\n\n[HKEY_CURRENT_USER\\Software\\Classes\\AppID]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Classes\\CLSID]\n\n");
}

// Without MakeDeviceKey the switch answers E_FAIL, yet the class is already written by then, and
// no device key or Class parent is created.
TEST(Registration, AMissingDeviceKeyFailsAfterTheClassIsRegistered) {
    TempPrefix prefix;
    ServiceTestModule module(kInstance4);
    EXPECT_EQ(RunSwitch(module, u"-RegServer"), plat::E_FAIL);
    // Read through HKCR, which shows the class written under the machine's classes.
    EXPECT_NE(Dump("HKCR\\CLSID\\{F74A9C0B-B3E8-4FE8-8BB9-E32B64F69376}\\LocalServer32"), "missing");
    EXPECT_EQ(Dump("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class"), "missing");
}

// The service switch installs an automatic service of the copy's quoted path, names it in the application
// id and grants the world COM's execute right under the registering account.
TEST(Registration, ServiceInstallsTheServiceWithItsPermissions) {
    TempPrefix prefix;
    MakeDeviceKey();
    ServiceTestModule module(kInstance4);
    // Captures the message boxes shown while it lives; a successful install must show none.
    MessageBoxes boxes;
    EXPECT_EQ(RunSwitch(module, u"/Service"), plat::S_OK);
    // An automatic service that runs the quoted path as LocalSystem and depends on RPCSS, named
    // and displayed after the copy's file name.
    EXPECT_EQ(ServiceConfig("KDXHJ_0003_4"),
              "SERVICE_NAME: KDXHJ_0003_4\n"
              "TYPE: 0x10\n"
              "START_TYPE: 2 AUTO_START\n"
              "ERROR_CONTROL: 1\n"
              "BINARY_PATH_NAME: \"C:\\Program Files\\Brantomel\\KDX\\KDXHJ_0003_4.exe\"\n"
              "LOAD_ORDER_GROUP: \n"
              "DEPENDENCIES: RPCSS\n"
              "SERVICE_START_NAME: LocalSystem\n"
              "DISPLAY_NAME: KDXHJ_0003_4\n");
    // BinaryValue opens this relative to HKEY_CLASSES_ROOT.
    const std::u16string appId = u"AppID\\{A2405D1F-37E7-4D3A-9A2D-7F2C27087254}";
    EXPECT_TRUE(module.HasLocalService());
    const std::vector<plat::BYTE> launch = BinaryValue(appId, u"LaunchPermission");
    // Access and launch permissions must be the same bytes.
    EXPECT_EQ(BinaryValue(appId, u"AccessPermission"), launch);
    const auto decoded = plat::decodeSelfRelativeDescriptor(launch);
    // Stops the test before any field is read when the bytes do not decode.
    ASSERT_TRUE(decoded);
    // Owner and group are both expected as the SID built from the effective user id.
    // InitializeSecurity's descriptor instead takes its group from the effective group id.
    const std::string user = "S-1-22-1-" + std::to_string(::geteuid());
    const std::u16string userSid(user.begin(), user.end());
    EXPECT_EQ(decoded->owner, userSid);
    EXPECT_EQ(decoded->group, userSid);
    EXPECT_TRUE(decoded->hasDacl);
    // The DACL holds a single allowed entry for S-1-1-0.
    EXPECT_EQ(decoded->dacl,
              (std::vector<plat::DecodedAce>{{plat::ACCESS_ALLOWED_ACE_TYPE, 0, 1, u"S-1-1-0"}}));
    EXPECT_TRUE(boxes.lines.empty());

    // Registering again as a local server removes the service and LocalService: the next start is a
    // local server's.
    EXPECT_EQ(module.WinMain(u"-RegServer", 1), plat::S_OK);
    // The -RegServer run on the same module deletes the record created by /Service.
    EXPECT_EQ(ServiceConfig("KDXHJ_0003_4"), NoService("KDXHJ_0003_4"));
    EXPECT_FALSE(module.HasLocalService());
    EXPECT_TRUE(boxes.lines.empty());
}

// A path that fills the buffer installs nothing and shows nothing.
TEST(Registration, AnOverlongPathInstallsNoService) {
    TempPrefix prefix;
    MakeDeviceKey();
    ServiceTestModule module(kInstance4);
    // Only the first module is initialised. The second, whose path is over 300 characters long, is
    // asked to Install directly.
    ASSERT_EQ(module.InitHALInstance(), 0);
    ServiceTestModule overlong(u"C:\\" + std::u16string(300, u'a') + u"\\KDXHJ_0003_4.exe");
    MessageBoxes boxes;
    EXPECT_FALSE(overlong.Install());
    EXPECT_TRUE(boxes.lines.empty());
    // No record named KDXHJ is found afterwards.
    EXPECT_EQ(ServiceConfig("KDXHJ"), NoService("KDXHJ"));
}

// A running service that refuses the stop control is told about, then deleted; its record stays marked
// until it stops, so the new service cannot be created either. Each box has the service's name as caption.
TEST(Registration, ServiceRemovalFailuresAreShownUnderTheServicesName) {
    TempPrefix prefix;
    MakeDeviceKey();
    // Copies the test service binary onto the prefix's C: drive, so the record's path
    // C:\svc\kdx-test-service resolves to it.
    std::filesystem::create_directories(prefix.driveC() / "svc");
    std::filesystem::copy_file(KDX_TEST_SERVICE_PATH, prefix.driveC() / "svc" / "kdx-test-service");
    const std::string log = (prefix.root() / "service.log").native();
    // The record's command line hands the test service the log path and accept=0; the demand start
    // type leaves starting to the explicit start request below.
    ASSERT_EQ(runTool(runKdxSc, {"create", "KDXHJ_0003_4",
                                 "\"C:\\svc\\kdx-test-service\" " + log + " accept=0", "start=demand"})
                  .code,
              0);
    kdx::testing::ScmDaemon daemon;
    // The daemon must be up before the start request is sent.
    ASSERT_TRUE(daemon.ready()) << daemon.errors();
    ASSERT_EQ(runTool(runKdxSc, {"start", "KDXHJ_0003_4"}).code, 0);

    ServiceTestModule module(kInstance4);
    MessageBoxes boxes;
    // /Service fails: stopping the running service fails, and so does creating the new one while
    // the old record is still marked. Each failure is shown once.
    EXPECT_EQ(RunSwitch(module, u"/Service"), plat::E_FAIL);
    EXPECT_EQ(boxes.lines, (std::vector<std::u16string>{u"KDXHJ_0003_4: Could not stop service",
                                                        u"KDXHJ_0003_4: Could not start service"}));
    // The daemon must exit with 0 once the test is done.
    EXPECT_EQ(daemon.terminate(), 0);
}

// Construction, registration, the process's security and destruction trace themselves on the module's
// feature, with their arguments and results on its data feature; the pointer given as the class id prints its
// low 32 bits.
TEST(Registration, RegistrationTracesItsStepsWithTheirArgumentsAndResults) {
    TempPrefix prefix;
    MakeDeviceKey();
    kdx::testing::CapturingLogger logger;
    // Both features are opened at information level, so every Entered, Exited and argument line is
    // captured.
    logger.setLevel(u"HAL Service Module", LOG_INFORMATION);
    logger.setLevel(u"HAL Service Module.Data", LOG_INFORMATION);
    {
        // The module lives in this block, so its destructor's lines are written before the check
        // below.
        ServiceTestModule module(kInstance4);
        ASSERT_EQ(module.InitHALInstance(), 0);
        EXPECT_EQ(module.WinMain(u"/Service", 1), plat::S_OK);
        EXPECT_EQ(module.InitializeSecurity(), plat::S_OK);
        EXPECT_EQ(module.WinMain(u"-UnregServer", 1), plat::S_OK);
    }
    // Every captured line must come from one of the two features.
    for (const kdx::testing::LogLine& line : logger.lines())
        EXPECT_TRUE(line.feature == u"HAL Service Module" || line.feature == u"HAL Service Module.Data")
            << std::string(line.feature.begin(), line.feature.end());
    // Install's lines nest inside RegisterAppId, and SetCLSID runs inside RegisterServer before
    // its hr line. The null class-id pointer prints as 0x00000000.
    EXPECT_EQ(
        logger.texts(),
        (std::vector<std::u16string>{
            u"CZRNHALServiceModuleT::CTOR Entered.",
            u"CZRNHALServiceModuleT::CTOR Exited.",
            u"CZRNHALServiceModuleT::RegisterAppId Entered.",
            u"CZRNHALServiceModuleT::RegisterAppId: bool bService = 1",
            u"CZRNHALServiceModuleT::Install Entered.",
            u"CZRNHALServiceModuleT::Install Exited: (TRUE)",
            u"CZRNHALServiceModuleT::RegisterAppId Exited: (0x00000000)",
            u"CZRNHALServiceModuleT::RegisterServer Entered.",
            u"CZRNHALServiceModuleT::RegisterServer: BOOL bRegTypeLib = 1, const CLSID* pCLSID = 0x00000000",
            u"CZRNHALScannerServiceModule::SetCLSID Entered.",
            u"CZRNHALScannerServiceModule::SetCLSID Exited: (0x00000000)",
            u"CZRNHALServiceModuleT::RegisterServer: hr = 0x00000000",
            u"CZRNHALServiceModuleT::RegisterServer Exited: (0x00000000)",
            u"CZRNHALServiceModuleT::InitializeSecurity Entered.",
            u"CZRNHALServiceModuleT::InitializeSecurity Exited: (0x00000000)",
            u"CZRNHALServiceModuleT::UnregisterServer Entered.",
            u"CZRNHALServiceModuleT::UnregisterServer: BOOL bUnRegTypeLib = 1, const CLSID* pCLSID = "
            u"0x00000000",
            u"CZRNHALServiceModuleT::UnregisterServer: hr = 0x00000000",
            u"CZRNHALServiceModuleT::UnregisterServer Exited: (0x00000000)",
            u"CZRNHALServiceModuleT::~CTOR Entered.",
            u"CZRNHALServiceModuleT::~CTOR Exited.",
        }));
}

// The process's COM security: owner and group from the process's token (no thread has one), the world
// with COM's execute right; S_OK whether or not COM still took it.
TEST(Registration, InitializeSecurityHandsComTheAccountsDescriptor) {
    TempPrefix prefix;
    kdx::testing::CapturingLogger logger;
    // Only errors are captured, so after clear() the second call's refusal is the sole line.
    logger.setLevel(u"HAL Service Module", LOG_ERROR);
    ServiceTestModule module(kInstance4);
    ASSERT_EQ(module.InitHALInstance(), 0);
    EXPECT_EQ(module.InitializeSecurity(), plat::S_OK);
    // The descriptor handed to COM, read back in self-relative form.
    const auto decoded = plat::decodeSelfRelativeDescriptor(module.ProcessSecurity());
    ASSERT_TRUE(decoded);
    const std::string user = "S-1-22-1-" + std::to_string(::geteuid());
    // The expected group comes from the effective group id, unlike the registration descriptor's
    // group.
    const std::string group = "S-1-22-2-" + std::to_string(::getegid());
    EXPECT_EQ(decoded->owner, std::u16string(user.begin(), user.end()));
    EXPECT_EQ(decoded->group, std::u16string(group.begin(), group.end()));
    EXPECT_EQ(decoded->dacl,
              (std::vector<plat::DecodedAce>{{plat::ACCESS_ALLOWED_ACE_TYPE, 0, 1, u"S-1-1-0"}}));
    // COM takes its security once a process: the second call is refused, logged and answered S_OK.
    logger.clear();
    EXPECT_EQ(module.InitializeSecurity(), plat::S_OK);
    // The refusal's hr is logged, although the call still answers S_OK.
    EXPECT_EQ(logger.texts(), std::vector<std::u16string>{u"CoInitializeSecurity failed: hr = 0x80010119"});
}

}  // namespace
