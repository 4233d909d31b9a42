// QZKDX.dll as the runtime and the registration tools see it: its registry content, its per-user install,
// a registration failing in its class script, its class object and unload test, aggregation, and what
// the file exports and needs.
#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/utf.h"
#include "platform/com/apartment.h"
#include "platform/com/class_objects.h"
#include "platform/com/com_ptr.h"
#include "platform/com/server_exports.h"
#include "platform/files/module.h"
#include "platform/graphics/images.h"
#include "platform/graphics/picture.h"
#include "qz4hal/module/hardware_interface.h"
#include "tests/qz4hal/module/elf_dynamic.h"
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

// The built module and a variant built to fail, both given as paths by the build.
const std::filesystem::path kModule = QZKDX_MODULE;
const std::filesystem::path kFailingModule = QZKDX_FAILING_CLASS_MODULE;
// The module's path as seen inside the test prefix. It matches `folder_`, where the fixture copies
// the module.
constexpr char kInstalled[] = "C:\\Program Files\\Brantomel\\KDX\\QZKDX.dll";
constexpr plat::HRESULT kRefusedKeyName = static_cast<plat::HRESULT>(0x80070057);

// Turns a failing dump, such as for a missing key, into the fixed text "(no key)" so tests can
// compare against it.
std::string dump(const std::string& key) {
    const ToolRun run = runTool(runKdxReg, {"dump", key});
    return run.code == 0 ? run.out : "(no key)";
}

class QzkdxModule : public testing::Test {
  protected:
    // Runs after all members are built, so the copy lands in this test's fresh prefix and never
    // meets an existing file.
    QzkdxModule() {
        std::filesystem::create_directories(folder_);
        std::filesystem::copy_file(kModule, folder_ / "QZKDX.dll");
    }

    // The installed module registered for the machine, and its class created in this thread's apartment.
    static plat::ComPtr<IHardwareInterface> registeredScanner() {
        EXPECT_EQ(runTool(runKdxRegsvr, {kInstalled}).code, 0);
        plat::ComPtr<IHardwareInterface> scanner;
        EXPECT_EQ(plat::CoCreateInstance(CLSID_Scanner_KDX, nullptr, plat::CLSCTX_INPROC_SERVER,
                                         IID_IHardwareInterface, scanner.outVoid()),
                  plat::S_OK);
        return scanner;
    }

    TempPrefix prefix_;
    std::filesystem::path folder_ = prefix_.driveC() / "Program Files" / "Brantomel" / "KDX";
};

// The expected dump of the class key and its subkeys, in dump order. `module` must be given as the
// dump writes it, with doubled backslashes.
std::string classKeys(const std::string& root, const std::string& module) {
    const std::string key = "[" + root + "\\Software\\Classes\\CLSID\\{55C04371-8CF1-4E73-84B0-6F597A60D323}";
    return key + "]\n@=\"Scanner_KDX Class\"\n\n" + key + "\\Implemented Categories]\n\n" + key +
           "\\Implemented Categories\\{7E8EE208-5384-4bcf-8DA0-5F4ECA43D2A0}]\n\n" + key +
           "\\InprocServer32]\n@=\"" + module + "\"\n\"ThreadingModel\"=\"Apartment\"\n\n" + key +
           "\\ProgID]\n@=\"QuvQZ4.Hardware.KDX.1\"\n\n" + key +
           "\\TypeLib]\n@=\"{BDA1C4E1-0992-48F8-AFD0-C999A81F39BD}\"\n\n" + key +
           "\\VersionIndependentProgID]\n@=\"QuvQZ4.Hardware.KDX\"\n\n";
}

// `kInstalled` with each backslash doubled, as the dump writes string values.
constexpr char kInstalledInDump[] = "C:\\\\Program Files\\\\Brantomel\\\\KDX\\\\QZKDX.dll";

