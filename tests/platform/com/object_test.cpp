/*
 * Tests the Object base, createObject, createInstance, ComPtr and getClassFactory with two test
 * interfaces. Counter implements both interfaces itself. AggregatedCounter accepts an outer
 * object, and Composite creates one as its part and answers the part's ICounter through
 * otherInterface. Each test compares moduleObjectCount before and after, to show that each object
 * goes only when its last reference does.
 */
#include "platform/com/com_object.h"

#include <gtest/gtest.h>
#include "platform/base/utf.h"
#include "platform/com/class_factory.h"
#include "platform/com/com_ptr.h"

// Two interfaces of our own for the object tests.
struct ICounter : plat::IUnknown {
    virtual plat::LONG Next() = 0;

  protected:
    // The destructor is protected, so code holding an interface pointer cannot delete through it
    // and must use Release.
    ~ICounter() = default;
};
struct INamed : plat::IUnknown {
    virtual const char16_t* Name() = 0;

  protected:
    ~INamed() = default;
};
inline constexpr plat::IID IID_ICounter{0x6A1D0001, 0x4B1E, 0x4C2D, {0x8E, 0x01, 0, 0, 0, 0, 0, 1}};
inline constexpr plat::IID IID_INamed{0x6A1D0002, 0x4B1E, 0x4C2D, {0x8E, 0x01, 0, 0, 0, 0, 0, 2}};
// These specializations tie each test interface type to its IID for code that looks it up through
// plat::InterfaceId.
template <>
struct plat::InterfaceId<ICounter> {
    static constexpr const IID& value = IID_ICounter;
};
template <>
struct plat::InterfaceId<INamed> {
    static constexpr const IID& value = IID_INamed;
};

namespace {

using namespace plat;

class Counter final : public Object<ICounter, INamed> {
  public:
    LONG Next() override { return ++next_; }
    const char16_t* Name() override { return u"counter"; }

  private:
    LONG next_ = 0;
};

class AggregatedCounter final : public Object<ICounter> {
  public:
    // Marks the class as accepting an outer object; Counter lacks this and is refused with
    // CLASS_E_NOAGGREGATION.
    static constexpr Aggregation kAggregation = Aggregation::Accepted;
    // Hands the outer object to Object, so the part's references count on the outer object and its
    // QueryInterface reaches the outer's interfaces.
    explicit AggregatedCounter(IUnknown* outer) : Object(outer) {}
    LONG Next() override { return 7; }
};

// Holds an AggregatedCounter inside and answers its ICounter as its own.
class Composite final : public Object<INamed> {
  public:
    Composite() {
        // The INamed base serves as this object's IUnknown identity, which the part is given as
        // its outer object.
        IUnknown* self = static_cast<INamed*>(this);
        // Asks for IID_IUnknown because an aggregate is accepted only for that.
        result_ = createObject<AggregatedCounter>(self, IID_IUnknown, reinterpret_cast<void**>(&part_));
    }
    ~Composite() override {
        // Composite owns the part's own IUnknown, so it releases it.
        if (part_) part_->Release();
    }
    const char16_t* Name() override { return u"composite"; }
    // Keeps the creation's HRESULT; a failed creation still makes the Composite, with part_ left
    // null.
    HRESULT result_ = E_FAIL;

  protected:
    IUnknown* otherInterface(const IID& iid) override {
        void* found = nullptr;
        // Only ICounter is forwarded, and only when the part provides it.
        if (!part_ || iid != IID_ICounter || FAILED(part_->QueryInterface(iid, &found))) return nullptr;
        static_cast<IUnknown*>(found)->Release();  // the reference went to this object; find() adds its own
        return static_cast<IUnknown*>(found);
    }

