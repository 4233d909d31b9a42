/*
 * Registers and looks up class objects. A registration goes into the process class table and, for
 * the local-server context, is also published under the same cookie. A lookup tries the table,
 * then in-process server modules. Only CoCreateInstance falls back to a local server process.
 * CLSIDFromProgID follows a ProgID's CurVer chain to the class id in the classes key.
 */
#include "platform/com/class_objects.h"

#include <string>
#include "platform/com/apartment.h"
#include "platform/com/class_publication.h"
#include "platform/com/class_table.h"
#include "platform/com/classes_key.h"
#include "platform/com/inproc_servers.h"
#include "platform/com/local_activation.h"
#include "platform/com/local_server.h"
#include "platform/com/server_process.h"

namespace plat {

HRESULT CoRegisterClassObject(const CLSID& clsid, IUnknown* object, DWORD context, DWORD flags,
                              DWORD* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!object) return E_INVALIDARG;
    if (!detail::inApartment()) return CO_E_NOTINITIALIZED;
    // The table entry comes first so its cookie can key the publication. A failed publication
    // revokes the entry again, and the caller gets no cookie.
    const DWORD added = detail::ClassTable::process().add(clsid, object, context);
    detail::classObjectRegistered();
    if (context & CLSCTX_LOCAL_SERVER) {
        const HRESULT hr = detail::publishClass(clsid, object, (flags & REGCLS_SUSPENDED) != 0, added);
        if (FAILED(hr)) {
            detail::ClassTable::process().revoke(added);
            return hr;
        }
    }
    *cookie = added;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
    // The publication is revoked before the table entry; an unknown cookie returns there without
    // effect.
    detail::revokePublication(cookie);
    return detail::ClassTable::process().revoke(cookie) ? S_OK : CO_E_OBJNOTREG;
}

HRESULT CoResumeClassObjects() {
    detail::resumePublications();
    return S_OK;
}

HRESULT CoGetClassObject(const CLSID& clsid, DWORD context, void* /*serverInfo*/, const IID& iid,
                         void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!detail::inApartment()) return CO_E_NOTINITIALIZED;
    HRESULT hr = REGDB_E_CLASSNOTREG;
    // When find answers true, its hr is returned as it is, failures included, and modules are not
    // consulted.
    if (detail::ClassTable::process().find(clsid, context, iid, object, hr)) return hr;
    if (context & CLSCTX_INPROC_SERVER)
        return detail::InprocServers::process().getClassObject(clsid, iid, object);
    return REGDB_E_CLASSNOTREG;  // local servers: only what the class table holds
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr =
        CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    // Only this call crosses processes: a class no table or module of this process serves is asked of its
    // local server.
    if (hr == REGDB_E_CLASSNOTREG && (context & CLSCTX_LOCAL_SERVER))
        return outer ? CLASS_E_NOAGGREGATION : detail::createLocalInstance(clsid, iid, object);
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, iid, object);
    // The factory reference from CoGetClassObject is released whether or not creation succeeded.
    factory->Release();
    return hr;
}

void CoFreeUnusedLibraries() {
    detail::InprocServers::process().freeUnused();
}

HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    *clsid = GUID_NULL;
    std::u16string name(progId);
    // A ProgID is one key name: it never reaches another key through a backslash.
    const auto isKeyName = [](const std::u16string& n) { return !n.empty() && n.find(u'\\') == n.npos; };
    constexpr int kMostVersions = 8;  // CurVer chains are one step; a loop must still end
    // At most kMostVersions CurVer steps are taken. For example, a cycle A→B→A stops after 8
    // lookups with name back at A, whose CLSID is then read.
    for (int step = 0; step < kMostVersions && isKeyName(name); ++step) {
        const auto current = detail::readClassesString(name + u"\\CurVer");
        // A missing, empty or self-naming CurVer ends the chain at the current name.
        if (!current || current->empty() || *current == name) break;
        name = *current;
    }
    // Checked again because the last CurVer value may contain a backslash.
    if (!isKeyName(name)) return CO_E_CLASSSTRING;
    const auto text = detail::readClassesString(name + u"\\CLSID");
    // A value that does not parse as a class id is also CO_E_CLASSSTRING. Failures before this
    // point leave *clsid at GUID_NULL.
    if (!text || FAILED(CLSIDFromString(text->c_str(), clsid))) return CO_E_CLASSSTRING;
    return S_OK;
}

}  // namespace plat
