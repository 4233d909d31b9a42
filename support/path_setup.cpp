/*
 * Prepends the maker folder under the common program-files folder to this process's Path once, and
 * records that with a marker variable. AddMakerCommonFilesToPath builds the folder into the module
 * buffer, and PrependMakerFolderToPath then reads it from there.
 */
#include "support/path_setup.h"

#include <new>
#include <string>
#include "platform/base/last_error.h"
#include "platform/base/types.h"
#include "platform/files/environment.h"
#include "platform/files/known_folders.h"

namespace {

// The maker folder of this module; written during start-up before other threads use it.
char16_t g_makerFolder[plat::MAX_PATH] = {};

}  // namespace

bool AddMakerCommonFilesToPath(const char16_t* marker) {
    if (plat::FAILED(plat::SHGetFolderPathW(nullptr, plat::CSIDL_PROGRAM_FILES_COMMON, nullptr,
                                            plat::SHGFP_TYPE_CURRENT, g_makerFolder)))
        return false;
    std::u16string folder(g_makerFolder);
    // The maker subfolder needs a separator before it, whether or not the platform's answer ends
    // in one.
    if (!folder.ends_with(u'\\')) folder += u'\\';
    folder += u"Brantomel\\";
    // One character must stay free for the terminator written below.
    if (folder.size() >= plat::MAX_PATH) return false;
    folder.copy(g_makerFolder, folder.size());
    g_makerFolder[folder.size()] = 0;
    return PrependMakerFolderToPath(marker);
}

bool AddMakerCommonFilesToPath() {
    return AddMakerCommonFilesToPath(kMakerPathMarker);
}

bool PrependMakerFolderToPath(const char16_t* marker) {
    char16_t probe[1];
    // The one-character buffer only probes. A marker with text answers the size it needs, so any
    // nonzero answer means the work is already done.
    if (plat::GetEnvironmentVariableW(marker, probe, 1) != 0 || plat::GetLastError() == 0) return true;
    const plat::DWORD size = plat::GetEnvironmentVariableW(u"Path", probe, 1);
    // The size counts the terminator, so 1 is an empty Path.
    if (size <= 1) return false;
    try {
        std::u16string old(size, u'\0');
        const plat::DWORD length = plat::GetEnvironmentVariableW(u"Path", old.data(), size);
        if (length == 0 || length >= size) return false;
        old.resize(length);
        const std::u16string path = std::u16string(g_makerFolder) + u";" + old;
        if (!plat::SetEnvironmentVariableW(u"Path", path.c_str())) return false;
        return plat::SetEnvironmentVariableW(marker, u"true") != 0;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
