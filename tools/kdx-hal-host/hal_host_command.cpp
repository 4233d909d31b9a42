// kdx-hal-host --device-key <key4> --instance <n> [--register | --unregister] [-Embedding]
//
// Without a switch it reads the device key's SymbolicName and FIRMWARE_UPDATER, holds the device-present
// event set while it runs, registers class n on its apartment thread (suspended, resumed just before the
// message loop, so no call arrives half-way through the start) and serves it until its last object has
// been released (or, when no client comes, since its start) and kIdleTime has passed without a new one.
// --register writes the class's LocalServer32 as this program's own command line (and drops the class's
// AppID, which names the installed service), so activation starts it with "-Embedding" appended; --unregister
// removes that key. While serving it logs as the service does, under the module name "KDXHAL".
#include "tools/kdx-hal-host/hal_host_command.h"

#include <optional>
#include "hal/scanner/hal_host_module.h"
#include "hal/scanner/zrn_hal_kdx.h"
#include "platform/base/utf.h"
#include "platform/com/apartment.h"
#include "platform/com/class_objects.h"
#include "platform/com/com_ptr.h"
#include "platform/com/guid.h"
#include "platform/com/local_server.h"
#include "platform/files/environment.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/message_queue.h"
#include "platform/kernel/process_info.h"
#include "platform/kernel/wait.h"
#include "platform/registry/registry.h"
#include "platform/registry/unique_key.h"
#include "support/device_path_names.h"
#include "support/diagnostics.h"
#include "support/folders.h"
#include "support/path_setup.h"

namespace {

using plat::DWORD;

// How long the host stays without objects: after its start, for the client whose activation started it,
// and after its last object went, for a client that connects again at once.
constexpr DWORD kIdleTime = 3000;
constexpr char16_t kDeviceClassKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\";
constexpr std::size_t kMaxValueBytes = 520;

enum class Action { Serve, Register, Unregister };

struct Options {
    std::string deviceKey;
    std::size_t instance = 0;
    Action action = Action::Serve;
};

std::optional<Options> parse(std::span<const std::string> args) {
    Options o;
    bool instanceGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "-Embedding") continue;
        if (name == "--register" || name == "--unregister") {
            o.action = name == "--register" ? Action::Register : Action::Unregister;
            continue;
        }
        if (i + 1 >= args.size()) return std::nullopt;
        const std::string& value = args[++i];
        if (name == "--device-key" && value.size() == 4 && value.find_first_of("\\/") == std::string::npos) {
            o.deviceKey = value;
        } else if (name == "--instance" && value.size() == 1 && value[0] >= '0' && value[0] <= '9') {
            o.instance = static_cast<std::size_t>(value[0] - '0');
            instanceGiven = true;
        } else {
            return std::nullopt;
        }
    }
    if (o.deviceKey.empty() || !instanceGiven) return std::nullopt;
    return o;
}

std::u16string localServerKey(const Options& o) {
    return u"CLSID\\" + std::u16string(ZRNHALInstanceTable[o.instance].HAL_CLSID) + u"\\LocalServer32";
}

int registerServer(const Options& o, std::ostream& out, std::ostream& err) {
    const std::u16string command = u"\"" + plat::toUtf16(plat::executablePath().string()) +
                                   u"\" --device-key " + plat::toUtf16(o.deviceKey) + u" --instance " +
                                   plat::toUtf16(std::to_string(o.instance));
    plat::UniqueKey key;
    plat::LSTATUS rc = plat::RegCreateKeyExW(plat::HKEY_CLASSES_ROOT, localServerKey(o).c_str(), 0, nullptr,
                                             0, plat::KEY_WRITE, nullptr, key.out(), nullptr);
    if (rc == 0)
        rc = plat::RegSetValueExW(key.get(), u"", 0, plat::REG_SZ,
                                  reinterpret_cast<const plat::BYTE*>(command.c_str()),
                                  static_cast<DWORD>((command.size() + 1) * sizeof(char16_t)));
    // While the host stands in for the service, the class is the host's: an application id naming the
    // installed service would send activation to the service manager instead of this command line.
    if (rc == 0) {
        plat::UniqueKey classKey;
        const std::u16string path = u"CLSID\\" + std::u16string(ZRNHALInstanceTable[o.instance].HAL_CLSID);
        rc = plat::RegOpenKeyExW(plat::HKEY_CLASSES_ROOT, path.c_str(), 0, plat::KEY_SET_VALUE,
                                 classKey.out());
        if (rc == 0) rc = plat::RegDeleteValueW(classKey.get(), u"AppID");
        if (rc == 2) rc = 0;
    }
    if (rc != 0) {
        err << "kdx-hal-host: cannot write " << plat::toUtf8(localServerKey(o)) << " (" << rc << ")\n";
        return 1;
    }
    out << "kdx-hal-host: class " << o.instance << " starts " << plat::toUtf8(command) << "\n";
    return 0;
}

int unregisterServer(const Options& o, std::ostream& out, std::ostream& err) {
    const plat::LSTATUS rc = plat::RegDeleteKeyW(plat::HKEY_CLASSES_ROOT, localServerKey(o).c_str());
    if (rc != 0 && rc != 2) {
        err << "kdx-hal-host: cannot remove " << plat::toUtf8(localServerKey(o)) << " (" << rc << ")\n";
        return 1;
    }
    out << "kdx-hal-host: class " << o.instance << " unregistered\n";
    return 0;
}

