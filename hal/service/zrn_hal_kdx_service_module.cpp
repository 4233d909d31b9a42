/*
 * The service process's module object, published in a process-wide atomic pointer at construction
 * so that the static entry points handed to the platform can forward to it. On destruction the
 * pointer is cleared only if it still names this object. WinMain reads the first command-line
 * switch and either runs that switch's registration work, returning its HRESULT as the exit code,
 * or starts the module. Registration pairs the application-id step with the class step, in
 * opposite orders for registering and unregistering.
 */
#include "hal/service/zrn_hal_kdx_service_module.h"

#include <atomic>
#include "platform/base/ascii_case.h"
#include "platform/base/win32_error.h"
#include "platform/registry/registry.h"
#include "platform/registry/unique_key.h"
#include "support/path_setup.h"
#include "support/registry_string.h"

namespace {

// Null before any module exists and after the published one is destroyed; each entry point treats
// null as no module.
std::atomic<CZRNHALKDXServiceModule*> g_pModule{nullptr};

// One command-line switch: its name, compared ignoring ASCII case; whether it sets m_bPerUser
// before its work runs; and the member function that does the work.
struct Switch {
    const char16_t* name;
    bool perUser;
    plat::HRESULT (CZRNHALKDXServiceModule::*work)();
};

// The switches, each with its work; the per-user forms do the same work into the current user's classes.
constexpr Switch kSwitches[] = {
    {u"UnregServer", false, &CZRNHALKDXServiceModule::UnregServer},
    {u"RegServer", false, &CZRNHALKDXServiceModule::RegServer},
    {u"UnregServerPerUser", true, &CZRNHALKDXServiceModule::UnregServer},
    {u"RegServerPerUser", true, &CZRNHALKDXServiceModule::RegServer},
    {u"Service", false, &CZRNHALKDXServiceModule::Service},
};

// Only these four characters end a switch word.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

}  // namespace

CZRNHALKDXServiceModule::CZRNHALKDXServiceModule()
    : CZRNHALServiceModuleT<CZRNHALScanner>(static_cast<CServiceModuleBase&>(*this)) {
    // The store runs after both bases are built, so Instance() never sees a half-made object and
    // always names the newest one.
    g_pModule.store(this);
}

CZRNHALKDXServiceModule::~CZRNHALKDXServiceModule() {
    CZRNHALKDXServiceModule* self = this;
    // A compare-exchange, so destroying an older module leaves a newer module's pointer in place.
    g_pModule.compare_exchange_strong(self, nullptr);
}

CZRNHALKDXServiceModule* CZRNHALKDXServiceModule::Instance() {
    return g_pModule.load();
}

int CZRNHALKDXServiceModule::InitHALInstance() {
    AddMakerCommonFilesToPath(kMakerPathMarker);
    char16_t path[plat::MAX_PATH] = {};
    // The buffer holds MAX_PATH characters, and the length check is needed because of that limit:
    // 0 means failure and MAX_PATH or more is taken as a cut path, and both give -1 before any
    // identity is derived.
    const plat::DWORD length = GetModuleFileName(path, static_cast<plat::DWORD>(plat::MAX_PATH));
    if (length == 0 || length >= plat::MAX_PATH) return -1;
    return InitHALInstance(std::u16string_view(path, length));
}

int CZRNHALKDXServiceModule::WinMain(std::u16string_view commandLine, int nShowCmd) {
    plat::HRESULT hr = plat::S_OK;
    // A false answer means a switch's work ran, and its HRESULT in hr becomes the exit code.
    if (!ParseCommandLine(commandLine, hr)) return hr;
    return Start(nShowCmd);
}

bool CZRNHALKDXServiceModule::ParseCommandLine(std::u16string_view commandLine, plat::HRESULT& hr) {
    // Only the first '-' or '/' of the whole line is looked at, so every later switch is ignored.
    // For example, "-RegServerPerUser" gives at 0 and the word "RegServerPerUser", which matches
    // the fourth entry: m_bPerUser becomes true, RegServer runs and false is returned.
    // "/Embedding" matches nothing, so the answer is true.
    const std::size_t at = commandLine.find_first_of(u"-/");
    if (at == std::u16string_view::npos) return true;
    std::size_t end = at + 1;
    while (end < commandLine.size() && !IsBlank(commandLine[end]))
        ++end;
    const std::u16string_view word = commandLine.substr(at + 1, end - at - 1);
    for (const Switch& entry : kSwitches) {
        if (!plat::equalsIgnoringAsciiCase(word, entry.name)) continue;
        m_bPerUser = entry.perUser;
        hr = (this->*entry.work)();
        return false;
    }
    return true;
}

plat::HRESULT CZRNHALKDXServiceModule::RegServer() {
    // The application id is written without the service; the class is registered only once that
    // step has succeeded.
    const plat::HRESULT hr = RegisterAppId(false);
    return SUCCEEDED(hr) ? RegisterServer(plat::TRUE, nullptr) : hr;
}

plat::HRESULT CZRNHALKDXServiceModule::UnregServer() {
    // The opposite order to RegServer: the class goes first, and the application id is removed
    // only if that succeeded.
    const plat::HRESULT hr = UnregisterServer(plat::TRUE, nullptr);
    return SUCCEEDED(hr) ? UnregisterAppId() : hr;
}

plat::HRESULT CZRNHALKDXServiceModule::Service() {
    // RegServer's steps, except that RegisterAppId(true) also registers the service.
    const plat::HRESULT hr = RegisterAppId(true);
    return SUCCEEDED(hr) ? RegisterServer(plat::TRUE, nullptr) : hr;
}

bool CZRNHALKDXServiceModule::HasLocalService() {
    plat::UniqueKey key;
    const std::u16string path = u"AppID\\" + m_strAPPID;
    // Any failure to open the key counts as no LocalService, so the process starts as a local
    // server. UniqueKey closes the key on every path.
    if (plat::RegOpenKeyExW(plat::HKEY_CLASSES_ROOT, path.c_str(), 0, plat::KEY_READ, key.out()) != 0)
        return false;
    return HasRegistryValue(key.get(), u"LocalService");
}

void CZRNHALKDXServiceModule::_ServiceMain(plat::DWORD dwArgc, plat::LPWSTR* lpszArgv) {
    if (CZRNHALKDXServiceModule* module = Instance()) module->ServiceMain(dwArgc, lpszArgv);
}

plat::DWORD CZRNHALKDXServiceModule::_HandlerEx(plat::DWORD dwControl, plat::DWORD dwEventType,
                                                void* lpEventData, void* lpContext) {
    CZRNHALKDXServiceModule* module = Instance();
    // Without a module the control is answered as not implemented.
    return module ? module->HandlerEx(dwControl, dwEventType, lpEventData, lpContext)
                  : plat::ERROR_CALL_NOT_IMPLEMENTED;
}

plat::BOOL CZRNHALKDXServiceModule::_ConsoleHandlerRoutine(plat::DWORD dwCtrlType) {
    CZRNHALKDXServiceModule* module = Instance();
    // FALSE reports the event as unhandled, so the platform passes it to the next handler.
    return module ? module->ConsoleHandlerRoutine(dwCtrlType) : plat::FALSE;
}
