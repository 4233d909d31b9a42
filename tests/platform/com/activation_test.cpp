/*
 * Drives COM activation against a temporary prefix. The fixture copies the test server to a
 * machine path and a user path on the prefix's drive C and registers it through the kdx-regsvr
 * command run in-process. The tests then check CoCreateInstance, CoGetClassObject and
 * CLSIDFromProgID. The cases cover ProgID lookup, each failure HRESULT, a per-user registration
 * overriding the machine's, unloading by CoFreeUnusedLibraries, aggregation, the in-process class
 * table, the tool's messages and session monikers. loaded() asks the dynamic loader, without
 * loading anything, whether a copy is resident.
 */
#include "platform/com/class_objects.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include "platform/base/utf.h"
#include "platform/com/activation.h"
#include "platform/com/class_factory.h"
#include "platform/com/com_ptr.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/com_test_support.h"
#include "tests/platform/com/test_server.h"
#include "tests/testing/temp_prefix.h"

namespace {

using namespace plat;
using kdx::testing::ApartmentScope;
using kdx::testing::kdxRegsvr;
using kdx::testing::TempPrefix;

// These are virtual Windows paths; native() maps them below the prefix's drive C, and a created
// object's ModulePath reports the same virtual path back.
constexpr char16_t kMachineModule[] = u"C:\\Program Files\\Brantomel\\KDX\\KDXCOMTEST.dll";
constexpr char16_t kUserModule[] = u"C:\\Users\\Public\\KDXCOMTEST.dll";
// No registered server serves this class id, so the cases write and delete its keys themselves;
// its text form ends in 8D7F, the id the session moniker cases expect REGDB_E_CLASSNOTREG for.
constexpr CLSID kUnregistered{0x3C0A51E0, 0x7D2B, 0x4E61, {0x9A, 0x11, 0x20, 0x5F, 0x6B, 0x7C, 0x8D, 0x7F}};

// A prefix with the test server installed twice (for the machine and for the user) and an apartment.
class Activation : public testing::Test {
  protected:
    // Both copies are the same server binary at different paths, so the path a created object
    // reports tells which registration was used.
    Activation() {
        install(kMachineModule);
        install(kUserModule);
    }
    // Unloads the server before the prefix and apartment members are destroyed, so no copy stays
    // resident into the next test, and clears the variable the tool test sets.
    ~Activation() override {
        CoFreeUnusedLibraries();
        ::unsetenv("KDXCOMTEST_REGISTER_RESULT");
    }

    // Drops the first three units (drive letter, colon, backslash), turns backslashes into slashes
    // and joins the rest to drive C: C:\Users\Public\KDXCOMTEST.dll becomes
    // driveC()/Users/Public/KDXCOMTEST.dll.
    std::filesystem::path native(std::u16string_view virtualPath) const {
        std::string path = toUtf8(virtualPath.substr(3));
        for (char& c : path)
            if (c == '\\') c = '/';
        return prefix_.driveC() / path;
    }
    // copy_file with default options throws if the target already exists.
    void install(std::u16string_view virtualPath) const {
        std::filesystem::create_directories(native(virtualPath).parent_path());
        std::filesystem::copy_file(COM_TEST_SERVER, native(virtualPath));
    }
    bool loaded(std::u16string_view virtualPath) const {
        // With RTLD_NOLOAD, dlopen returns a handle only for a module that is already loaded and
        // never loads one; the lookup still adds a reference, so the handle is closed at once to
        // leave the count as it was.
        void* handle = ::dlopen(native(virtualPath).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) ::dlclose(handle);
        return handle != nullptr;
    }
    // Keeps only the tool's exit code; the output and error texts are dropped.
    int regsvr(std::vector<std::string> args) const { return kdxRegsvr(args).code; }

    // The module path the created object reports, or the failing HRESULT as text.
    std::u16string createdBy(const CLSID& clsid, DWORD context = CLSCTX_INPROC_SERVER) const {
        ComPtr<ITestObject> object;
        const HRESULT hr = CoCreateInstance(clsid, nullptr, context, IID_ITestObject, object.outVoid());
        // Turns a failure into the same string type as a success so one EXPECT_EQ compares either;
        // failed() builds the same text from an expected HRESULT.
        if (FAILED(hr)) return u"failed " + toUtf16(std::to_string(static_cast<std::uint32_t>(hr)));
        Bstr path;
        object->ModulePath(path.out());
        return std::u16string(path.view());
    }

