// The arrival of the scanner's own device: the per-device copies of the service and of the TWAIN data
// source that no device key names any more are removed. Only regular files in the maker's program folder
// and the Windows TWAIN folders are touched, and never the running service's own file; a copy runs as a
// program with arguments, never through a shell, and no longer than the bound.
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "hal/scanner/registry_string_value.h"
#include "hal/scanner/zrn_hal_scanner_base.h"
#include "platform/base/ascii_case.h"
#include "platform/base/utf.h"
#include "platform/devices/device_interface_path.h"
#include "platform/devices/device_notification.h"
#include "platform/files/find_file.h"
#include "platform/files/known_folders.h"
#include "platform/files/native_file.h"
#include "platform/files/virtual_path.h"
#include "platform/kernel/process.h"
#include "platform/registry/registry.h"
#include "platform/registry/unique_key.h"
#include "platform/service/service_control.h"
#include "platform/service/unique_service_handle.h"
#include "support/device_class_key.h"
#include "support/folders.h"
#include "support/module_path.h"
#include "support/service_helpers.h"

namespace {

constexpr std::size_t kImagingIdCharacters = 1024;
constexpr std::size_t kInstanceSuffix = 10;  // "0001_0.exe" of "KDXHJ_0001_0.exe"
constexpr std::size_t kDigitSuffix = 5;      // "0.exe"
constexpr std::size_t kServiceSuffix = 9;    // "HJ_0001_0" of "KDXHJ_0001_0"

// The regular files that match `pattern` (a folder path and a name pattern), by name.
std::vector<std::u16string> RegularFiles(const std::u16string& pattern) {
    std::vector<std::u16string> names;
    plat::WIN32_FIND_DATAW data{};
    plat::HANDLE find = plat::FindFirstFileW(pattern.c_str(), &data);
    if (find == plat::INVALID_HANDLE_VALUE) return names;
    do {
        if (data.dwFileAttributes == plat::FILE_ATTRIBUTE_NORMAL) names.emplace_back(data.cFileName);
    } while (plat::FindNextFileW(find, &data));
    plat::FindClose(find);
    return names;
}

// The folder part of a path, with its final backslash; empty without one.
std::u16string FolderOf(const std::u16string& path) {
    const std::size_t slash = path.rfind(u'\\');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

// The file name of a path without its extension.
std::u16string BaseName(const std::u16string& path) {
    std::u16string name = path.substr(path.rfind(u'\\') + 1);
    if (const std::size_t dot = name.rfind(u'.'); dot != std::u16string::npos) name.resize(dot);
    return name;
}

}  // namespace

std::u16string CZRNHALScannerBase::ServiceExecutablePath() {
    return GetModulePath();
}

bool CZRNHALScannerBase::DeviceKeyHasValue(const char16_t* strValueName, std::u16string_view strText) {
    return AnyDeviceKeyHasValue(strValueName, strText);
}

plat::DWORD CZRNHALScannerBase::HashToBackslash(char16_t* pszMultiString) {
    plat::DWORD count = 0;
    if (!pszMultiString) return 0;
    for (char16_t* text = pszMultiString; *text; ++text) {
        for (; *text; ++text) {
            if (*text == u'#') {
                *text = u'\\';
                ++count;
            }
        }
    }
    return count;
}

bool CZRNHALScannerBase::IsModelImagingDevice(const char16_t* strDeviceName) {
    if (!strDeviceName) return false;
    const std::u16string base = BaseName(ServiceExecutablePath());
    if (base.size() <= kServiceSuffix) return false;
    const std::u16string key = u"Software\\Brantomel\\" + base.substr(0, base.size() - kServiceSuffix);
    std::u16string id;
    if (!ReadStringValue<kImagingIdCharacters>(plat::HKEY_LOCAL_MACHINE, key.c_str(), 0, u"ImagingDeviceID",
                                               false, id) ||
        id.empty())
        return false;
    // The name as one string of a multi-string: its terminator and an empty string end it.
    std::u16string name = strDeviceName;
    name.append(2, u'\0');
    HashToBackslash(name.data());
    return std::u16string_view(name.c_str()).find(id) != std::u16string_view::npos;
}

bool CZRNHALScannerBase::IsOwnDevice(std::u16string_view strDeviceName) {
    // A device under the root enumerator has no ids in its name; it is ours only by its imaging id.
    if (strDeviceName.find(u"ROOT") != std::u16string_view::npos ||
        strDeviceName.find(u"root") != std::u16string_view::npos)
        return IsModelImagingDevice(std::u16string(strDeviceName).c_str());
    // Ids that cannot be read count as 0 and 0.
    const plat::UsbIds own = plat::usbIdsAtFirstVid(m_strDevicePath).value_or(plat::UsbIds{});
    if (own.vendorId == 0 || own.productId == 0) return false;
    return plat::usbIdsAtFirstVid(strDeviceName).value_or(plat::UsbIds{}) == own;
}

void CZRNHALScannerBase::DeviceEvent(plat::DWORD dwEvent, const char16_t* strDeviceName) {
    if (dwEvent != plat::DBT_DEVICEARRIVAL || !strDeviceName || !IsOwnDevice(strDeviceName)) return;
    const std::u16string executable = ServiceExecutablePath();
    const std::u16string folder = FolderOf(executable);
    if (folder.size() < 2) return;
    const std::u16string parent = folder.substr(0, folder.size() - 1);
    const std::u16string folderName = parent.substr(parent.rfind(u'\\') + 1);
    if (folderName.empty() || folderName.find_first_of(u"*?") != std::u16string::npos) return;
    RemoveStaleServiceCopies(executable, folderName);
    const std::u16string windows = plat::knownFolderPath(plat::KnownFolder::Windows);
    if (windows.empty()) return;
    RemoveStaleDataSources(windows + u"\\twain_32\\" + folderName + u"\\", folderName, u"TWAIN_DS_PATH");
    RemoveStaleDataSources(windows + u"\\twain_64\\" + folderName + u"\\", folderName, u"TWAIN_64_PATH");
}

void CZRNHALScannerBase::RemoveStaleServiceCopies(const std::u16string& strExecutable,
                                                  const std::u16string& strFolderName) {
    std::u16string folder;
    if (!ProgramFilesMakerPath(strFolderName.c_str(), folder)) return;
    for (const std::u16string& name : RegularFiles(folder + strFolderName + u"HJ_*.exe")) {
        const std::u16string file = folder + name;
        // The running service is no stale copy, whatever the device keys say.
        if (plat::equalsIgnoringAsciiCase(file, strExecutable) || DeviceKeyHasValue(u"HAL_PATH", file))
            continue;
        bool digitInUse = false;
        if (file.size() >= kInstanceSuffix) {
            const std::u16string sameDigit = file.substr(0, file.size() - kInstanceSuffix) + u"*" +
                                             file.substr(file.size() - kDigitSuffix);
            for (const std::u16string& other : RegularFiles(sameDigit))
                digitInUse = digitInUse || DeviceKeyHasValue(u"HAL_PATH", folder + other);
        }
        const std::u16string service = name.substr(0, name.find(u'.'));
        StopService(service);
        if (digitInUse) {
            const plat::UniqueServiceHandle manager(
                plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS));
            if (!manager) {
                LogError(u"DeviceEvent: Cannot open service manager");
            } else if (const plat::UniqueServiceHandle handle(
                           plat::OpenServiceW(manager.get(), service.c_str(), plat::SERVICE_ALL_ACCESS));
                       !handle) {
                LogError(u"DeviceEvent: Cannot open service %s", service);
            } else {
                plat::DeleteService(handle.get());
            }
            plat::RegDeleteTreeW(plat::HKEY_CLASSES_ROOT, (u"AppID\\" + name).c_str());
        } else {
            UnregisterCopy(file, strFolderName);
        }
        plat::DeleteFileW(file.c_str());
    }
}

