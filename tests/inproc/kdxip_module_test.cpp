// KDXIP.dll as the runtime and the registration tools see it: its registry content, its per-user
// install, its unload test, its interfaces and the panel path it names.
#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include <vector>
#include "framework/include/zrn_mem_mgr.h"
#include "framework/include/zrn_module.h"
#include "framework/include/zrn_ui_module.h"
#include "hal/contract/izrnhal.h"
#include "platform/base/utf.h"
#include "platform/com/apartment.h"
#include "platform/com/bstr.h"
#include "platform/com/class_objects.h"
#include "platform/com/com_ptr.h"
#include "platform/com/server_exports.h"
#include "platform/files/module.h"
#include "tests/testing/loaded_module.h"
#include "tests/testing/read_file.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-install/install_command.h"
#include "tools/kdx-reg/reg_command.h"
#include "tools/kdx-regsvr/regsvr_command.h"

namespace {

using kdx::testing::LoadedModule;
using kdx::testing::runTool;
using kdx::testing::TempPrefix;
using kdx::testing::ToolRun;

// The built module, named by the build definition KDXIP_MODULE; the fixture and the installer test
// copy it instead of registering it in place, so every registered path lies under the temporary
// prefix.
const std::filesystem::path kModule = KDXIP_MODULE;
// The class id the tests create and register; its braced text form is the one spelled out in the
// CLSID keys and ProgID values compared below.
constexpr plat::CLSID kClass{0x8F2CE1EB, 0xEC4E, 0x493F, {0x9B, 0x51, 0x37, 0x36, 0xF7, 0x43, 0xE2, 0xDD}};
// The path the tools and the runtime see; it resolves inside the TempPrefix drive C, where the
// fixture puts the copy, so it names a real file once the fixture has run.
constexpr char kInstalled[] = "C:\\Program Files\\Brantomel\\KDX\\KDXIP.dll";

// Any nonzero exit of kdx-reg becomes the sentinel "(no key)", so a comparison against it cannot
// tell a missing key from another tool failure; on success the whole output is returned for an
// exact match.
std::string dump(const std::string& key) {
    const ToolRun run = runTool(runKdxReg, {"dump", key});
    return run.code == 0 ? run.out : "(no key)";
}

// Each test gets a fresh temporary prefix with the module already copied to the folder kInstalled
// names, so registration and loading in the test act on that copy.
class KdxipModule : public testing::Test {
  protected:
    KdxipModule() {
        std::filesystem::create_directories(folder_);
        std::filesystem::copy_file(kModule, folder_ / "KDXIP.dll");
    }

    // Declared before folder_ so it is constructed first, because folder_'s initializer calls
    // prefix_.driveC().
    TempPrefix prefix_;
    std::filesystem::path folder_ = prefix_.driveC() / "Program Files" / "Brantomel" / "KDX";
};

// The dump lists subkeys by name.
constexpr char kClassKeys[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}]\n"
    "@=\"ZRNHALKDXInProc Class\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}\\Implemented "
    "Categories]\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}\\Implemented "
    "Categories\\{8457C2BA-C251-4067-96A9-020BBA31B91B}]\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}\\InprocServer32]\n"
    "@=\"C:\\\\Program Files\\\\Brantomel\\\\KDX\\\\KDXIP.dll\"\n"
    "\"ThreadingModel\"=\"Both\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}\\ProgID]\n"
    "@=\"ZRNHALKDXInProc.ZRNHALKDXInProc.1\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}\\Programmable]\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}\\TypeLib]\n"
    "@=\"{04A0AF3D-41C0-4910-B26B-B0E7FB2642F5}\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}"
    "\\VersionIndependentProgID]\n"
    "@=\"ZRNHALKDXInProc.ZRNHALKDXInProc\"\n"
    "\n";

