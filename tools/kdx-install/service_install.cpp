/*
 * Gives each still-image device key its own copy of the HAL service program and manages that copy.
 * The copy's path is chosen from an instance digit that is free across the class's device keys.
 * Installing replaces the file and runs the copy so it registers itself; uninstalling runs it to
 * unregister before the file and key are removed. The service name is the copy's file name without
 * its extension, so path, digit and service name stay tied together. A service of that name is
 * stopped before its file is replaced or removed.
 */
#include "tools/kdx-install/service_install.h"

#include <vector>
#include "platform/base/ascii_case.h"
#include "platform/base/utf.h"
#include "platform/files/native_file.h"
#include "platform/files/virtual_path.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/process.h"
#include "platform/kernel/process_start.h"
#include "platform/kernel/wait.h"
#include "platform/registry/registry.h"
#include "platform/registry/unique_key.h"
#include "platform/service/service_control.h"
#include "platform/service/unique_service_handle.h"
#include "support/device_class_key.h"
#include "support/registry_string.h"
#include "support/service_helpers.h"
#include "tools/kdx-install/install_module.h"

namespace {

constexpr char16_t kModelFolder[] = u"C:\\Program Files\\Brantomel\\KDX\\";
constexpr char kServiceFile[] = "KDXHJ.exe";

// The text value of a device key, without its terminator; empty when it is missing or no text.
std::u16string ReadString(plat::HKEY classKey, const std::u16string& key4, const char16_t* name) {
    plat::UniqueKey key;
    if (plat::RegOpenKeyExW(classKey, key4.c_str(), 0, plat::KEY_READ, key.out()) != 0) return {};
    constexpr plat::DWORD kMaxBytes = 1022;  // 511 characters
    return QueryRegistryString(key.get(), name, kMaxBytes, StringEnd::TrailingNuls, StringTypes::TextOnly)
        .value_or(u"");
}

// The instance digit a copy's path carries: the character after its last '_', when it is a digit.
std::optional<int> InstanceOf(const std::u16string& halPath) {
    const std::size_t last = halPath.rfind(u'_');
    // A path without '_' or ending in '_' gives nothing. Only one character is read, so
    // "...\KDXHJ_0000_3.exe" gives 3 and "..._12.exe" gives 1.
    if (last == std::u16string::npos || last + 1 >= halPath.size()) return std::nullopt;
    const char16_t digit = halPath[last + 1];
    if (digit < u'0' || digit > u'9') return std::nullopt;
    return digit - u'0';
}

// The service's name: the copy's file name without its extension.
std::u16string ServiceNameOf(const std::u16string& halPath) {
    // "...\KDXHJ_0000_3.exe" gives "KDXHJ_0000_3". With no backslash, rfind's npos plus one is 0
    // and the whole path is used.
    const std::u16string file = halPath.substr(halPath.rfind(u'\\') + 1);
    return file.substr(0, file.rfind(u'.'));
}

bool ServiceInstalled(const std::u16string& name) {
    // Failing to open either the manager or the service counts as not installed.
    const plat::UniqueServiceHandle manager(plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_CONNECT));
    const plat::UniqueServiceHandle service(
        manager ? plat::OpenServiceW(manager.get(), name.c_str(), plat::SERVICE_QUERY_STATUS) : nullptr);
    return static_cast<bool>(service);
}

// A running service of that name is stopped first: its copy is replaced or removed under it.
bool StopIfInstalled(const std::u16string& name, std::ostream& err) {
    // A service that is not installed counts as stopped. An installed one must stop, or the
    // caller's step is abandoned.
    if (!ServiceInstalled(name) || StopService(name)) return true;
    err << "kdx-install: cannot stop the service " << plat::toUtf8(name) << "\n";
    return false;
}

// Runs the copy with one switch and waits for it: its exit code, or -1 when it cannot be started.
int RunCopy(const std::u16string& halPath, const char16_t* switchText) {
    // The path is quoted because the model folder's path holds a space. The line is built as a
    // mutable string because CreateProcessW takes a writable command line.
    std::u16string commandLine = u"\"" + halPath + u"\" " + switchText;
    plat::STARTUPINFOW startup{sizeof startup};
    plat::PROCESS_INFORMATION info{};
    if (!plat::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, plat::FALSE, 0, nullptr, nullptr,
                              &startup, &info))
        return -1;
    const plat::UniqueHandle process(info.hProcess);
    // Waits with no time limit; the exit code is read only after the copy has ended.
    plat::WaitForSingleObject(process.get(), plat::INFINITE);
    plat::DWORD code = 0;
    if (!plat::GetExitCodeProcess(process.get(), &code)) return -1;
    return static_cast<int>(code);
}

