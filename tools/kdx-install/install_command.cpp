/*
 * Parses kdx-install's arguments and then either removes a device or installs it in a fixed order.
 * The device's interface path and its service copy's path are settled first. Then the prefix is
 * made, files are copied and modules registered. Only after that are the device key, the installer
 * records, the optional locale and the service copy written. Each step reports its own failure on
 * `err`, and the first failure ends the run with exit code 1, leaving earlier steps in place; bad
 * arguments give 2 before anything is written.
 */
#include "tools/kdx-install/install_command.h"

#include <cstring>
#include "platform/files/prefix.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>
#include "framework/include/framework_modules.h"
#include "hal/scanner/installer_codes.h"
#include "hal/scanner/lcd_page_rules.h"
#include "platform/base/utf.h"
#include "platform/devices/device_interface_path.h"
#include "platform/files/native_file.h"
#include "platform/files/prefix.h"
#include "platform/registry/registry.h"
#include "support/device_class_key.h"
#include "support/model_usb_ids.h"
#include "tools/kdx-install/hw_props_file.h"
#include "tools/kdx-install/install_inproc.h"
#include "tools/kdx-install/install_module.h"
#include "tools/kdx-install/install_qzkdx.h"
#include "tools/kdx-install/service_install.h"
#include "tools/kdx-regsvr/regsvr_command.h"

namespace {

// Roots for the installer records; the upgrade code and product code from installer_codes.h are
// appended directly, so each root ends with a separator.
constexpr char16_t kUpgradeCodesKey[] =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes\\";
constexpr char16_t kUninstallKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr char16_t kModel[] = u"KDX";
// Must end with a separator: createFolders drops the last character to test the whole folder, and
// file names are appended to it directly.
constexpr char16_t kModelFolder[] = u"C:\\Program Files\\Brantomel\\KDX\\";
// The driver's files, copied from the build output; later deliverables join this list.
constexpr std::string_view kDriverFiles[] = {"KDXJ.dll"};

// Every field but `from` starts at the value used when its option is absent. An empty `from` is
// replaced by the program's own folder after parsing, and --prefix is not kept here at all.
struct Options {
    std::string key = "0000";
    std::string instance = "5&1a2b3c&0&1";
    std::string friendlyName = "Telqa Orvandel";
    std::filesystem::path from;
    std::optional<std::string> locale;
    bool uninstall = false;
};

// Reads the /proc link to the running executable. When the link cannot be read it returns an empty
// path, so source files are then looked up relative to the working directory.
std::filesystem::path ownFolder() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
}

// Exactly four ASCII digits: "0000" and "0012" pass, while "12", "00a1" and "00000" fail.
bool isDeviceKeyName(const std::string& key) {
    if (key.size() != 4) return false;
    for (char c : key)
        if (c < '0' || c > '9') return false;
    return true;
}

// Walks the arguments as name-value pairs. --uninstall is the one flag: it steps back by one so
// that the loop's two-step advance moves past it alone (at the first position the unsigned counter
// wraps and comes back to 1). A name without a value, an unknown name, a bad key or an empty
// --name all give nullopt, which the caller turns into the usage text.
std::optional<Options> parse(std::span<const std::string> args, std::ostream& err) {
    Options options;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (args[i] == "--uninstall") {
            options.uninstall = true;
            --i;  // a flag without a value
            continue;
        }
        if (i + 1 >= args.size()) return std::nullopt;
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        // --prefix sets KDX_PREFIX for this process as soon as it is read, before the arguments
        // after it are checked.
        if (name == "--prefix")
            ::setenv("KDX_PREFIX", value.c_str(), 1);
        else if (name == "--key")
            options.key = value;
        else if (name == "--instance")
            options.instance = value;
        else if (name == "--name")
            options.friendlyName = value;
        else if (name == "--from")
            options.from = value;
        else if (name == "--locale")
            options.locale = value;
        else
            return std::nullopt;
    }
    if (!isDeviceKeyName(options.key)) {
        err << "kdx-install: the device key must be four decimal digits\n";
        return std::nullopt;
    }
    if (options.friendlyName.empty()) return std::nullopt;
    if (options.from.empty()) options.from = ownFolder();
    return options;
}

