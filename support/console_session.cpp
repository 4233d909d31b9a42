/*
 * Creates a COM object in the console session by binding a session moniker to the class factory.
 * The OS version picks the moniker's prefix, and the braced CLSID string is stripped of its braces
 * before the prefix is added.
 */
#include "support/console_session.h"

#include <string>
#include "platform/base/system_info.h"
#include "platform/com/activation.h"
#include "platform/com/unknown.h"

const char16_t* SessionMonikerPrefix(plat::DWORD major, plat::DWORD minor) {
    // For example, version 5.0 maps to session 0 and 5.1 to Console; a version left at 0 by a
    // failed query also maps to Console.
    const bool sessionZero = major == 4 || (major == 5 && minor == 0);
    return sessionZero ? u"Session:0!clsid:" : u"Session:Console!clsid:";
}

plat::HRESULT CreateInConsoleSession(const plat::CLSID& clsid, const plat::IID& iid, void** object) {
    if (!object) return plat::E_POINTER;
    *object = nullptr;
    plat::OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    plat::GetVersionExW(&version);
    const std::u16string braced = plat::guidToString(clsid);
    const std::u16string displayName =
        std::u16string(SessionMonikerPrefix(version.dwMajorVersion, version.dwMinorVersion)) +
        braced.substr(1, braced.size() - 2);
    plat::IClassFactory* factory = nullptr;
    plat::HRESULT hr =
        plat::bindClassObject(displayName, plat::IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (plat::SUCCEEDED(hr) && factory) {
        // The factory is released whether or not CreateInstance succeeds; if binding fails, hr
        // from the bind is returned unchanged.
        hr = factory->CreateInstance(nullptr, iid, object);
        factory->Release();
    }
    return hr;
}
