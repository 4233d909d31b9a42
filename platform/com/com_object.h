#pragma once
#include <atomic>
#include <new>
#include <utility>
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/unknown.h"

// The base of the suite's COM classes: an atomic reference count, QueryInterface over the interfaces the
// class lists (each with its InterfaceId), identity through IUnknown, and aggregation for the classes
// that allow it.
//
//   class CScanner final : public plat::Object<IScanner, IStatus> { ... };
//   plat::createObject<CScanner>(outer, iid, &object);
//
// Every object answers one IUnknown for its identity, its own "inner" unknown. An aggregated object
// forwards the methods of its interfaces to the outer object, which holds it through that inner unknown.
namespace plat {

enum class Aggregation { Refused, Accepted };

// This module's live objects and server locks (each module compiles its own copy, as symbols are
// hidden): DllCanUnloadNow answers from it. Any thread.
inline std::atomic<LONG>& moduleObjectCount() {
    static std::atomic<LONG> count{0};
    return count;
}

// What a module's DllCanUnloadNow answers: S_OK when none of its objects lives and no lock is held.
inline HRESULT canUnloadModule() {
    return moduleObjectCount().load() == 0 ? S_OK : S_FALSE;
}

template <class... Interfaces>
class Object : public Interfaces... {
  public:
    // A class that may be created inside an outer object says so with Aggregation::Accepted.
    static constexpr Aggregation kAggregation = Aggregation::Refused;

    HRESULT QueryInterface(const IID& iid, void** object) override {
        return controlling()->QueryInterface(iid, object);
    }
    ULONG AddRef() override { return controlling()->AddRef(); }
    ULONG Release() override { return controlling()->Release(); }

    // The object's identity; what an outer object holds when this one is aggregated.
    IUnknown* inner() noexcept { return &inner_; }

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

  protected:
    explicit Object(IUnknown* outer = nullptr) noexcept : inner_(*this), outer_(outer) {
        ++moduleObjectCount();
    }
    virtual ~Object() { --moduleObjectCount(); }

    // Interfaces answered besides the listed ones (a dual interface answers IDispatch as well); null if none.
    virtual IUnknown* otherInterface(const IID& /*iid*/) { return nullptr; }

  private:
    class Inner final : public IUnknown {
      public:
        explicit Inner(Object& object) noexcept : object_(object) {}
        HRESULT QueryInterface(const IID& iid, void** object) override {
            if (!object) return E_POINTER;
            IUnknown* found = iid == IID_IUnknown ? this : object_.find(iid);
            *object = found;
            if (!found) return E_NOINTERFACE;
            found->AddRef();  // an interface of an aggregated object counts on the outer object
            return S_OK;
        }
        ULONG AddRef() override { return ++object_.references_; }
        ULONG Release() override {
            const ULONG left = --object_.references_;
            if (left == 0) delete &object_;
            return left;
        }

      private:
        Object& object_;
    };

    IUnknown* controlling() noexcept { return outer_ ? outer_ : &inner_; }

    IUnknown* find(const IID& iid) {
        IUnknown* found = nullptr;
        ((found = found ? found
                  : iid == InterfaceId<Interfaces>::value
                      ? static_cast<IUnknown*>(static_cast<Interfaces*>(this))
                      : nullptr),
         ...);
        return found ? found : otherInterface(iid);
    }

    Inner inner_;
    IUnknown* const outer_;  // not counted: the outer object holds this one
    std::atomic<ULONG> references_{0};
};

// Creates a T and answers its `iid` interface. With an outer object, T must accept aggregation and the
// interface asked for must be IUnknown (the inner unknown the outer object keeps), else
// CLASS_E_NOAGGREGATION. T's constructor takes the outer object first when it accepts aggregation.
template <class T, class... Args>
HRESULT createObject(IUnknown* outer, const IID& iid, void** object, Args&&... args) noexcept {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer && (T::kAggregation == Aggregation::Refused || iid != IID_IUnknown))
        return CLASS_E_NOAGGREGATION;
    T* created = nullptr;
    try {
        if constexpr (T::kAggregation == Aggregation::Accepted)
            created = new T(outer, std::forward<Args>(args)...);
        else
            created = new T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    IUnknown* identity = created->inner();
    identity->AddRef();
    const HRESULT hr = identity->QueryInterface(iid, object);
    identity->Release();  // destroys the object when the interface was refused
    return hr;
}

}  // namespace plat