  private:
    IUnknown* part_ = nullptr;
};

TEST(Object, AnswersItsInterfacesWithOneIdentity) {
    const LONG before = moduleObjectCount();
    ComPtr<ICounter> counter;
    ASSERT_EQ(createObject<Counter>(nullptr, IID_ICounter, counter.outVoid()), S_OK);
    // The new object adds one to the module count, and canUnloadModule answers S_FALSE while it
    // lives.
    EXPECT_EQ(moduleObjectCount(), before + 1);
    EXPECT_EQ(canUnloadModule(), S_FALSE);

    struct Case {
        const IID& iid;
        HRESULT expected;
    };
    const Case kCases[] = {
        {IID_ICounter, S_OK}, {IID_INamed, S_OK}, {IID_IUnknown, S_OK}, {IID_IClassFactory, E_NOINTERFACE}};
    ComPtr<IUnknown> identity;
    ASSERT_EQ(counter->QueryInterface(IID_IUnknown, identity.outVoid()), S_OK);
    for (const Case& c : kCases) {
        SCOPED_TRACE(toUtf8(guidToString(c.iid)));
        // Seeded non-null to show that a failing QueryInterface clears the output.
        void* found = reinterpret_cast<void*>(1);
        EXPECT_EQ(counter->QueryInterface(c.iid, &found), c.expected);
        if (FAILED(c.expected)) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ComPtr<IUnknown> held;
        held.attach(static_cast<IUnknown*>(found));
        ComPtr<IUnknown> again;
        // Every interface returns the same IUnknown pointer as identity.
        ASSERT_EQ(held->QueryInterface(IID_IUnknown, again.outVoid()), S_OK);
        EXPECT_EQ(again.get(), identity.get());
    }
    EXPECT_EQ(counter->QueryInterface(IID_ICounter, nullptr), E_POINTER);

    ComPtr<INamed> named;
    ASSERT_EQ(counter.as(named), S_OK);
    EXPECT_EQ(std::u16string_view(named->Name()), u"counter");
    EXPECT_EQ(counter->AddRef(), 4u);  // counter, identity, named and this one
    EXPECT_EQ(counter->Release(), 3u);
    counter.reset();
    identity.reset();
    // Counter lives on because named still holds a reference; it goes only when named does.
    EXPECT_EQ(moduleObjectCount(), before + 1);
    named.reset();
    EXPECT_EQ(moduleObjectCount(), before);
}

// Each way a holder takes or gives up a reference leaves every object with the count it should have: the
// object goes when its last reference does, and not before.
TEST(ComPtr, EveryHandOverKeepsTheReferenceCounts) {
    const LONG before = moduleObjectCount();
    const auto make = [] {
        ICounter* counter = nullptr;
        EXPECT_EQ(createObject<Counter>(nullptr, IID_ICounter, reinterpret_cast<void**>(&counter)), S_OK);
        return counter;
    };
    const auto count = [](ICounter* counter) {  // the references held besides the one asking
        counter->AddRef();
        return counter->Release();
    };
    ICounter* first = make();
    ICounter* second = make();
    ASSERT_EQ(moduleObjectCount(), before + 2);
    first->AddRef();  // kept to look at the count
    {
        ComPtr<ICounter> held;
        held.attach(first);
        EXPECT_EQ(count(first), 2u);
        held.attach(second);  // the first one's reference is given back
        EXPECT_EQ(count(first), 1u);
        EXPECT_EQ(count(second), 1u);
        second->AddRef();
        held.attach(second);  // the same object again: of the two references one is kept
        EXPECT_EQ(count(second), 1u);
        ComPtr<ICounter> copy(held);
        EXPECT_EQ(count(second), 2u);
        // Moving transfers the reference, so the count stays at 2.
        ComPtr<ICounter> moved(std::move(copy));
        EXPECT_EQ(count(second), 2u);
        // Copy-assigning into the moved-from holder adds one, for held, moved and copy.
        copy = moved;
        EXPECT_EQ(count(second), 3u);
        // detach hands the reference to the caller without releasing it, so the count stays at 3
        // until the caller releases it.
        ICounter* detached = moved.detach();
        EXPECT_EQ(count(second), 3u);
        detached->Release();
        // After detached's release leaves held and copy, out() gives up held's reference, so copy
        // is the only holder left.
        held.out();
        EXPECT_EQ(count(second), 1u);
    }
    EXPECT_EQ(moduleObjectCount(), before + 1);  // the copy went with its scope; the first one is kept
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(moduleObjectCount(), before);
}

TEST(Object, AnAggregatedObjectCountsOnItsOuterObject) {
    const LONG before = moduleObjectCount();
    ComPtr<INamed> composite;
    ASSERT_EQ(createObject<Composite>(nullptr, IID_INamed, composite.outVoid()), S_OK);
    ComPtr<ICounter> part;
    ASSERT_EQ(composite.as(part), S_OK);
    EXPECT_EQ(part->Next(), 7);

    ComPtr<IUnknown> fromPart, fromComposite;
    ASSERT_EQ(part.as(fromPart), S_OK);
    ASSERT_EQ(composite.as(fromComposite), S_OK);
    EXPECT_EQ(fromPart.get(), fromComposite.get());  // the outer object's identity
    ComPtr<INamed> backToOuter;
    ASSERT_EQ(part.as(backToOuter), S_OK);
    EXPECT_EQ(std::u16string_view(backToOuter->Name()), u"composite");

    // Two objects live: the composite and its part.
    EXPECT_EQ(moduleObjectCount(), before + 2);
    composite.reset();
    fromComposite.reset();
    fromPart.reset();
    backToOuter.reset();
    EXPECT_EQ(moduleObjectCount(), before + 2);  // the part's reference keeps both
    part.reset();
    EXPECT_EQ(moduleObjectCount(), before);
}

TEST(Object, AggregationIsRefusedUnlessTheClassAcceptsItAndIUnknownIsAsked) {
    ComPtr<INamed> outer;
    ASSERT_EQ(createObject<Counter>(nullptr, IID_INamed, outer.outVoid()), S_OK);
    const LONG before = moduleObjectCount();
    struct Case {
        CreateFunction create;
        const IID& iid;
        HRESULT expected;
    };
    // Counter refuses any outer object, and AggregatedCounter accepts one only when IUnknown is
    // asked for, because the outer object must hold the part's own IUnknown.
    const Case kCases[] = {{createInstance<Counter>, IID_IUnknown, CLASS_E_NOAGGREGATION},
                           {createInstance<AggregatedCounter>, IID_ICounter, CLASS_E_NOAGGREGATION},
                           {createInstance<AggregatedCounter>, IID_IUnknown, S_OK}};
    for (const Case& c : kCases) {
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.create(outer.get(), c.iid, &object), c.expected);
        EXPECT_EQ(object == nullptr, FAILED(c.expected));
        // The accepted part is released at once; the final count check confirms it was destroyed.
        if (object) static_cast<IUnknown*>(object)->Release();
    }
    EXPECT_EQ(moduleObjectCount(), before);
    // A null output pointer gives E_POINTER.
    EXPECT_EQ(createInstance<Counter>(nullptr, IID_ICounter, nullptr), E_POINTER);
}

TEST(ClassFactory, CreatesThroughItsFunctionAndItsLocksKeepTheModule) {
    const LONG before = moduleObjectCount();
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassFactory(createInstance<Counter>, IID_IClassFactory, factory.outVoid()), S_OK);
    ComPtr<ICounter> counter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ICounter, counter.outVoid()), S_OK);
    EXPECT_EQ(counter->Next(), 1);
    EXPECT_EQ(counter->Next(), 2);
    // The factory refuses an outer object for Counter and clears the holder it was given.
    EXPECT_EQ(factory->CreateInstance(factory.get(), IID_IUnknown, counter.outVoid()), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(counter.get(), nullptr);

    // A server lock counts as one module object, so the module stays non-empty after the factory
    // goes. LockServer(FALSE) on a new factory undoes it, because the lock belongs to the module,
    // not to the factory.
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory.reset();
    EXPECT_EQ(moduleObjectCount(), before + 1);
    ASSERT_EQ(getClassFactory(createInstance<Counter>, IID_IClassFactory, factory.outVoid()), S_OK);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    factory.reset();
    EXPECT_EQ(moduleObjectCount(), before);
}

}  // namespace
