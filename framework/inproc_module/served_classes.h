#pragma once
#include <span>
#include "platform/com/class_factory.h"

// The in-process server side every framework module shares. This library defines the module's four
// exports (DllGetClassObject, DllCanUnloadNow, DllRegisterServer, DllUnregisterServer) over the classes
// the module lists in servedClasses(); it is linked into each module whole, so factories count on that
// module's objects and registration names that module's path (the virtual path when it is installed in
// the prefix). Every class is registered for use from any thread.
namespace framework {

struct ServedClass {
    const plat::CLSID& clsid;
    const char16_t* name;
    plat::CreateFunction create;
};

// The module's classes, defined once by each module.
std::span<const ServedClass> servedClasses();

}  // namespace framework