// Only ASCII letters change case, so "5&1a2b3c&0&1" becomes "5&1A2B3C&0&1".
std::u16string upper(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

// Writes the REG_SZ values, each with its terminator, into a new or existing key; `what` names the key in
// the error.
bool writeStrings(plat::HKEY root, const std::u16string& path,
                  const std::vector<std::pair<const char16_t*, std::u16string>>& values, const char* what,
                  std::ostream& err) {
    plat::HKEY key = nullptr;
    plat::LSTATUS rc =
        plat::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, plat::KEY_WRITE, nullptr, &key, nullptr);
    // `rc` carries the first failure, whether from creating the key or from a value. The loop
    // stops there and later values are not written, but the key is still closed.
    for (std::size_t i = 0; rc == 0 && i < values.size(); ++i) {
        const std::u16string& text = values[i].second;
        // The byte count includes the terminator: "KDX" is written as (3 + 1) * 2 = 8 bytes.
        rc = plat::RegSetValueExW(key, values[i].first, 0, plat::REG_SZ,
                                  reinterpret_cast<const plat::BYTE*>(text.c_str()),
                                  static_cast<plat::DWORD>((text.size() + 1) * sizeof(char16_t)));
    }
    if (key) plat::RegCloseKey(key);
    if (rc != 0) err << "kdx-install: cannot write the " << what << " (" << rc << ")\n";
    return rc == 0;
}

// The suite's version text ("1, 0, 0, 1") as an installed product's version is written: "1.0.0.1".
std::u16string displayVersion() {
    std::u16string version;
    for (char c : std::string_view(KDX_FILE_VERSION))
        if (c != ' ') version += c == ',' ? u'.' : static_cast<char16_t>(c);
    return version;
}

// The installer's records of the driver suite, by which the scanner's LCD shows the installed version.
bool writeInstallerKeys(std::ostream& err) {
    // The upgrade-code key gets one empty value, named by the packed product code, and the
    // uninstall key gets the dotted version. The second key is written only when the first
    // succeeds.
    return writeStrings(plat::HKEY_LOCAL_MACHINE, std::u16string(kUpgradeCodesKey) + kDriverUpgradeCode,
                        {{kDriverPackedProductCode, u""}}, "installer keys", err) &&
           writeStrings(plat::HKEY_LOCAL_MACHINE, std::u16string(kUninstallKey) + kDriverProductCode,
                        {{u"DisplayVersion", displayVersion()}}, "installer keys", err);
}

// The installing user's locale, as the scanner's LCD pages read it: the name, and the LANGID it stands
// for as eight hexadecimal digits.
bool writeLocale(const std::string& locale, std::ostream& err) {
    // Nine bytes hold eight hex digits plus snprintf's terminator. The value is zero-padded to
    // eight digits, so 0x1A becomes "0000001A".
    char hex[9] = {};
    std::snprintf(hex, sizeof hex, "%08X",
                  static_cast<unsigned>(LangIdFromLocaleName(plat::toUtf16(locale))));
    return writeStrings(plat::HKEY_CURRENT_USER, u"Control Panel\\International",
                        {{u"LocaleName", plat::toUtf16(locale)}, {u"Locale", plat::toUtf16(hex)}}, "locale",
                        err);
}

bool createFolders(std::u16string_view folder) {
    // The search starts at index 3 to pass the drive root "C:\". Each longer prefix up to a
    // separator is then created in turn unless it exists. The result of CreateDirectoryW is not
    // checked; only the final test decides.
    for (std::size_t at = folder.find(u'\\', 3); at != std::u16string_view::npos;
         at = folder.find(u'\\', at + 1)) {
        const std::u16string part(folder.substr(0, at));
        if (!plat::folderExists(part)) plat::CreateDirectoryW(part.c_str(), nullptr);
    }
    // Tests the whole folder without its trailing separator, so a folder passed without one would
    // have its last character cut off.
    return plat::folderExists(folder.substr(0, folder.size() - 1));
}

// Copies each file from the build output into a folder of the prefix, which it creates.
bool copyFiles(const std::filesystem::path& from, std::u16string_view folder,
               std::span<const std::string_view> names, std::ostream& err) {
    if (!createFolders(folder)) {
        err << "kdx-install: cannot create " << plat::toUtf8(folder) << "\n";
        return false;
    }
    for (const std::string_view name : names) {
        // Files are read and written one at a time. The first that fails stops the copy, and the
        // files already copied stay in place.
        const std::optional<std::string> bytes = readSourceFile(from / name, err);
        if (!bytes) return false;
        const std::u16string target = std::u16string(folder) + plat::toUtf16(name);
        // A new file renamed over the old one: a process that has the old module loaded keeps it intact.
        if (const int error = plat::replaceFile(target, *bytes)) {
            err << "kdx-install: cannot write " << plat::toUtf8(target) << " (errno " << error << ")\n";
            return false;
        }
    }
    return true;
}

