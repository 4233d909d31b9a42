#pragma once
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

class ClassFactory final : public Object<IClassFactory> {
  public:
    explicit ClassFactory(CreateFunction create) noexcept : create_(create) {}

    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
        return create_(outer, iid, object);
    }
    // A lock keeps the module loaded while no object of it lives.
    HRESULT LockServer(BOOL lock) override {
        lock ? ++moduleObjectCount() : --moduleObjectCount();
        return S_OK;
    }

  private:
    CreateFunction create_;
};

// Answers a new factory for `create`: what a module's DllGetClassObject gives for one of its classes.
inline HRESULT getClassFactory(CreateFunction create, const IID& iid, void** object) {
    return createObject<ClassFactory>(nullptr, iid, object, create);
}

}  // namespace plat