// Registering through kdx-regsvr writes five trees, each compared whole, so one extra or missing
// value in any of them fails; the module path under InprocServer32 and win32, and HELPDIR as its
// folder, all come from the path given to the tool.
TEST_F(KdxipModule, RegistersTheClassItsProgIdsTheApplicationIdAndTheTypeLibrary) {
    const ToolRun run = runTool(runKdxRegsvr, {kInstalled});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\ZRNHALKDXInProc.ZRNHALKDXInProc.1"),
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\ZRNHALKDXInProc.ZRNHALKDXInProc.1]\n"
              "@=\"ZRNHALKDXInProc Class\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\ZRNHALKDXInProc.ZRNHALKDXInProc.1\\CLSID]\n"
              "@=\"{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}\"\n"
              "\n");
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\ZRNHALKDXInProc.ZRNHALKDXInProc"),
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\ZRNHALKDXInProc.ZRNHALKDXInProc]\n"
              "@=\"ZRNHALKDXInProc Class\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\ZRNHALKDXInProc.ZRNHALKDXInProc\\CLSID]\n"
              "@=\"{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\ZRNHALKDXInProc.ZRNHALKDXInProc\\CurVer]\n"
              "@=\"ZRNHALKDXInProc.ZRNHALKDXInProc.1\"\n"
              "\n");
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\CLSID\\{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}"), kClassKeys);
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\AppID"),
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\AppID]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\AppID\\KDXIP.DLL]\n"
              "\"AppID\"=\"{6F3386D7-32B6-4071-8B60-6B991704724F}\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\AppID\\{6F3386D7-32B6-4071-8B60-6B991704724F}]\n"
              "@=\"KDXIP\"\n"
              "\n");
    EXPECT_EQ(
        dump("HKLM\\Software\\Classes\\TypeLib"),
        "[HKEY_LOCAL_MACHINE\\Software\\Classes\\TypeLib]\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Classes\\TypeLib\\{04A0AF3D-41C0-4910-B26B-B0E7FB2642F5}]\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Classes\\TypeLib\\{04A0AF3D-41C0-4910-B26B-B0E7FB2642F5}\\1.0]\n"
        "@=\"ZRNHALKDXInProc 1.0 Type Library\"\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Classes\\TypeLib\\{04A0AF3D-41C0-4910-B26B-B0E7FB2642F5}\\1.0\\0]\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Classes\\TypeLib\\{04A0AF3D-41C0-4910-B26B-B0E7FB2642F5}\\1.0\\0"
        "\\win32]\n"
        "@=\"C:\\\\Program Files\\\\Brantomel\\\\KDX\\\\KDXIP.dll\"\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Classes\\TypeLib\\{04A0AF3D-41C0-4910-B26B-B0E7FB2642F5}\\1.0"
        "\\FLAGS]\n"
        "@=\"0\"\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Classes\\TypeLib\\{04A0AF3D-41C0-4910-B26B-B0E7FB2642F5}\\1.0"
        "\\HELPDIR]\n"
        "@=\"C:\\\\Program Files\\\\Brantomel\\\\KDX\"\n"
        "\n");

    // The versioned ProgID leads to the class, which the runtime then finds by its module.
    plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED);
    // Zero-initialized, so a lookup that leaves it untouched fails the comparison with kClass.
    plat::CLSID found{};
    EXPECT_EQ(plat::CLSIDFromProgID(u"ZRNHALKDXInProc.ZRNHALKDXInProc", &found), plat::S_OK);
    EXPECT_EQ(found, kClass);
    plat::CoUninitialize();
}

// Unregistering after registering removes every key the module wrote, while the parent keys CLSID,
// AppID and TypeLib stay in place, empty.
TEST_F(KdxipModule, UnregistrationRemovesItsKeysButKeepsAppIdAndClsid) {
    ASSERT_EQ(runTool(runKdxRegsvr, {kInstalled}).code, 0);
    const ToolRun run = runTool(runKdxRegsvr, {"-u", kInstalled});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\ZRNHALKDXInProc.ZRNHALKDXInProc.1"), "(no key)");
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\ZRNHALKDXInProc.ZRNHALKDXInProc"), "(no key)");
    // A key with no values and no subkeys dumps as its header line followed by one blank line.
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\CLSID"), "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID]\n\n");
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\AppID"), "[HKEY_LOCAL_MACHINE\\Software\\Classes\\AppID]\n\n");
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\TypeLib"),
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\TypeLib]\n\n");
}