bool RunCopyChecked(const std::u16string& halPath, const char16_t* switchText, std::ostream& err) {
    const int code = RunCopy(halPath, switchText);
    if (code == 0) return true;
    err << "kdx-install: " << plat::toUtf8(halPath) << " " << plat::toUtf8(switchText);
    // A negative code comes from RunCopy itself, and any other nonzero code is the copy's own.
    if (code < 0)
        err << " cannot be started\n";
    else
        err << " failed with exit code " << code << "\n";
    return false;
}

}  // namespace

std::optional<std::u16string> ServiceCopyPath(const std::u16string& key4, std::ostream& err) {
    plat::UniqueKey classKey;
    // If the class key cannot be opened, the loop below does not run, no digit is used, and the
    // key gets digit 0.
    plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, kStillImageClassKey, 0, plat::KEY_READ, classKey.out());
    std::optional<int> digit;
    bool used[10] = {};
    // Subkeys are enumerated until RegEnumKeyExW fails, which ends the walk both at the last
    // subkey and on an error. The length is reset to the buffer size before each call because the
    // call overwrites it.
    for (plat::DWORD index = 0; classKey; ++index) {
        char16_t name[256];
        plat::DWORD length = 256;
        if (plat::RegEnumKeyExW(classKey.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            0)
            break;
        const std::u16string other(name, length);
        const std::optional<int> n = InstanceOf(ReadString(classKey.get(), other, u"HAL_PATH"));
        if (!n) continue;
        // Key names are compared ignoring ASCII case. The key's own digit is kept, and the digits
        // of every other key are marked used.
        if (plat::equalsIgnoringAsciiCase(other, key4))
            digit = n;
        else
            used[*n] = true;
    }
    // The lowest free digit. For example, with 0000 holding _0 and 0001 holding _2, installing
    // 0002 gives digit 1 and the path "...\KDXHJ_0002_1.exe".
    for (int n = 0; !digit && n < 10; ++n)
        if (!used[n]) digit = n;
    if (!digit) {
        err << "kdx-install: all ten service instances are in use\n";
        return std::nullopt;
    }
    return kModelFolder + (u"KDXHJ_" + key4 + u"_") + static_cast<char16_t>(u'0' + *digit) + u".exe";
}

bool InstallServiceCopy(const std::filesystem::path& from, const std::u16string& halPath, std::ostream& err) {
    const std::u16string name = ServiceNameOf(halPath);
    // The service is stopped before the file is replaced, so the copy can be rewritten under it.
    if (!StopIfInstalled(name, err)) return false;
    const std::optional<std::string> bytes = readSourceFile(from / kServiceFile, err);
    if (!bytes) return false;
    // A real file, renamed over the old one, so its own path is the copy's and a running process keeps
    // its old image.
    const auto native = plat::nativePath(halPath);
    std::error_code ec;
    // Fails when the write fails or when the path has no native form. In the latter case the
    // printed errno is 0.
    if (const int error = plat::replaceFile(halPath, *bytes); error || !native) {
        err << "kdx-install: cannot write " << plat::toUtf8(halPath) << " (errno " << error << ")\n";
        return false;
    }
    // Adds execute permission for owner, group and others to the native file while keeping its
    // other bits. A failure here is not reported.
    std::filesystem::permissions(*native,
                                 std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add, ec);
    return RunCopyChecked(halPath, u"-Service", err);
}

int UninstallDevice(const std::u16string& key4, std::ostream& out, std::ostream& err) {
    plat::UniqueKey classKey;
    // Opened with full access so the device's subtree can be deleted below.
    plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, kStillImageClassKey, 0, plat::KEY_ALL_ACCESS,
                        classKey.out());
    const std::u16string halPath =
        classKey ? ReadString(classKey.get(), key4, u"HAL_PATH") : std::u16string();
    const auto native = halPath.empty() ? std::nullopt : plat::nativePath(halPath);
    std::error_code ec;
    // The service is stopped, unregistered and its file removed only when HAL_PATH names an
    // existing file. Otherwise only the key is deleted.
    if (native && std::filesystem::exists(*native, ec)) {
        if (!StopIfInstalled(ServiceNameOf(halPath), err)) return 1;
        // Each step must succeed before the next. The device key is deleted last, so after a
        // failed step a rerun still finds HAL_PATH.
        if (!RunCopyChecked(halPath, u"-UnregServer", err)) return 1;
        if (!std::filesystem::remove(*native, ec)) {
            err << "kdx-install: cannot remove " << plat::toUtf8(halPath) << " (" << ec.message() << ")\n";
            return 1;
        }
    }
    if (classKey) {
        const plat::LSTATUS rc = plat::RegDeleteTreeW(classKey.get(), key4.c_str());
        // A key that is already gone counts as removed, so uninstalling an absent device still
        // returns 0.
        if (rc != 0 && rc != static_cast<plat::LSTATUS>(plat::ERROR_FILE_NOT_FOUND)) {
            err << "kdx-install: cannot remove the device key (" << rc << ")\n";
            return 1;
        }
    }
    out << "kdx-install: device " << plat::toUtf8(key4) << " uninstalled\n";
    return 0;
}
