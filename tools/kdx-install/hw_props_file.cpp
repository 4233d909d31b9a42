/*
 * Writes the model's HWProps.ini with its default keys, but only when no such file exists yet. The
 * existence check and the writes both happen under the file's profile lock, which is held until
 * the function returns.
 */
#include "tools/kdx-install/hw_props_file.h"

#include <string>
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/files/native_file.h"
#include "platform/files/private_profile.h"
#include "support/folders.h"

namespace {

struct Key {
    const char16_t* section;
    const char16_t* name;
    const char16_t* value;
};

// These are written in this order, one key per call. The first key that cannot be written stops
// the loop, and the keys after it are not written.
constexpr Key kDefaults[] = {
    {u"HAL", u"UpdateCountersInRegistry", u"0"},
    {u"Counters", u"MaxPadCount", u"30000"},
    {u"Counters", u"MaxRollerCount", u"100000"},
    {u"Counters", u"MaxCleanCount", u"1000"},
};

}  // namespace

bool writeDefaultHwProps(std::ostream& err) {
    std::u16string folder;
    if (!ProgramFilesX86MakerPath(u"KDX", folder) || !CreateDirectoryChain(folder, false)) {
        err << "kdx-install: cannot create the model folder " << plat::toUtf8(folder) << "\n";
        return false;
    }
    const std::u16string file = folder + u"HWProps.ini";
    // Under the file's lock, so a person's editor or the panel writing it meanwhile is not overwritten.
    const plat::ProfileFileLock lock(file.c_str());
    // Any existing file counts as done, even one that lacks some of these keys, and it is left
    // unchanged. The check sits under the lock so that a file written meanwhile is seen.
    if (plat::GetFileAttributesW(file.c_str()) != plat::INVALID_FILE_ATTRIBUTES) return true;
    for (const Key& key : kDefaults) {
        if (!plat::WritePrivateProfileStringW(key.section, key.name, key.value, file.c_str())) {
            err << "kdx-install: cannot write " << plat::toUtf8(file) << " (" << plat::GetLastError()
                << ")\n";
            return false;
        }
    }
    return true;
}
