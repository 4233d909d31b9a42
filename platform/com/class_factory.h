#pragma once
#include <atomic>
#include "platform/com/com_object.h"

// The one class factory of the suite: makes objects through a creation function. Header-only, so each
// module's factories count on that module's moduleObjectCount().
namespace plat {

using CreateFunction = HRESULT (*)(IUnknown* outer, const IID& iid, void** object);

// A creation function for T (see createObject).
template <class T>
HRESULT createInstance(IUnknown* outer, const IID& iid, void** object) {
    return createObject<T>(outer, iid, object);
}

// What a factory's LockServer does: a lock keeps the module loaded while no object of it lives.
inline HRESULT lockModule(BOOL lock) {
    lock ? ++moduleObjectCount() : --moduleObjectCount();
    return S_OK;
}

class ClassFactory final : public Object<IClassFactory> {
  public:
    explicit ClassFactory(CreateFunction create) noexcept : create_(create) {}

    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
        return create_(outer, iid, object);
    }
    HRESULT LockServer(BOOL lock) override { return lockModule(lock); }

  private:
    CreateFunction create_;
};

// A module's one class object of a class, kept for the module's life (a static of the module), so that
// DllGetClassObject hands out the same factory every time. The module's own hold does not lock it; each
// reference handed out does, as a live object would, until it is released.
class CachedClassFactory final : public IClassFactory {
  public:
    explicit constexpr CachedClassFactory(CreateFunction create) noexcept : create_(create) {}

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override {
        const ULONG handedOut = ++handedOut_;
        if (handedOut == 1) ++moduleObjectCount();
        return handedOut + 1;
    }
    ULONG Release() override {
        const ULONG handedOut = --handedOut_;
        if (handedOut == 0) --moduleObjectCount();
        return handedOut + 1;
    }
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
        return create_(outer, iid, object);
    }
    HRESULT LockServer(BOOL lock) override { return lockModule(lock); }

  private:
    CreateFunction create_;
    std::atomic<ULONG> handedOut_{0};
};

// Answers a new factory for `create`: what a module's DllGetClassObject gives for one of its classes.
inline HRESULT getClassFactory(CreateFunction create, const IID& iid, void** object) {
    return createObject<ClassFactory>(nullptr, iid, object, create);
}

}  // namespace plat