TEST_F(QzkdxModule, RegistersItsProgIdsClassCategoryTypeLibraryAndApplicationId) {
    const ToolRun run = runTool(runKdxRegsvr, {kInstalled});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\QuvQZ4.Hardware.KDX.1"),
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\QuvQZ4.Hardware.KDX.1]\n"
              "@=\"Scanner_KDX Class\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\QuvQZ4.Hardware.KDX.1\\CLSID]\n"
              "@=\"{55C04371-8CF1-4E73-84B0-6F597A60D323}\"\n"
              "\n");
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\QuvQZ4.Hardware.KDX"),
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\QuvQZ4.Hardware.KDX]\n"
              "@=\"Scanner_KDX Class\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\QuvQZ4.Hardware.KDX\\CLSID]\n"
              "@=\"{55C04371-8CF1-4E73-84B0-6F597A60D323}\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\QuvQZ4.Hardware.KDX\\CurVer]\n"
              "@=\"QuvQZ4.Hardware.KDX.1\"\n"
              "\n");
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\CLSID\\{55C04371-8CF1-4E73-84B0-6F597A60D323}"),
              classKeys("HKEY_LOCAL_MACHINE", kInstalledInDump));
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\AppID"),
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\AppID]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\AppID\\QZKDX.DLL]\n"
              "\"AppID\"=\"{57A62444-298E-4BB7-BA44-0BB78735359E}\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\AppID\\{57A62444-298E-4BB7-BA44-0BB78735359E}]\n"
              "@=\"QZKDX\"\n"
              "\n");
    EXPECT_EQ(
        dump("HKLM\\Software\\Classes\\TypeLib"),
        "[HKEY_LOCAL_MACHINE\\Software\\Classes\\TypeLib]\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Classes\\TypeLib\\{BDA1C4E1-0992-48F8-AFD0-C999A81F39BD}]\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Classes\\TypeLib\\{BDA1C4E1-0992-48F8-AFD0-C999A81F39BD}\\1.0]\n"
        "@=\"KDXQZ4HAL 1.0 Type Library\"\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Classes\\TypeLib\\{BDA1C4E1-0992-48F8-AFD0-C999A81F39BD}\\1.0\\0]\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Classes\\TypeLib\\{BDA1C4E1-0992-48F8-AFD0-C999A81F39BD}\\1.0\\0"
        "\\win32]\n"
        "@=\"C:\\\\Program Files\\\\Brantomel\\\\KDX\\\\QZKDX.dll\"\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Classes\\TypeLib\\{BDA1C4E1-0992-48F8-AFD0-C999A81F39BD}\\1.0"
        "\\FLAGS]\n"
        "@=\"0\"\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Classes\\TypeLib\\{BDA1C4E1-0992-48F8-AFD0-C999A81F39BD}\\1.0"
        "\\HELPDIR]\n"
        "@=\"C:\\\\Program Files\\\\Brantomel\\\\KDX\"\n"
        "\n");

    // Resolving a ProgID goes through COM, so COM is initialised for just this lookup.
    plat::CoInitializeEx(nullptr, plat::COINIT_APARTMENTTHREADED);
    plat::CLSID found{};
    EXPECT_EQ(plat::CLSIDFromProgID(u"QuvQZ4.Hardware.KDX", &found), plat::S_OK);
    EXPECT_EQ(found, CLSID_Scanner_KDX);
    plat::CoUninitialize();
}

TEST_F(QzkdxModule, UnregistrationRemovesItsKeysButKeepsAppIdAndClsid) {
    ASSERT_EQ(runTool(runKdxRegsvr, {kInstalled}).code, 0);
    const ToolRun run = runTool(runKdxRegsvr, {"-u", kInstalled});
    ASSERT_EQ(run.code, 0) << run.err;
    // After unregistration, only the empty CLSID, AppID and TypeLib parent keys remain.
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\QuvQZ4.Hardware.KDX.1"), "(no key)");
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\QuvQZ4.Hardware.KDX"), "(no key)");
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\CLSID"), "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID]\n\n");
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\AppID"), "[HKEY_LOCAL_MACHINE\\Software\\Classes\\AppID]\n\n");
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\TypeLib"),
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\TypeLib]\n\n");
}

// The module is copied under a different name; `InprocServer32` must name the file actually
// loaded.
TEST_F(QzkdxModule, RegistrationNamesTheFileItWasLoadedFromWhateverItIsCalled) {
    const auto other = prefix_.driveC() / "Apps";
    std::filesystem::create_directories(other);
    std::filesystem::copy_file(kModule, other / "ScannerModule.dll");
    ASSERT_EQ(runTool(runKdxRegsvr, {"C:\\Apps\\ScannerModule.dll"}).code, 0);
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\CLSID\\{55C04371-8CF1-4E73-84B0-6F597A60D323}"),
              classKeys("HKEY_LOCAL_MACHINE", "C:\\\\Apps\\\\ScannerModule.dll"));
}