// DllInstall picks the hive from its command line: the word user in any letter case selects the
// current user, while a longer word such as users, or a null line, falls back to the machine.
TEST_F(KdxipModule, InstallWithUserInAnyCaseRegistersForTheCurrentUserOnly) {
    struct Case {
        const char16_t* commandLine;
        bool perUser;
    };
    const Case kCases[] = {
        {u"User", true}, {u"user", true}, {u"USER", true}, {u"users", false}, {nullptr, false}};
    // The module is loaded straight from the installed copy without any prior registration, and
    // its exports are looked up by name.
    const LoadedModule module(plat::toUtf16(kInstalled));
    const auto install = module.entry<plat::DllInstallFunction>("DllInstall");
    ASSERT_TRUE(install);
    const std::string classKey = "Software\\Classes\\CLSID\\{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}";
    // Each case installs and then uninstalls, so the next case starts with neither hive holding
    // the class key.
    for (const Case& c : kCases) {
        // Labels any failure inside the loop with its command line; a null line is shown as
        // "(null)" since there is nothing to convert.
        SCOPED_TRACE(c.commandLine ? plat::toUtf8(c.commandLine) : "(null)");
        ASSERT_EQ(install(plat::TRUE, c.commandLine), plat::S_OK);
        // Exactly one hive must hold the class key: HKCU for the per-user cases and HKLM for the
        // rest; the AppID entry follows the same choice.
        EXPECT_EQ(dump("HKCU\\" + classKey) != "(no key)", c.perUser);
        EXPECT_EQ(dump("HKLM\\" + classKey) != "(no key)", !c.perUser);
        EXPECT_EQ(dump("HKCU\\Software\\Classes\\AppID\\KDXIP.DLL") != "(no key)", c.perUser);
        // Uninstalling with the same command line must clear the class key from both hives.
        ASSERT_EQ(install(plat::FALSE, c.commandLine), plat::S_OK);
        EXPECT_EQ(dump("HKCU\\" + classKey), "(no key)");
        EXPECT_EQ(dump("HKLM\\" + classKey), "(no key)");
    }
}

// DllCanUnloadNow must answer S_FALSE while either a created object or a server lock lives, and
// S_OK once both are gone.
TEST_F(KdxipModule, CanUnloadOnlyWhenNoObjectAndNoLockLives) {
    const LoadedModule module(plat::toUtf16(kInstalled));
    const auto getClassObject = module.entry<plat::DllGetClassObjectFunction>("DllGetClassObject");
    const auto canUnloadNow = module.entry<plat::DllCanUnloadNowFunction>("DllCanUnloadNow");
    ASSERT_TRUE(getClassObject && canUnloadNow);
    plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED);
    {
        plat::ComPtr<plat::IUnknown> other;
        // Passing an id the module does not serve as a class, here an interface id, yields
        // CLASS_E_CLASSNOTAVAILABLE and leaves the out pointer null.
        EXPECT_EQ(getClassObject(plat::IID_IZRNHAL, plat::IID_IClassFactory, other.outVoid()),
                  plat::CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_FALSE(other);

        plat::ComPtr<plat::IClassFactory> factory;
        ASSERT_EQ(getClassObject(kClass, plat::IID_IClassFactory, factory.outVoid()), plat::S_OK);
        plat::ComPtr<plat::IZRNHAL> hal;
        ASSERT_EQ(factory->CreateInstance(nullptr, plat::IID_IZRNHAL, hal.outVoid()), plat::S_OK);
        // The lock is taken before the factory is released, so after the reset both the lock and
        // the hal object keep the module loaded.
        factory->LockServer(plat::TRUE);
        factory.reset();
        EXPECT_EQ(canUnloadNow(), plat::S_FALSE);
        hal.reset();
        EXPECT_EQ(canUnloadNow(), plat::S_FALSE);  // the lock
        // The lock is released through a newly obtained factory; the final S_OK expected below
        // means the lock count belongs to the module, not to one factory instance.
        ASSERT_EQ(getClassObject(kClass, plat::IID_IClassFactory, factory.outVoid()), plat::S_OK);
        factory->LockServer(plat::FALSE);
        factory.reset();
    }
    // Every smart pointer went out of scope at the closing brace, so no object, factory or lock
    // remains.
    EXPECT_EQ(canUnloadNow(), plat::S_OK);
    plat::CoUninitialize();
}