void CZRNHALScannerBase::UnregisterCopy(const std::u16string& strFile, const std::u16string& strFolderName) {
    std::u16string modelFolder;
    const auto program = plat::nativePath(strFile);
    if (!program || !ProgramFilesX86MakerPath(strFolderName.c_str(), modelFolder)) return;
    const std::vector<std::string> arguments{"-UnregServer"};
    plat::Process copy;
    if (plat::Process::start(*program, arguments, copy, modelFolder) != 0) return;
    if (copy.wait(m_dwUnregisterTimeout)) return;
    LogWarn(u"DeviceEvent: %s did not end in %d ms and was ended", strFile, m_dwUnregisterTimeout);
    copy.kill(SIGKILL);
    copy.wait(plat::INFINITE);
}

void CZRNHALScannerBase::RemoveStaleDataSources(const std::u16string& strFolder,
                                                const std::u16string& strFolderName,
                                                const char16_t* strValueName) {
    for (const std::u16string& name : RegularFiles(strFolder + strFolderName + u"*.ds")) {
        const std::u16string file = strFolder + name;
        if (DeviceKeyHasValue(strValueName, file)) continue;
        plat::DeleteFileW(file.c_str());
        const std::u16string library = name.substr(0, name.rfind(u'.')) + u".dll";
        for (const std::u16string& found : RegularFiles(strFolder + library))
            if (plat::equalsIgnoringAsciiCase(found, library)) plat::DeleteFileW((strFolder + found).c_str());
    }
}