TEST_F(QzkdxModule, InstallWithUserInAnyCaseRegistersForTheCurrentUserOnly) {
    struct Case {
        const char16_t* commandLine;
        bool perUser;
    };
    // Matching ignores case but needs the whole word: "users", a leading space and null register
    // for the machine.
    const Case kCases[] = {
        {u"USER", true}, {u"User", true}, {u"users", false}, {u" user", false}, {nullptr, false}};
    const LoadedModule module(plat::toUtf16(kInstalled));
    const auto install = module.entry<plat::DllInstallFunction>("DllInstall");
    ASSERT_TRUE(install);
    const std::string classKey = "Software\\Classes\\CLSID\\{55C04371-8CF1-4E73-84B0-6F597A60D323}";
    // Each case uninstalls with the same command line, and both hives must end up empty, so the
    // next case starts clean.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.commandLine ? plat::toUtf8(c.commandLine) : "(null)");
        ASSERT_EQ(install(plat::TRUE, c.commandLine), plat::S_OK);
        EXPECT_EQ(dump("HKCU\\" + classKey),
                  c.perUser ? classKeys("HKEY_CURRENT_USER", kInstalledInDump) : "(no key)");
        EXPECT_EQ(dump("HKLM\\" + classKey) != "(no key)", !c.perUser);
        EXPECT_EQ(
            dump("HKCU\\Software\\Classes\\TypeLib\\{BDA1C4E1-0992-48F8-AFD0-C999A81F39BD}") != "(no key)",
            c.perUser);
        EXPECT_EQ(dump("HKCU\\Software\\Classes\\AppID\\QZKDX.DLL") != "(no key)", c.perUser);
        ASSERT_EQ(install(plat::FALSE, c.commandLine), plat::S_OK);
        EXPECT_EQ(dump("HKCU\\" + classKey), "(no key)");
        EXPECT_EQ(dump("HKLM\\" + classKey), "(no key)");
        EXPECT_EQ(dump("HKCU\\Software\\Classes\\AppID\\QZKDX.DLL"), "(no key)");
    }
}

// A variant of the module whose class script fails after its first key.
TEST_F(QzkdxModule, AFailingClassScriptIsUndoneByInstallAndLeftByRegisterServer) {
    const LoadedModule module(plat::toUtf16(kFailingModule.string()));
    const auto install = module.entry<plat::DllInstallFunction>("DllInstall");
    const auto registerServer = module.entry<plat::DllRegisterServerFunction>("DllRegisterServer");
    ASSERT_TRUE(install && registerServer);

    // Install undoes the partial work: only the empty AppID parent key is left, and no TypeLib
    // key.
    EXPECT_EQ(install(plat::TRUE, nullptr), kRefusedKeyName);
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\AppID"), "[HKEY_LOCAL_MACHINE\\Software\\Classes\\AppID]\n\n");
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\QuvQZ4.Hardware.KDX.1"), "(no key)");
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\TypeLib"), "(no key)");

    // `DllRegisterServer` keeps the AppID keys written before the failure and writes nothing after
    // it.
    EXPECT_EQ(registerServer(), kRefusedKeyName);
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\AppID\\{57A62444-298E-4BB7-BA44-0BB78735359E}"),
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\AppID\\{57A62444-298E-4BB7-BA44-0BB78735359E}]\n"
              "@=\"QZKDX\"\n"
              "\n");
    EXPECT_NE(dump("HKLM\\Software\\Classes\\AppID\\QZKDX.DLL"), "(no key)");
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\TypeLib"), "(no key)");  // nothing after the failure
}

