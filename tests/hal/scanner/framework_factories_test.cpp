// The class objects a scanner keeps for its Reads' framework objects: found once, kept when the class is
// withdrawn, and asked for again while none was found.
#include "hal/scanner/framework_factories.h"

#include <gtest/gtest.h>
#include "platform/com/apartment.h"
#include "platform/com/class_objects.h"

namespace {

using plat::HRESULT;

constexpr plat::CLSID kCountedClass{
    0x5d3c9a41, 0x2b7e, 0x4f10, {0x9a, 0x6c, 0x13, 0x8e, 0x44, 0x0b, 0x71, 0xd2}};

// A class object of the process's class table that counts how often it was looked up (asked for its
// IClassFactory) and how many objects it made; the objects it makes are itself.
class CountingClassObject final : public plat::IClassFactory {
  public:
    HRESULT QueryInterface(const plat::IID& iid, void** object) override {
        *object = nullptr;
        if (iid == plat::IID_IClassFactory) ++lookups;
        if (iid != plat::IID_IUnknown && iid != plat::IID_IClassFactory) return plat::E_NOINTERFACE;
        *object = static_cast<plat::IClassFactory*>(this);
        AddRef();
        return plat::S_OK;
    }
    plat::ULONG AddRef() override { return ++references; }
    plat::ULONG Release() override { return --references; }
    HRESULT CreateInstance(plat::IUnknown* outer, const plat::IID& iid, void** object) override {
        if (outer) return plat::CLASS_E_NOAGGREGATION;
        ++created;
        return QueryInterface(iid, object);
    }
    HRESULT LockServer(plat::BOOL) override { return plat::S_OK; }

    int lookups = 0;
    int created = 0;
    plat::ULONG references = 1;  // the test's own
};

class FrameworkFactoriesTest : public ::testing::Test {
  protected:
    FrameworkFactoriesTest() { plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED); }
    ~FrameworkFactoriesTest() override { plat::CoUninitialize(); }

    plat::DWORD Register() {
        plat::DWORD cookie = 0;
        EXPECT_EQ(plat::CoRegisterClassObject(kCountedClass, &classObject_, plat::CLSCTX_INPROC_SERVER,
                                              plat::REGCLS_MULTIPLEUSE, &cookie),
                  plat::S_OK);
        return cookie;
    }
    HRESULT Create(FrameworkFactories& factories) {
        plat::IUnknown* object = nullptr;
        const HRESULT hr =
            factories.Create(kCountedClass, plat::IID_IUnknown, reinterpret_cast<void**>(&object));
        if (object) object->Release();
        return hr;
    }

    CountingClassObject classObject_;
};

TEST_F(FrameworkFactoriesTest, TheClassObjectIsFoundOnceAndKeptWhenTheClassIsWithdrawn) {
    const plat::DWORD cookie = Register();
    {
        FrameworkFactories factories;
        EXPECT_EQ(Create(factories), plat::S_OK);
        EXPECT_EQ(Create(factories), plat::S_OK);
        EXPECT_EQ(classObject_.lookups, 1);
        EXPECT_EQ(classObject_.created, 2);

        ASSERT_EQ(plat::CoRevokeClassObject(cookie), plat::S_OK);
        EXPECT_EQ(Create(factories), plat::S_OK);
        EXPECT_EQ(classObject_.created, 3);
        EXPECT_EQ(classObject_.lookups, 1);
    }
    EXPECT_EQ(classObject_.references, 1u);  // the kept class object went with its keeper
}

TEST_F(FrameworkFactoriesTest, AClassNotFoundAnswersAsCreatingItDoesAndIsAskedForAgain) {
    FrameworkFactories factories;
    EXPECT_EQ(Create(factories), plat::REGDB_E_CLASSNOTREG);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factories.Create(kCountedClass, plat::IID_IUnknown, &object), plat::REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);

    const plat::DWORD cookie = Register();
    EXPECT_EQ(Create(factories), plat::S_OK);
    EXPECT_EQ(classObject_.created, 1);
    EXPECT_EQ(plat::CoRevokeClassObject(cookie), plat::S_OK);
}

}  // namespace