// A text value of the device key, as the service reads it: REG_SZ or REG_EXPAND_SZ of at most 520 bytes,
// ending in its terminator.
std::optional<std::u16string> readDeviceKeyString(const std::string& deviceKey, const char16_t* name) {
    plat::UniqueKey key;
    const std::u16string path = kDeviceClassKey + plat::toUtf16(deviceKey);
    if (plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, path.c_str(), 0, plat::KEY_READ, key.out()) != 0)
        return std::nullopt;
    char16_t text[kMaxValueBytes / sizeof(char16_t)] = {};
    DWORD type = 0;
    DWORD size = sizeof text;
    if (plat::RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<plat::BYTE*>(text), &size) !=
            0 ||
        (type != plat::REG_SZ && type != plat::REG_EXPAND_SZ))
        return std::nullopt;
    if (size == 0) return std::u16string();
    if (size % sizeof(char16_t) != 0 || text[size / sizeof(char16_t) - 1] != 0) return std::nullopt;
    return std::u16string(text, size / sizeof(char16_t) - 1);
}

// The driver is found by its file name, as beside the installed service.
void addDriverFolderToPath() {
    AddMakerCommonFilesToPath();
    std::u16string folder;
    if (!ProgramFilesMakerPath(u"KDX", folder)) return;
    char16_t path[8192] = {};
    const DWORD length = plat::GetEnvironmentVariableW(u"Path", path, 8192);
    const std::u16string old = length > 0 && length < 8192 ? std::u16string(path, length) : std::u16string();
    plat::SetEnvironmentVariableW(u"Path", (folder + (old.empty() ? u"" : u";" + old)).c_str());
}

// The message loop: posted calls run inside it; it ends once kIdleTime has passed without an object.
void runMessageLoop(const int& liveObjects) {
    const DWORD kNoDeadline = plat::INFINITE;
    ULONGLONG deadline = 0;
    for (;;) {
        if (liveObjects == 0 && deadline == 0) deadline = plat::GetTickCount64() + kIdleTime;
        if (liveObjects > 0) deadline = 0;
        const ULONGLONG now = plat::GetTickCount64();
        if (deadline != 0 && now >= deadline) return;
        const DWORD wait = deadline == 0 ? kNoDeadline : static_cast<DWORD>(deadline - now);
        plat::MsgWaitForMultipleObjects(0, nullptr, plat::FALSE, wait, plat::QS_ALLINPUT);
        plat::MSG message;
        while (plat::PeekMessageW(&message, nullptr, 0, 0, plat::PM_REMOVE)) {
            if (message.message == plat::WM_QUIT) return;
        }
    }
}

int serve(const Options& o, std::ostream& out, std::ostream& err) {
    // Without the value the objects still serve, as the service does: every call that needs the device fails.
    const std::u16string symbolicName = readDeviceKeyString(o.deviceKey, u"SymbolicName").value_or(u"");
    if (symbolicName.empty())
        err << "kdx-hal-host: the device key " << o.deviceKey << " has no SymbolicName\n";
    const std::u16string updater = readDeviceKeyString(o.deviceKey, u"FIRMWARE_UPDATER").value_or(u"");
    addDriverFolderToPath();

    // The driver refuses to open the device while this event is missing or clear.
    plat::UniqueHandle present;
    if (const auto name = devicePresentEventName(symbolicName)) {
        const plat::ObjectSecurity othersWait = plat::ObjectSecurity::othersMayWait();
        plat::SECURITY_ATTRIBUTES security;
        security.lpSecurityDescriptor = &othersWait;
        present.reset(plat::CreateEventW(&security, plat::TRUE, plat::FALSE, name->c_str()));
        if (present) plat::SetEvent(present.get());
    }

    // The service's own diagnostics, so its objects log as they will there.
    StartDiagnostics(u"Brantomel", u"KDXHAL");
    plat::CoInitializeEx(nullptr, plat::COINIT_APARTMENTTHREADED);
    HALHostModule module(symbolicName, updater);
    SetServiceModule(&module);
    int liveObjects = 0;
    plat::setServerObjectHooks(
        [&] {
            ++liveObjects;
            plat::CoAddRefServerProcess();
        },
        [&] {
            --liveObjects;
            plat::CoReleaseServerProcess();
        });
    plat::ComPtr<plat::IClassFactory> factory;
    plat::getClassFactory(ZRNHALKDXCreateFunction(o.instance), plat::IID_IClassFactory, factory.outVoid());
    DWORD cookie = 0;
    const plat::HRESULT hr =
        plat::CoRegisterClassObject(*ZRNHALKDXClassId(o.instance), factory.get(), plat::CLSCTX_LOCAL_SERVER,
                                    plat::REGCLS_MULTIPLEUSE | plat::REGCLS_SUSPENDED, &cookie);
    int code = 0;
    if (FAILED(hr) || FAILED(plat::CoResumeClassObjects())) {
        err << "kdx-hal-host: cannot serve class " << o.instance << " (0x" << std::hex
            << static_cast<unsigned>(hr) << ")\n";
        code = 1;
    } else {
        out << "kdx-hal-host: serving class " << o.instance << " for " << plat::toUtf8(symbolicName) << "\n";
        out.flush();
        runMessageLoop(liveObjects);
        plat::CoRevokeClassObject(cookie);
    }
    plat::setServerObjectHooks(nullptr, nullptr);
    factory.reset();
    SetServiceModule(nullptr);
    plat::CoUninitialize();
    StopDiagnostics();
    return code;
}

}  // namespace

int runKdxHalHost(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const std::optional<Options> options = parse(args);
    if (!options) {
        err << "usage: kdx-hal-host --device-key KEY4 --instance N [--register | --unregister]\n";
        return 2;
    }
    switch (options->action) {
        case Action::Register:
            return registerServer(*options, out, err);
        case Action::Unregister:
            return unregisterServer(*options, out, err);
        case Action::Serve:
            break;
    }
    return serve(*options, out, err);
}