TEST_F(QzkdxModule, HandsOutOneFactoryAndCanUnloadOnlyWithoutObjectsAndLocks) {
    const LoadedModule module(plat::toUtf16(kInstalled));
    const auto getClassObject = module.entry<plat::DllGetClassObjectFunction>("DllGetClassObject");
    const auto canUnloadNow = module.entry<plat::DllCanUnloadNowFunction>("DllCanUnloadNow");
    ASSERT_TRUE(getClassObject && canUnloadNow);
    plat::CoInitializeEx(nullptr, plat::COINIT_APARTMENTTHREADED);
    {
        plat::ComPtr<plat::IUnknown> other;
        // The interface id is not a class this module serves, so the request is refused, the out
        // pointer stays null, and nothing is held.
        EXPECT_EQ(getClassObject(IID_IHardwareInterface, plat::IID_IClassFactory, other.outVoid()),
                  plat::CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_FALSE(other);
        EXPECT_EQ(canUnloadNow(), plat::S_OK);

        plat::ComPtr<plat::IClassFactory> factory, again;
        ASSERT_EQ(getClassObject(CLSID_Scanner_KDX, plat::IID_IClassFactory, factory.outVoid()), plat::S_OK);
        ASSERT_EQ(getClassObject(CLSID_Scanner_KDX, plat::IID_IUnknown, again.outVoid()), plat::S_OK);
        // Asking for IClassFactory and for IUnknown yields the same object, and while it is held
        // the module cannot unload.
        EXPECT_EQ(static_cast<plat::IUnknown*>(factory.get()), static_cast<plat::IUnknown*>(again.get()));
        EXPECT_EQ(canUnloadNow(), plat::S_FALSE);  // a factory handed out
        again.reset();

        plat::ComPtr<IHardwareInterface> scanner;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IHardwareInterface, scanner.outVoid()), plat::S_OK);
        factory->LockServer(plat::TRUE);
        factory.reset();
        EXPECT_EQ(canUnloadNow(), plat::S_FALSE);  // the object and the lock
        scanner.reset();
        EXPECT_EQ(canUnloadNow(), plat::S_FALSE);  // the lock
        // The first factory has been released, so a new one is fetched to release the lock.
        ASSERT_EQ(getClassObject(CLSID_Scanner_KDX, plat::IID_IClassFactory, factory.outVoid()), plat::S_OK);
        factory->LockServer(plat::FALSE);
        factory.reset();
    }
    // With every object, factory and lock gone, the module can unload again.
    EXPECT_EQ(canUnloadNow(), plat::S_OK);
    plat::CoUninitialize();
}

TEST_F(QzkdxModule, CreatedByClassIdAlsoInsideAnOuterObject) {
    plat::CoInitializeEx(nullptr, plat::COINIT_APARTMENTTHREADED);
    {
        const plat::ComPtr<IHardwareInterface> scanner = registeredScanner();
        ASSERT_TRUE(scanner);
        plat::ComPtr<plat::IUnknown> outer;
        ASSERT_EQ(scanner->QueryInterface(plat::IID_IUnknown, outer.outVoid()), plat::S_OK);

        plat::ComPtr<plat::IUnknown> inner;
        // Under COM aggregation rules, an object created inside an outer object may only be asked
        // for IUnknown, so asking for an interface fails.
        EXPECT_EQ(plat::CoCreateInstance(CLSID_Scanner_KDX, outer.get(), plat::CLSCTX_INPROC_SERVER,
                                         IID_IHardwareInterface, inner.outVoid()),
                  plat::CLASS_E_NOAGGREGATION);
        ASSERT_EQ(plat::CoCreateInstance(CLSID_Scanner_KDX, outer.get(), plat::CLSCTX_INPROC_SERVER,
                                         plat::IID_IUnknown, inner.outVoid()),
                  plat::S_OK);
        plat::ComPtr<IHardwareInterface> aggregated;
        ASSERT_EQ(inner->QueryInterface(IID_IHardwareInterface, aggregated.outVoid()), plat::S_OK);
        plat::ComPtr<plat::IUnknown> identity;
        ASSERT_EQ(aggregated->QueryInterface(plat::IID_IUnknown, identity.outVoid()), plat::S_OK);
        // The aggregated object delegates IUnknown to the outer object, yet its own inner unknown
        // stays a distinct pointer.
        EXPECT_EQ(identity.get(), outer.get());
        EXPECT_NE(inner.get(), outer.get());
    }
    // Everything is released by now, so COM may unload the module before uninitialising.
    plat::CoFreeUnusedLibraries();
    plat::CoUninitialize();
}

