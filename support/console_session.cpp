#include "support/console_session.h"

#include <string>
#include "platform/com/activation.h"
#include "platform/com/unknown.h"

namespace {

// The version the substitute platform reports.
constexpr plat::DWORD kPlatformMajor = 10;
constexpr plat::DWORD kPlatformMinor = 0;

}  // namespace

const char16_t* SessionMonikerPrefix(plat::DWORD major, plat::DWORD minor) {
    const bool sessionZero = major == 4 || (major == 5 && minor == 0);
    return sessionZero ? u"Session:0!clsid:" : u"Session:Console!clsid:";
}

plat::HRESULT CreateInConsoleSession(const plat::CLSID& clsid, const plat::IID& iid, void** object) {
    if (!object) return plat::E_POINTER;
    *object = nullptr;
    const std::u16string braced = plat::guidToString(clsid);
    const std::u16string displayName = std::u16string(SessionMonikerPrefix(kPlatformMajor, kPlatformMinor)) +
                                       braced.substr(1, braced.size() - 2);
    plat::IClassFactory* factory = nullptr;
    plat::HRESULT hr =
        plat::bindClassObject(displayName, plat::IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (plat::SUCCEEDED(hr) && factory) {
        hr = factory->CreateInstance(nullptr, iid, object);
        factory->Release();
    }
    return hr;
}
