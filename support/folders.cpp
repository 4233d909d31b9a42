/*
 * Builds paths to the maker's folders under system folders that SHGetFolderPathW reports.
 * MakerFolder serves the program-files helpers. CommonAppDataPath composes its own company/sub
 * path and, on request, hands it to CreateDirectoryChain. CreateDirectoryChain creates each
 * missing level from the root down and passes the levels it created to GrantUsersFullAccess. That
 * function only reports whether the folder exists.
 */
#include "support/folders.h"

#include "platform/base/last_error.h"
#include "platform/base/types.h"
#include "platform/files/known_folders.h"
#include "platform/files/native_file.h"
#include "support/module_path.h"

namespace {

// The system folder `csidl`, a backslash unless it already ends with one, the maker folder and, when
// given, `sub` and a backslash.
bool MakerFolder(int csidl, const char16_t* sub, std::u16string& out) {
    // MAX_PATH-sized buffer filled by the query; on failure `out` is left untouched.
    char16_t folder[plat::MAX_PATH] = {};
    if (plat::FAILED(plat::SHGetFolderPathW(nullptr, csidl, nullptr, plat::SHGFP_TYPE_CURRENT, folder)))
        return false;
    std::u16string path(folder);
    // For example, "C:\Program Files" becomes "C:\Program Files\" followed by the maker folder and
    // a backslash; with sub "X" it ends "\X\".
    if (!path.ends_with(u'\\')) path += u'\\';
    path += u"Brantomel\\";
    if (sub) path += std::u16string(sub) + u"\\";
    out = std::move(path);
    return true;
}

}  // namespace

bool CommonAppDataPath(const char16_t* company, const char16_t* sub, std::u16string& out, bool create,
                       bool grant) {
    char16_t folder[plat::MAX_PATH] = {};
    const plat::HRESULT hr = plat::SHGetFolderPathW(nullptr, plat::CSIDL_COMMON_APPDATA, nullptr,
                                                    plat::SHGFP_TYPE_CURRENT, folder);
    // The HRESULT becomes the last error even on success; it is reset to 0 once the path is built.
    plat::SetLastError(static_cast<plat::DWORD>(hr));
    if (plat::FAILED(hr)) return false;

    // A null sub counts as empty. Only one backslash is trimmed at each end, so
    // "\Diagnostics\LOGDATA\" becomes "Diagnostics\LOGDATA".
    std::u16string_view part = sub ? sub : u"";
    if (part.starts_with(u'\\')) part.remove_prefix(1);
    if (part.ends_with(u'\\')) part.remove_suffix(1);
    out = std::u16string(folder) + u"\\" + (company ? company : u"") + u"\\" + std::u16string(part) + u"\\";

    plat::SetLastError(0);
    // `out` is already set here, so a failed creation returns false with the path filled in.
    return create ? CreateDirectoryChain(out, grant) : true;
}

bool CreateDirectoryChain(std::u16string path, bool grant) {
    // Drive ("C:") and folder part ("\ProgramData\Brantomel\"); the rest is a file name.
    const bool hasDrive = path.size() >= 2 && path[1] == u':';
    const std::u16string drive = hasDrive ? path.substr(0, 2) : std::u16string();
    const std::size_t lastSlash = path.find_last_of(u'\\');
    // A path without any backslash has no folder part and fails.
    if (lastSlash == std::u16string::npos || lastSlash < drive.size()) return false;
    // Example: "C:\ProgramData\M\D\file.txt" gives drive "C:" and folderPart "\ProgramData\M\D\".
    const std::u16string folderPart = path.substr(drive.size(), lastSlash + 1 - drive.size());
    if (plat::folderExists(drive + folderPart)) return true;

    // A creation failure is not reported here; the final existence check decides the result.
    // Access is granted only to folders this call created.
    auto createLevel = [&](const std::u16string& level) {
        if (plat::folderExists(level)) return;
        if (plat::CreateDirectoryW(level.c_str(), nullptr) && grant) GrantUsersFullAccess(level);
    };
    // The search starts at index 1 to skip the leading backslash. For the example above it creates
    // "C:\ProgramData", then "C:\ProgramData\M", then "C:\ProgramData\M\D", parents first.
    for (std::size_t at = folderPart.find(u'\\', 1); at != std::u16string::npos;
         at = folderPart.find(u'\\', at + 1))
        createLevel(drive + folderPart.substr(0, at));
    // The full folder part, trailing backslash included; this is a no-op when the loop's last
    // level already made it.
    createLevel(drive + folderPart);
    return plat::folderExists(drive + folderPart);
}

bool GrantUsersFullAccess(std::u16string path) {
    return plat::folderExists(path);
}

bool CommonFilesMakerPath(std::u16string& out) {
    return MakerFolder(plat::CSIDL_PROGRAM_FILES_COMMON, nullptr, out);
}

bool CommonFilesX86MakerPath(std::u16string& out) {
    // MakerFolder writes `out` only on success, so the fallback starts from an untouched string.
    return MakerFolder(plat::CSIDL_PROGRAM_FILES_COMMONX86, nullptr, out) || CommonFilesMakerPath(out);
}

bool ProgramFilesMakerPath(const char16_t* sub, std::u16string& out) {
    return MakerFolder(plat::CSIDL_PROGRAM_FILES, sub ? sub : u"", out);
}

bool ProgramFilesX86MakerPath(const char16_t* sub, std::u16string& out) {
    // When the system is not 64-bit, this falls back to the plain program files folder.
    if (!Is64BitWindows()) return ProgramFilesMakerPath(sub, out);
    return MakerFolder(plat::CSIDL_PROGRAM_FILESX86, sub ? sub : u"", out);
}