// The pictures come from the module's own artwork; each picture owns its icon, so none is left after it.
TEST_F(QzkdxModule, PresentsTheTwoCellsAndTheIconFromItsOwnArtwork) {
    plat::CoInitializeEx(nullptr, plat::COINIT_APARTMENTTHREADED);
    {
        const plat::ComPtr<IHardwareInterface> scanner = registeredScanner();
        ASSERT_TRUE(scanner);
        const plat::ImageObjectCounts before = plat::liveImageObjects();
        struct Case {
            plat::ULONG index;
            plat::LONG himetric;  // 36 or 48 pixels at 96 dots per inch
        };
        // 36 pixels at 96 dots per inch is 36 / 96 * 2540 = 952.5, or 953 HIMETRIC; 48 pixels
        // gives 1270.
        for (const Case c : {Case{0, 953}, Case{1, 953}, Case{2, 1270}}) {
            SCOPED_TRACE(c.index);
            plat::IPicture* picture = nullptr;
            ASSERT_EQ(scanner->GetPresentation(c.index, &picture), plat::S_OK);
            std::int16_t type = 0;
            plat::LONG width = 0, height = 0;
            plat::OLE_HANDLE handle = 0;
            EXPECT_EQ(picture->get_Type(&type), plat::S_OK);
            EXPECT_EQ(picture->get_Width(&width), plat::S_OK);
            EXPECT_EQ(picture->get_Height(&height), plat::S_OK);
            EXPECT_EQ(picture->get_Handle(&handle), plat::S_OK);
            EXPECT_EQ(type, plat::PICTYPE_ICON);
            EXPECT_EQ(width, c.himetric);
            EXPECT_EQ(height, c.himetric);
            EXPECT_NE(handle, 0u);
            // A count of 0 on release shows the caller held the only reference. The image object
            // counts after the loop show that each icon went with its picture.
            EXPECT_EQ(picture->Release(), 0u);
        }
        EXPECT_EQ(plat::liveImageObjects(), before);
        plat::IPicture* picture = nullptr;
        // Only indices 0 to 2 exist. Index 3 is refused and leaves the out pointer null.
        EXPECT_EQ(scanner->GetPresentation(3, &picture), plat::E_INVALIDARG);
        EXPECT_EQ(picture, nullptr);
    }
    plat::CoFreeUnusedLibraries();
    plat::CoUninitialize();
}

TEST(QzkdxFile, ExportsTheFiveEntryPointsAloneAndNeedsNoXmlLibrary) {
    const kdx::testing::ElfDynamic elf = kdx::testing::readElfDynamic(kModule);
    // Compared in sorted order, as `readElfDynamic` sorts exports; any extra export fails the
    // test.
    EXPECT_EQ(elf.exports, (std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllInstall",
                                                     "DllRegisterServer", "DllUnregisterServer"}));
    // Makes sure the loop below checks at least one library.
    ASSERT_FALSE(elf.needed.empty());
    // A sanitizer build links the sanitizers' runtimes into every module; they are no library of ours.
    const bool sanitized = !std::string_view(KDX_SANITIZERS).empty();
    const auto sanitizerRuntime = [](const std::string& library) {
        return library.starts_with("libasan.") || library.starts_with("libubsan.") ||
               library.starts_with("libtsan.");
    };
    for (const std::string& library : elf.needed) {
        SCOPED_TRACE(library);
        EXPECT_EQ(library.find("xml"), std::string::npos);
        // Every needed library must be one of the platform's own libraries or a standard runtime.
        EXPECT_TRUE(library.starts_with("libkdxplat_") || library.starts_with("libstdc++") ||
                    library.starts_with("libm.") || library.starts_with("libgcc_s") ||
                    library.starts_with("libc.") || (sanitized && sanitizerRuntime(library)));
    }
}

// The installer puts the module into the model folder and registers it there for the machine.
TEST(QzkdxInstall, KdxInstallCopiesAndRegistersTheModuleInTheModelFolder) {
    TempPrefix prefix;
    // Only `--from` is given, so the installer uses its default folder, and the test expects it to
    // register for the machine.
    const ToolRun install = runTool(runKdxInstall, {"--from", kModule.parent_path().string()});
    ASSERT_EQ(install.code, 0) << install.err;
    const auto installed = prefix.driveC() / "Program Files" / "Brantomel" / "KDX" / "QZKDX.dll";
    // The installed file must be byte for byte the built module, and only the machine hive may
    // hold its class key.
    EXPECT_EQ(kdx::testing::readFile(installed), kdx::testing::readFile(kModule));
    EXPECT_EQ(dump("HKLM\\Software\\Classes\\CLSID\\{55C04371-8CF1-4E73-84B0-6F597A60D323}"),
              classKeys("HKEY_LOCAL_MACHINE", kInstalledInDump));
    EXPECT_EQ(dump("HKCU\\Software\\Classes\\CLSID\\{55C04371-8CF1-4E73-84B0-6F597A60D323}"), "(no key)");
}

}  // namespace