    // Writes HKCR\CLSID\{clsid}\InprocServer32's default value (a type of REG_NONE writes only the class
    // key).
    void registerServer(const CLSID& clsid, DWORD type, const std::u16string& text) const {
        // REG_NONE leaves off the InprocServer32 part, so only CLSID\{clsid} is created; the case
        // loop resets this key by deleting it under HKLM\Software\Classes.
        const std::u16string path =
            u"CLSID\\" + guidToString(clsid) + (type == REG_NONE ? u"" : u"\\InprocServer32");
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  0);
        // Only REG_SZ and REG_DWORD write a value. The size counts the terminator at two bytes per
        // UTF-16 unit, so "a.dll" takes (5 + 1) * 2 = 12 bytes.
        if (type == REG_SZ)
            RegSetValueExW(key, u"", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * 2));
        // A DWORD default value cannot name a server, and the cases expect activation to treat it
        // as no registration.
        if (type == REG_DWORD) {
            const DWORD value = 1;
            RegSetValueExW(key, u"", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
        }
        RegCloseKey(key);
    }

    // Members are destroyed in reverse order, so apartment_ is left before prefix_ goes away.
    TempPrefix prefix_;
    ApartmentScope apartment_;
};

// Converts through uint32_t so that codes with the high bit set print as positive decimals,
// matching createdBy's failure text.
std::u16string failed(HRESULT hr) {
    return u"failed " + toUtf16(std::to_string(static_cast<std::uint32_t>(hr)));
}

TEST_F(Activation, CreatesByClassIdAndByProgIdThroughCurVer) {
    ASSERT_EQ(regsvr({toUtf8(kMachineModule)}), 0);
    // The version-independent and the versioned ProgID both resolve to the same class.
    for (const char16_t* progId : {u"KdxComTest.Object", u"KdxComTest.Object.1"}) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_TestObject);
    }
    EXPECT_EQ(createdBy(CLSID_TestObject), kMachineModule);
    EXPECT_EQ(createdBy(CLSID_TestObject, CLSCTX_ALL), kMachineModule);
    // The same module serves CLSID_TestRefusing, so it also reports the machine path.
    EXPECT_EQ(createdBy(CLSID_TestRefusing), kMachineModule);

    // After unregistering, the ProgID and the class are both gone: CLSIDFromProgID answers
    // CO_E_CLASSSTRING and activation REGDB_E_CLASSNOTREG.
    ASSERT_EQ(regsvr({"-u", toUtf8(kMachineModule)}), 0);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"KdxComTest.Object", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(createdBy(CLSID_TestObject), failed(REGDB_E_CLASSNOTREG));
}

