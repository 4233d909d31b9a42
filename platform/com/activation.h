#pragma once
#include <string_view>
#include "platform/base/export.h"
#include "platform/com/unknown.h"

// Binding a moniker display name ("Session:Console!clsid:<class id>") to a class object. The process's
// activator does the work: the COM runtime installs the real one (session_moniker.h) whenever a thread
// enters an apartment while none is installed; tests install a fake. Any thread.
namespace plat {

class ClassObjectActivator {
  public:
    virtual ~ClassObjectActivator() = default;
    // Parses the display name, binds it and answers the class object's `iid` interface (AddRef'ed).
    virtual HRESULT bindToClassObject(std::u16string_view displayName, const IID& iid, void** object) = 0;
};

// Installs `activator` (not owned; null removes it) and returns the previous one.
PLAT_API ClassObjectActivator* setClassObjectActivator(ClassObjectActivator* activator);

// Asks the installed activator; REGDB_E_CLASSNOTREG when there is none, E_POINTER for a null `object`.
PLAT_API HRESULT bindClassObject(std::u16string_view displayName, const IID& iid, void** object);

}  // namespace plat

namespace plat::detail {
// Installs `activator` when none is installed; true when it was.
bool installActivatorIfNone(ClassObjectActivator* activator);
}  // namespace plat::detail
