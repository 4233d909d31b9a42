/*
 * Copies a scanner model's profile file to a new instance's name under the program-files folder,
 * once the instance name is checked, its target is found missing and the caller's check passes.
 * The copy reads the whole source into memory and creates the target exclusively.
 */
#include "qz4hal/qz4_profile_copy.h"

#include <fcntl.h>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include "platform/base/format.h"
#include "platform/base/hresult.h"
#include "platform/base/unique_fd.h"
#include "platform/files/known_folders.h"
#include "platform/files/native_file.h"
#include "platform/files/virtual_path.h"

namespace {

constexpr const char16_t* kProfilePattern = u"%s\\Brantomel\\Zentrova 4.0\\Profiles\\%s.qz";

bool mayLeaveFolder(std::u16string_view name) {
    // Any "..", even inside a longer name such as "a..b", is refused.
    return name.find_first_of(u"\\/") != std::u16string_view::npos ||
           name.find(u"..") != std::u16string_view::npos;
}

// Copies `from` to `to`, failing when `to` exists (a link there included); a copy that breaks off leaves
// no file behind.
void copyWithoutReplacing(const std::u16string& from, const std::u16string& to) {
    const auto source = plat::nativePath(from);
    const auto target = plat::nativePath(to);
    if (!source || !target) return;
    std::ifstream in(*source, std::ios::binary);
    if (!in) return;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return;
    // O_EXCL and O_NOFOLLOW make the open fail when the target exists or is a symbolic link, so no
    // file is ever replaced.
    plat::UniqueFd fd(::open(target->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) return;
    if (plat::writeAll(fd.get(), bytes) != 0) ::unlink(target->c_str());
}

}  // namespace

void QZ4CopyProfileOfInstance(std::u16string_view modelName, std::u16string_view instanceName,
                              const std::function<plat::DWORD()>& uninstalled) {
    if (mayLeaveFolder(instanceName)) return;
    char16_t programFiles[plat::MAX_PATH] = {};
    if (plat::SHGetFolderPathW(nullptr, plat::CSIDL_PROGRAM_FILES, nullptr, plat::SHGFP_TYPE_CURRENT,
                               programFiles) != plat::S_OK)
        return;
    const std::u16string target = plat::FormatW(kProfilePattern, programFiles, instanceName);
    // An existing target ends the work before the callback is asked.
    if (plat::GetFileAttributesW(target.c_str()) != plat::INVALID_FILE_ATTRIBUTES) return;
    if (uninstalled() != 0) return;
    copyWithoutReplacing(plat::FormatW(kProfilePattern, programFiles, modelName), target);
}