TEST_F(Activation, AnswersEachFailure) {
    ASSERT_EQ(regsvr({toUtf8(kMachineModule)}), 0);
    // Builds two broken modules: a text file that cannot be loaded, and a copy of PROBE_MODULE,
    // which loads but lacks DllGetClassObject, as its case's CO_E_ERRORINDLL shows.
    std::filesystem::create_directories(prefix_.driveC() / "Bad");
    { std::ofstream(prefix_.driveC() / "Bad/NotAModule.dll") << "text"; }
    std::filesystem::copy_file(PROBE_MODULE, prefix_.driveC() / "Bad/NoExports.dll");
    struct Case {
        const char* name;
        DWORD type;  // of InprocServer32's value; REG_NONE: a class key alone; REG_BINARY: nothing written
        std::u16string server;
        DWORD context;
        HRESULT expected;
    };
    // The cases follow activation's steps in order: class key, server key, value type, loading the
    // file, finding the export, and asking the module for the class. The last case shows that a
    // local-server-only request never uses the in-process entry.
    const Case kCases[] = {
        {"no class key", REG_BINARY, u"", CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
        {"no server key", REG_NONE, u"", CLSCTX_ALL, REGDB_E_CLASSNOTREG},
        {"value of the wrong type", REG_DWORD, u"", CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
        {"module not found", REG_SZ, u"C:\\Bad\\Missing.dll", CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
        {"file that is no module", REG_SZ, u"C:\\Bad\\NotAModule.dll", CLSCTX_INPROC_SERVER,
         CO_E_DLLNOTFOUND},
        {"no DllGetClassObject", REG_SZ, u"C:\\Bad\\NoExports.dll", CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
        {"class not served", REG_SZ, kMachineModule, CLSCTX_INPROC_SERVER, CLASS_E_CLASSNOTAVAILABLE},
        {"local server only", REG_SZ, kMachineModule, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no class key at all; the first case writes nothing, so it tests
        // exactly that state.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                       (u"Software\\Classes\\CLSID\\" + guidToString(kUnregistered)).c_str());
        if (c.type != REG_BINARY) registerServer(kUnregistered, c.type, c.server);
        // Seeded with a non-null value to show that a failing call clears the out pointer.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoGetClassObject(kUnregistered, c.context, nullptr, IID_IClassFactory, &object),
                  c.expected);
        EXPECT_EQ(object, nullptr);
        // CoCreateInstance is expected to fail with the same HRESULT as CoGetClassObject for every
        // case.
        EXPECT_EQ(CoCreateInstance(kUnregistered, nullptr, c.context, IID_IUnknown, &object), c.expected);
    }
    // A null out pointer gives E_POINTER even for a registered class.
    EXPECT_EQ(CoGetClassObject(CLSID_TestObject, CLSCTX_ALL, nullptr, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
    HRESULT outside = S_OK;
    // A new thread has entered no apartment, so activation there answers CO_E_NOTINITIALIZED. This
    // thread differs because the fixture's ApartmentScope keeps it in one.
    std::thread([&] {
        void* object = nullptr;
        outside = CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, IID_IUnknown, &object);
    }).join();
    EXPECT_EQ(outside, CO_E_NOTINITIALIZED);

    CLSID clsid{};
    // A missing ProgID, a backslash-qualified name and the empty string all give CO_E_CLASSSTRING;
    // only a null pointer gives E_INVALIDARG.
    for (const char16_t* progId : {u"KdxComTest.Missing", u"CLSID\\KdxComTest.Object", u""})
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
}

TEST_F(Activation, APerUserRegistrationIsPreferredOverTheMachines) {
    ASSERT_EQ(regsvr({toUtf8(kMachineModule)}), 0);
    // While both registrations exist, creation loads the user copy; once the user copy is
    // unregistered, creation falls back to the machine copy.
    ASSERT_EQ(regsvr({"-user", toUtf8(kUserModule)}), 0);
    EXPECT_EQ(createdBy(CLSID_TestObject), kUserModule);
    ASSERT_EQ(regsvr({"-u", "-user", toUtf8(kUserModule)}), 0);
    EXPECT_EQ(createdBy(CLSID_TestObject), kMachineModule);
}

TEST_F(Activation, FreeUnusedLibrariesUnloadsOnlyAModuleThatAnswersSOk) {
    ASSERT_EQ(regsvr({toUtf8(kMachineModule)}), 0);
    // Registering does not leave the server resident, so the first activation below is what loads
    // it.
    EXPECT_FALSE(loaded(kMachineModule));
    ComPtr<ITestObject> object;
    ASSERT_EQ(
        CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_ITestObject, object.outVoid()),
        S_OK);
    // While an object from the module lives, the module does not agree to unload, so it stays
    // resident.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(loaded(kMachineModule));
    object.reset();
    // Releasing the last object does not unload anything by itself; only the next
    // CoFreeUnusedLibraries does.
    EXPECT_TRUE(loaded(kMachineModule));  // until asked
    CoFreeUnusedLibraries();
    EXPECT_FALSE(loaded(kMachineModule));
    EXPECT_EQ(createdBy(CLSID_TestObject), kMachineModule);  // loads again
}

// An outer object that answers only IUnknown itself and counts its references.
struct Outer final : IUnknown {
    // Starts at 1 for the stack object's own reference, so any count above 1 is what the inner
    // object added.
    ULONG references = 1;
    HRESULT QueryInterface(const IID& iid, void** object) override {
        *object = iid == IID_IUnknown ? this : nullptr;
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    // Never deletes, because the object lives on the stack and the count is only observed.
    ULONG Release() override { return --references; }
};

TEST_F(Activation, AggregationIsAcceptedByOneClassAndRefusedByTheOther) {
    ASSERT_EQ(regsvr({toUtf8(kMachineModule)}), 0);
    Outer outer;
    ComPtr<IUnknown> inner;
    ASSERT_EQ(CoCreateInstance(CLSID_TestObject, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, inner.outVoid()),
              S_OK);
    // Creating the aggregate adds no reference to the outer object.
    EXPECT_EQ(outer.references, 1u);
    ComPtr<ITestObject> part;
    ASSERT_EQ(inner.as(part), S_OK);
    EXPECT_EQ(outer.references, 2u);  // the part's interface counts on the outer object
    ComPtr<IUnknown> identity;
    ASSERT_EQ(part.as(identity), S_OK);
    // Asking the part for IUnknown delegates to the outer object, so the identity is &outer.
    EXPECT_EQ(identity.get(), &outer);
    identity.reset();
    part.reset();
    inner.reset();
    EXPECT_EQ(outer.references, 1u);

    // Seeded non-null to show that refusal clears it. CLSID_TestRefusing refuses any outer object,
    // and CLSID_TestObject refuses one unless IUnknown is asked for.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_TestRefusing, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, &outer, CLSCTX_INPROC_SERVER, IID_ITestObject, &object),
              CLASS_E_NOAGGREGATION);
    CoFreeUnusedLibraries();
    EXPECT_FALSE(loaded(kMachineModule));  // nothing of it lives
}

// Served from the class table; its ModulePath names no module, so the result shows that the table
// answered.
class LocalObject final : public Object<ITestObject> {
  public:
    HRESULT ModulePath(BSTR* path) override {
        *path = SysAllocString(u"class table");
        return S_OK;
    }
};

TEST_F(Activation, TheClassTableComesBeforeTheRegistry) {
    ASSERT_EQ(regsvr({toUtf8(kMachineModule)}), 0);
    ComPtr<IClassFactory> factory;
    // One factory is registered twice: in-process under the test object's id, shadowing its
    // registry entry, and local-server-only under kUnregistered.
    ASSERT_EQ(getClassFactory(createInstance<LocalObject>, IID_IClassFactory, factory.outVoid()), S_OK);
    DWORD inproc = 0, local = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestObject, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &inproc),
              S_OK);
    ASSERT_EQ(
        CoRegisterClassObject(kUnregistered, factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &local),
        S_OK);
    EXPECT_EQ(createdBy(CLSID_TestObject), u"class table");
    EXPECT_EQ(createdBy(kUnregistered, CLSCTX_LOCAL_SERVER), u"class table");
    // CLSCTX_ALL matches the local-server entry. A purely in-process request does not match it and
    // falls through to the registry, where kUnregistered has no entry.
    EXPECT_EQ(createdBy(kUnregistered, CLSCTX_ALL), u"class table");
    EXPECT_EQ(createdBy(kUnregistered, CLSCTX_INPROC_SERVER), failed(REGDB_E_CLASSNOTREG));

    EXPECT_EQ(CoRevokeClassObject(inproc), S_OK);
    EXPECT_EQ(CoRevokeClassObject(local), S_OK);
    // A cookie can be revoked only once; revoking it again gives CO_E_OBJNOTREG.
    EXPECT_EQ(CoRevokeClassObject(local), CO_E_OBJNOTREG);
    // With the table entry revoked, the registry answers again.
    EXPECT_EQ(createdBy(CLSID_TestObject), kMachineModule);
    EXPECT_EQ(createdBy(kUnregistered, CLSCTX_LOCAL_SERVER), failed(REGDB_E_CLASSNOTREG));
    // A null class object is refused with E_INVALIDARG.
    EXPECT_EQ(CoRegisterClassObject(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, 0, &inproc),
              E_INVALIDARG);
}

TEST_F(Activation, KdxRegsvrSaysWhyItFailed) {
    const std::string machine = toUtf8(kMachineModule);
    // Exit code 1 means the module cannot be loaded or lacks the export the mode needs; the
    // message starts with the tool's name.
    const auto missing = kdxRegsvr({"C:\\Bad\\Missing.dll"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.starts_with("kdx-regsvr: cannot load C:\\Bad\\Missing.dll: ")) << missing.err;
    // The only newline is the last character, so the loader's reason after the colon stays on one
    // line.
    EXPECT_EQ(missing.err.find('\n'), missing.err.size() - 1);

    const std::string probe = PROBE_MODULE;
    // Each mode calls a different export: plain registration DllRegisterServer, -u
    // DllUnregisterServer, -user DllInstall. PROBE_MODULE has none of them.
    for (const auto& [args, exportName] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{{{probe}, "DllRegisterServer"},
                                                                       {{"-u", probe}, "DllUnregisterServer"},
                                                                       {{"-user", probe}, "DllInstall"}}) {
        const auto run = kdxRegsvr(args);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err, "kdx-regsvr: " + probe + " does not export " + exportName + "\n");
    }

    ::setenv("KDXCOMTEST_REGISTER_RESULT", "80070005", 1);
    // With the variable set, the expected message shows DllInstall failing with that value,
    // printed in hex, and the tool exits with 3; --prefix names the prefix root explicitly.
    const auto refused = kdxRegsvr({"--prefix", prefix_.root().string(), "-user", machine});
    EXPECT_EQ(refused.code, 3);
    EXPECT_EQ(refused.err, "kdx-regsvr: DllInstall failed with 0x80070005\n");
    ::unsetenv("KDXCOMTEST_REGISTER_RESULT");

    // Usage errors exit with 2: no arguments, an unknown flag, two modules, or --prefix without a
    // value.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"-x", machine}, {machine, machine}, {"--prefix"}})
        EXPECT_EQ(kdxRegsvr(args).code, 2);
}

TEST_F(Activation, SessionMonikersBindTheClassObjectThroughActivation) {
    ASSERT_EQ(regsvr({toUtf8(kMachineModule)}), 0);
    // The S_OK cases show that the registered server serves this class.
    const std::u16string id = u"3C0A51E0-7D2B-4E61-9A11-205F6B7C8D02";
    struct Case {
        std::u16string displayName;
        HRESULT expected;
    };
    // The accepted forms are a session of Console or a decimal number up to 4294967295, the
    // largest 32-bit value, followed by a brace-less id in either case. Everything else is
    // MK_E_SYNTAX: lower-case console, a number past 32 bits, a sign, an empty number, braces,
    // another scheme, a missing Session part, or extra or non-hex characters. The exception is an
    // unregistered id, which parses and then fails in activation with REGDB_E_CLASSNOTREG.
    const Case kCases[] = {
        {u"Session:Console!clsid:" + id, S_OK},
        {u"Session:0!clsid:" + id, S_OK},
        {u"Session:4294967295!clsid:" + id, S_OK},
        {u"Session:Console!clsid:3c0a51e0-7d2b-4e61-9a11-205f6b7c8d02", S_OK},
        {u"Session:Console!clsid:3C0A51E0-7D2B-4E61-9A11-205F6B7C8D7F", REGDB_E_CLASSNOTREG},
        {u"Session:Console!clsid:{" + id + u"}", MK_E_SYNTAX},
        {u"Session:4294967296!clsid:" + id, MK_E_SYNTAX},
        {u"Session:-1!clsid:" + id, MK_E_SYNTAX},
        {u"Session:!clsid:" + id, MK_E_SYNTAX},
        {u"Session:console!clsid:" + id, MK_E_SYNTAX},
        {u"Session:Console!progid:" + id, MK_E_SYNTAX},
        {u"Session:Console!clsid:" + id + u"0", MK_E_SYNTAX},
        {u"Session:Console!clsid:3C0A51E0-7D2B-4E61-9A11-205F6B7C8DXX", MK_E_SYNTAX},
        {u"clsid:" + id, MK_E_SYNTAX},
        {u"", MK_E_SYNTAX},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(toUtf8(c.displayName));
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(bindClassObject(c.displayName, IID_IClassFactory, factory.outVoid()), c.expected);
        // A factory comes back exactly when the bind succeeds, and it must then create a working
        // test object.
        EXPECT_EQ(factory.get() != nullptr, SUCCEEDED(c.expected));
        if (!factory) continue;
        ComPtr<ITestObject> object;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestObject, object.outVoid()), S_OK);
    }
}

}  // namespace