// CoCreateInstance depends on the registration done first; the object must answer each listed
// interface, and each answer must lead back to the same IUnknown pointer.
TEST_F(KdxipModule, AnswersItsFiveInterfacesWithOneIdentityAlsoWhenAggregated) {
    ASSERT_EQ(runTool(runKdxRegsvr, {kInstalled}).code, 0);
    plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED);
    {
        plat::ComPtr<plat::IUnknown> object;
        ASSERT_EQ(plat::CoCreateInstance(kClass, nullptr, plat::CLSCTX_INPROC_SERVER, plat::IID_IUnknown,
                                         object.outVoid()),
                  plat::S_OK);
        const plat::IID kInterfaces[] = {plat::IID_IDispatch, plat::IID_IZRNHAL, IID_IZRNModule,
                                         IID_IZRNMemMgr, IID_IZRNUIModule};
        for (const plat::IID& iid : kInterfaces) {
            plat::ComPtr<plat::IUnknown> answered, identity;
            ASSERT_EQ(object->QueryInterface(iid, answered.outVoid()), plat::S_OK)
                << plat::toUtf8(plat::guidToString(iid));
            ASSERT_EQ(answered->QueryInterface(plat::IID_IUnknown, identity.outVoid()), plat::S_OK);
            // This is the COM identity rule: every interface of one object returns the same
            // IUnknown pointer when asked for it.
            EXPECT_EQ(identity.get(), object.get());
        }
        plat::ComPtr<plat::IDispatch> dispatch;
        plat::ComPtr<plat::IZRNHAL> hal;
        object.as(dispatch);
        object.as(hal);
        // The cast compiles because IZRNHAL derives from IDispatch; equal pointers mean the
        // IDispatch the object answers is the one inside its IZRNHAL.
        EXPECT_EQ(dispatch.get(), static_cast<plat::IDispatch*>(hal.get()));

        // Inside an outer object the class answers its inner unknown only, and its interfaces count on
        // the outer object.
        plat::ComPtr<plat::IUnknown> inner;
        // Under aggregation only IID_IUnknown may be requested at creation, so asking for IZRNHAL
        // with an outer object is refused.
        EXPECT_EQ(plat::CoCreateInstance(kClass, object.get(), plat::CLSCTX_INPROC_SERVER, plat::IID_IZRNHAL,
                                         inner.outVoid()),
                  plat::CLASS_E_NOAGGREGATION);
        // The outer object is simply another instance of the class, enough to give the inner one a
        // controlling unknown to delegate to.
        ASSERT_EQ(plat::CoCreateInstance(kClass, object.get(), plat::CLSCTX_INPROC_SERVER, plat::IID_IUnknown,
                                         inner.outVoid()),
                  plat::S_OK);
        plat::ComPtr<IZRNModule> module;
        ASSERT_EQ(inner->QueryInterface(IID_IZRNModule, module.outVoid()), plat::S_OK);
        plat::ComPtr<plat::IUnknown> outerIdentity;
        module->QueryInterface(plat::IID_IUnknown, outerIdentity.outVoid());
        EXPECT_EQ(outerIdentity.get(), object.get());
    }
    // Once every reference is released, this lets the runtime ask the module whether it can unload
    // and free it before the apartment ends.
    plat::CoFreeUnusedLibraries();
    plat::CoUninitialize();
}

// Registered from a folder other than the model folder, the UI interface names the panel module
// KDXQJ.dll in that same folder, so the path follows where the module lives.
TEST_F(KdxipModule, NamesThePanelBesideItselfInAnyFolder) {
    const auto other = prefix_.driveC() / "Folder F";
    std::filesystem::create_directories(other);
    std::filesystem::copy_file(kModule, other / "KDXIP.dll");
    ASSERT_EQ(runTool(runKdxRegsvr, {"C:\\Folder F\\KDXIP.dll"}).code, 0);
    plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED);
    {
        plat::ComPtr<IZRNUIModule> ui;
        ASSERT_EQ(plat::CoCreateInstance(kClass, nullptr, plat::CLSCTX_INPROC_SERVER, IID_IZRNUIModule,
                                         ui.outVoid()),
                  plat::S_OK);
        plat::Bstr path;
        EXPECT_EQ(ui->DLLPath(path.out()), plat::S_OK);
        EXPECT_EQ(path.view(), u"C:\\Folder F\\KDXQJ.dll");
        EXPECT_EQ(ui->DLLPath(nullptr), plat::E_FAIL);
    }
    plat::CoFreeUnusedLibraries();
    plat::CoUninitialize();
}

// The installer puts the module into the model folder and registers it there for the machine.
TEST(KdxipInstall, KdxInstallCopiesAndRegistersTheModuleInTheModelFolder) {
    // No fixture here, so the prefix starts without the module, and the installer must copy it
    // from the build folder passed with --from.
    TempPrefix prefix;
    const ToolRun install = runTool(runKdxInstall, {"--from", kModule.parent_path().string()});
    ASSERT_EQ(install.code, 0) << install.err;
    const auto installed = prefix.driveC() / "Program Files" / "Brantomel" / "KDX" / "KDXIP.dll";
    // The installed file must match the built module byte for byte.
    EXPECT_EQ(kdx::testing::readFile(installed), kdx::testing::readFile(kModule));
    // The installer's machine registration must equal the class tree kdx-regsvr writes, with
    // nothing under the current user.
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\CLSID\\{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}"), kClassKeys);
    EXPECT_EQ(dump("HKCU\\Software\\Classes\\CLSID\\{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}"), "(no key)");
}

}  // namespace