// The framework's modules, installed and registered by their path in the prefix, so every process of the
// prefix creates their classes by class id; its libraries, installed where their callers load them.
bool installFrameworkModules(const std::filesystem::path& from, std::ostream& out, std::ostream& err) {
    // Both lists are copied before any module is registered. Registration goes through kdx-regsvr
    // by installed path and stops at the first module that returns a nonzero code.
    if (!copyFiles(from, framework::kModuleFolder, framework::kModules, err)) return false;
    if (!copyFiles(from, framework::kLibraryFolder, framework::kLibraries, err)) return false;
    for (const std::string_view name : framework::kModules) {
        const std::string installed = plat::toUtf8(framework::kModuleFolder) + std::string(name);
        if (runKdxRegsvr(std::vector<std::string>{installed}, out, err) != 0) return false;
    }
    return true;
}

}  // namespace

// Returns 2 for bad usage or a bad instance ID, 1 when a step fails, and 0 when the device is
// installed.
int runKdxInstall(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const auto options = parse(args, err);
    if (!options) {
        err << "usage: kdx-install [--prefix DIR] [--key NNNN] [--instance ID] [--name FRIENDLYNAME] [--from "
               "DIR] [--locale NAME] [--uninstall]\n";
        return 2;
    }
    // With --uninstall, every option but the key is ignored, and UninstallDevice's exit code is
    // returned as is.
    if (options->uninstall) return UninstallDevice(plat::toUtf16(options->key), out, err);
    const std::u16string instance = plat::toUtf16(options->instance);
    // The result is empty for an instance ID that is empty or holds '#' or '\'. This is checked
    // before anything is written, so bad usage leaves the prefix untouched.
    const std::u16string symbolicName =
        plat::makeDeviceInterfacePath({kKdxVendorId, kKdxProductId, instance});
    if (symbolicName.empty()) {
        err << "kdx-install: the instance ID must not be empty or hold '#' or '\\'\n";
        return 2;
    }
    const std::u16string key = plat::toUtf16(options->key);
    // The copy's path is chosen before the device key is rewritten, because ServiceCopyPath reads
    // this key's existing HAL_PATH to keep its digit.
    const std::optional<std::u16string> halPath = ServiceCopyPath(key, err);
    if (!halPath) return 1;
    // For the default instance, DeviceInstanceID becomes USB\VID_E9D2&PID_04E1\5&1A2B3C&0&1.
    const std::vector<std::pair<const char16_t*, std::u16string>> values = {
        {u"SymbolicName", symbolicName},
        {u"FriendlyName", plat::toUtf16(options->friendlyName)},
        {u"DeviceInstanceID", u"USB\\VID_E9D2&PID_04E1\\" + upper(instance)},
        {u"HAL_MODEL", kModel},
        {u"HAL_PATH", *halPath},
        {u"TWAIN_DS_PATH", u"C:\\Windows\\twain_32\\KDX\\KDX.ds"},
        {u"TWAIN_64_PATH", u"C:\\Windows\\twain_64\\KDX\\KDX.ds"},
    };
    // An installer into a new prefix lays out its drives first.
    if (const int error = plat::createPrefix(plat::prefixRoot())) {
        err << "kdx-install: cannot make the prefix " << plat::prefixRoot().string() << ": "
            << std::strerror(error) << "\n";
        return 1;
    }
    // The driver's files go first because their copy creates the model folder, which the later
    // module installs write into without creating it.
    if (!copyFiles(options->from, kModelFolder, kDriverFiles, err)) return 1;
    if (!writeDefaultHwProps(err)) return 1;
    if (!installInProcModule(options->from, out, err)) return 1;
    if (!installScanAndSendModule(options->from, out, err)) return 1;
    if (!installFrameworkModules(options->from, out, err)) return 1;
    // The device key is written only after every file and module is in place. The service copy is
    // installed last, after the key names its HAL_PATH.
    if (!writeStrings(plat::HKEY_LOCAL_MACHINE, DeviceKeyPath(key), values, "device key", err)) return 1;
    if (!writeInstallerKeys(err)) return 1;
    if (options->locale && !writeLocale(*options->locale, err)) return 1;
    if (!InstallServiceCopy(options->from, *halPath, err)) return 1;
    out << "kdx-install: " << options->friendlyName << " installed as device " << options->key << "\n";
    return 0;
}
