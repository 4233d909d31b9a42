/*
 * Implements the module calls over dlopen. LoadLibraryW turns a name into a native file with
 * locate, opens it, and keeps any failure text in the per-thread t_loadError that loadErrorText
 * returns. Handles are dlopen handles cast to HMODULE, so the other calls pass them straight to
 * dlclose, dlsym, dlinfo and dladdr1. GetModuleFileNameW maps native paths back to virtual ones
 * through virtualPathOf, which reads prefixRoot on each call.
 */
#include "platform/files/module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <optional>
#include <system_error>
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/files/environment.h"
#include "platform/files/prefix.h"
#include "platform/files/virtual_path.h"

namespace plat {
namespace {

thread_local std::string t_loadError;

// Keeps the loader's reason for a failure (or `fallback`) and sets the platform error.
void failLoad(const char* fallback, DWORD error) {
    // dlerror returns and clears the loader's pending message; callers clear it just before dlopen
    // or dlsym so the text read here belongs to that call.
    const char* why = ::dlerror();
    t_loadError = why ? why : fallback;
    SetLastError(error);
}

bool isRegularFile(const std::filesystem::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::filesystem::path executablePath() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

// A one-character probe gives the length to allocate; 0 or 1 is taken as an unset or empty Path
// and gives an empty list.
std::u16string searchPath() {
    char16_t small[1];
    const DWORD needed = GetEnvironmentVariableW(u"Path", small, 1);
    if (needed <= 1) return {};
    std::u16string value(needed, u'\0');
    value.resize(GetEnvironmentVariableW(u"Path", value.data(), needed));
    return value;
}

// The native file a module name stands for, or nothing when no such file exists.
std::optional<std::filesystem::path> locate(std::u16string_view name) {
    // Native and drive names come back without an existence check; LoadLibraryW makes that check.
    if (name.starts_with(u'/')) return std::filesystem::path(toUtf8(name));
    if (name.size() >= 2 && name[1] == u':') return nativePath(name);
    // Any other name with a separator, such as sub\a.dll, is refused rather than searched.
    if (name.find_first_of(u"\\/") != std::u16string_view::npos) return std::nullopt;

    std::u16string file(name);
    // Only a name with no dot gets the extension: "KDXJ" becomes "KDXJ.dll", "a.b" stays as it is.
    if (file.find(u'.') == std::u16string::npos) file += u".dll";
    if (const std::filesystem::path own = executablePath().parent_path() / toUtf8(file); isRegularFile(own))
        return own;
    const std::u16string folders = searchPath();
    std::u16string_view rest = folders;
    // Path is split at ';' in order, skipping empty entries: "C:\a;;D:\b\" tries C:\a\KDXJ.dll,
    // then D:\b\KDXJ.dll; the first regular file wins.
    while (!rest.empty()) {
        const std::size_t cut = rest.find(u';');
        std::u16string folder(rest.substr(0, cut));
        rest = cut == std::u16string_view::npos ? std::u16string_view() : rest.substr(cut + 1);
        if (folder.empty()) continue;
        if (!folder.ends_with(u'\\')) folder += u'\\';
        if (const auto native = nativePath(folder + file); native && isRegularFile(*native)) return native;
    }
    return std::nullopt;
}

// "X:\..." when the native path lies in drive X of the prefix.
std::optional<std::u16string> virtualPathOf(const std::filesystem::path& native) {
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::weakly_canonical(native, ec);
    const std::filesystem::path root = std::filesystem::weakly_canonical(prefixRoot(), ec);
    if (root.empty()) return std::nullopt;
    const std::filesystem::path relative = file.lexically_relative(root);
    // A file outside the prefix starts with "..", which fails the drive_<letter> test below.
    if (relative.empty() || relative.begin() == relative.end()) return std::nullopt;
    const std::string drive = relative.begin()->string();
    if (drive.size() != 7 || !drive.starts_with("drive_") || drive[6] < 'a' || drive[6] > 'z')
        return std::nullopt;
    // With prefix /p, /p/drive_c/Windows/x.dll gives drive_c/Windows/x.dll and so
    // "C:\Windows\x.dll"; /p/drive_c alone gives "C:", made "C:\" below.
    std::u16string path{static_cast<char16_t>(drive[6] - 'a' + 'A'), u':'};
    for (auto part = std::next(relative.begin()); part != relative.end(); ++part)
        path += u"\\" + toUtf16(part->string());
    if (path.size() == 2) path += u'\\';
    return path;
}

}  // namespace

HMODULE LoadLibraryW(const char16_t* fileName) {
    // Cleared first, so loadErrorText is empty after a successful load.
    t_loadError.clear();
    const auto file = fileName ? locate(fileName) : std::nullopt;
    if (!file || !isRegularFile(*file)) {
        t_loadError = "module not found";
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ::dlerror();
    // RTLD_NOW resolves every symbol at load, so an unresolved import fails here with
    // ERROR_BAD_EXE_FORMAT rather than at its first call.
    void* handle = ::dlopen(file->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        failLoad("cannot load the module", ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    return static_cast<HMODULE>(handle);
}

HMODULE LoadLibraryExW(const char16_t* fileName, HANDLE /*reserved*/, DWORD /*flags*/) {
    return LoadLibraryW(fileName);
}

BOOL FreeLibrary(HMODULE module) {
    if (!module || ::dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (!module || !name) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ::dlerror();
    void* symbol = ::dlsym(module, name);
    if (!symbol) {
        failLoad("no such symbol", ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

DWORD GetModuleFileNameW(HMODULE module, char16_t* fileName, DWORD size) {
    std::filesystem::path native;
    if (module) {
        link_map* map = nullptr;
        // The executable's link-map entry has an empty name, so its path comes from
        // /proc/self/exe.
        if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        native = map->l_name && *map->l_name ? std::filesystem::path(map->l_name) : executablePath();
    } else {
        native = executablePath();
    }
    const std::u16string path = virtualPathOf(native).value_or(toUtf16(native.string()));
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // For "C:\a.dll" (8 characters), size 9 returns 8; size 5 writes "C:\a" plus terminator and
    // returns 5.
    if (path.size() >= size) {
        path.copy(fileName, size - 1);
        fileName[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    path.copy(fileName, path.size());
    fileName[path.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

BOOL GetModuleHandleExW(DWORD flags, const char16_t* name, HMODULE* module) {
    if (!module || !(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    Dl_info info{};
    link_map* map = nullptr;
    // name serves only as an address: dladdr1 finds the object holding it and gives that object's
    // link map.
    if (!::dladdr1(name, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // The executable has an empty name in the link map; dlopen(nullptr) gives its handle.
    const bool executable = !map->l_name || !*map->l_name;
    // RTLD_NOLOAD returns only an already loaded module, adding one reference to it.
    void* handle = ::dlopen(executable ? nullptr : map->l_name, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) ::dlclose(handle);  // still loaded by its owner
    *module = static_cast<HMODULE>(handle);
    return TRUE;
}

std::string loadErrorText() {
    return t_loadError;
}

}  // namespace plat
