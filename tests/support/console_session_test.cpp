/*
 * Tests CreateInConsoleSession, which binds a session-qualified class moniker to a class factory
 * and asks that factory for an instance. The first tests swap the process-wide class-object
 * activator for FakeActivator through ActivatorScope. The fake records the display name and IIDs
 * it receives and hands out a counted FakeFactory. The last test goes through the real runtime
 * after CoInitialize, with a class object registered in a temporary prefix. SessionMonikerPrefix
 * is checked on its own for which platform versions get session 0.
 */
#include "support/console_session.h"

#include <gtest/gtest.h>
#include <string>
#include "platform/com/activation.h"
#include "platform/com/apartment.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_objects.h"
#include "platform/com/com_ptr.h"
#include "platform/com/unknown.h"
#include "tests/testing/temp_prefix.h"

namespace {

using namespace plat;

// The expected display name in the first test is this CLSID written in registry form, so the two
// must change together.
constexpr CLSID kAgent{0x5A06CC06, 0x2B73, 0x4DD5, {0xA0, 0x26, 0x8A, 0x4F, 0x6E, 0xD4, 0x3A, 0x80}};
// The fake factory only records this IID. The real Agent in the last test does not answer it,
// which is why its second creation fails with E_NOINTERFACE.
constexpr IID kProperties{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// A class factory that records how it was asked and how often it was released.
struct FakeFactory final : IClassFactory {
    HRESULT create = S_OK;
    // Starts non-null, so a test can tell that CreateInstance overwrote it with the null outer
    // unknown passed by the code under test.
    IUnknown* outer = reinterpret_cast<IUnknown*>(1);
    IID askedFor{};
    // Begins at one, the fake's own reference. AddRef and Release only count and never free, so a
    // test can check that the count is back at 1 once the activator's extra reference is dropped.
    int references = 1;
    // Only its address is used, as the object handed out on success.
    int object = 0;
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return static_cast<ULONG>(++references); }
    ULONG Release() override { return static_cast<ULONG>(--references); }
    HRESULT CreateInstance(IUnknown* o, const IID& iid, void** out) override {
        outer = o;
        askedFor = iid;
        // *out is written only on success, so a failing create leaves the caller's pointer as the
        // code under test left it.
        if (SUCCEEDED(create)) *out = &object;
        return create;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// Replaces the runtime's class-object lookup. It records the moniker display name and the
// requested IID, then either returns the configured bind failure without touching *out, or returns
// its embedded factory with one extra reference.
struct FakeActivator final : ClassObjectActivator {
    FakeFactory factory;
    HRESULT bind = S_OK;
    std::u16string displayName;
    IID askedFor{};
    HRESULT bindToClassObject(std::u16string_view name, const IID& iid, void** out) override {
        displayName = name;
        askedFor = iid;
        if (FAILED(bind)) return bind;
        // This is the reference the caller must drop; the tests expect references back at 1
        // afterwards.
        factory.AddRef();
        *out = static_cast<IClassFactory*>(&factory);
        return S_OK;
    }
};

// Installs an activator for one scope and restores the one setClassObjectActivator returned, so a
// fake never outlives its test. Nested scopes must end in reverse order.
class ActivatorScope final {
  public:
    explicit ActivatorScope(ClassObjectActivator* a) : previous_(setClassObjectActivator(a)) {}
    ~ActivatorScope() { setClassObjectActivator(previous_); }

  private:
    ClassObjectActivator* previous_;
};

TEST(CreateInConsoleSession, BindsTheConsoleSessionMonikerAndCreatesTheInstance) {
    FakeActivator activator;
    ActivatorScope scope(&activator);
    void* object = nullptr;
    EXPECT_EQ(CreateInConsoleSession(kAgent, kProperties, &object), S_OK);
    EXPECT_EQ(activator.displayName, u"Session:Console!clsid:5A06CC06-2B73-4DD5-A026-8A4F6ED43A80");
    EXPECT_EQ(activator.askedFor, IID_IClassFactory);
    EXPECT_EQ(activator.factory.outer, nullptr);
    EXPECT_EQ(activator.factory.askedFor, kProperties);
    EXPECT_EQ(object, &activator.factory.object);
    EXPECT_EQ(activator.factory.references, 1);  // the factory was released
}

TEST(CreateInConsoleSession, ReturnsTheFailingStepsResult) {
    FakeActivator activator;
    ActivatorScope scope(&activator);
    // Starts non-null so the check below proves that a failed bind clears the output pointer.
    void* object = reinterpret_cast<void*>(1);
    activator.bind = hresultOf(0x800401E4);  // the moniker does not parse
    EXPECT_EQ(CreateInConsoleSession(kAgent, kProperties, &object), hresultOf(0x800401E4));
    EXPECT_EQ(object, nullptr);

    activator.bind = S_OK;
    activator.factory.create = E_NOINTERFACE;
    EXPECT_EQ(CreateInConsoleSession(kAgent, kProperties, &object), E_NOINTERFACE);
    // The factory reference from the bind is dropped even when CreateInstance fails.
    EXPECT_EQ(activator.factory.references, 1);

    // A null activator, nested inside the fake's scope, makes the lookup answer
    // REGDB_E_CLASSNOTREG; it is undone first when the test ends.
    ActivatorScope none(nullptr);
    EXPECT_EQ(CreateInConsoleSession(kAgent, kProperties, &object), REGDB_E_CLASSNOTREG);
}

TEST(CreateInConsoleSession, UsesSessionZeroOnlyOnTheOldestPlatformVersions) {
    struct Case {
        DWORD major, minor;
        std::u16string_view prefix;
    };
    // Only versions below 5.1 get session 0, and the 0.0 case shows that a zero version falls to
    // the console form.
    constexpr Case kCases[] = {{4, 0, u"Session:0!clsid:"},        {5, 0, u"Session:0!clsid:"},
                               {5, 1, u"Session:Console!clsid:"},  {6, 0, u"Session:Console!clsid:"},
                               {10, 0, u"Session:Console!clsid:"}, {0, 0, u"Session:Console!clsid:"}};
    for (const Case& c : kCases)
        EXPECT_EQ(SessionMonikerPrefix(c.major, c.minor), c.prefix) << c.major << "." << c.minor;
}

class Agent final : public Object<IUnknown> {};

TEST(CreateInConsoleSession, CreatesAnInProcessClassThroughTheRuntimesActivation) {
    kdx::testing::TempPrefix prefix;         // activation reads the class keys of the prefix's registry
    ASSERT_EQ(CoInitialize(nullptr), S_OK);  // the runtime installs its activator
    ComPtr<IClassFactory> factory;
    // getClassFactory wraps createInstance<Agent> in a factory, which the runtime then holds under
    // the cookie until it is revoked.
    ASSERT_EQ(getClassFactory(createInstance<Agent>, IID_IClassFactory, factory.outVoid()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kAgent, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    // The module's live object count shows that exactly one Agent was made. After the
    // E_NOINTERFACE call it shows that no Agent is left alive, the earlier one included.
    const LONG before = moduleObjectCount();
    ComPtr<IUnknown> agent;
    EXPECT_EQ(CreateInConsoleSession(kAgent, IID_IUnknown, agent.outVoid()), S_OK);
    EXPECT_NE(agent.get(), nullptr);
    EXPECT_EQ(moduleObjectCount(), before + 1);
    EXPECT_EQ(CreateInConsoleSession(kAgent, kProperties, agent.outVoid()), E_NOINTERFACE);
    EXPECT_EQ(moduleObjectCount(), before);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    // Once the cookie is revoked, the same lookup reports the class as unregistered.
    EXPECT_EQ(CreateInConsoleSession(kAgent, IID_IUnknown, agent.outVoid()), REGDB_E_CLASSNOTREG);
    CoUninitialize();
}

}  // namespace
