#pragma once
#include <string>
#include "platform/base/export.h"
#include "platform/base/hresult.h"
#include "platform/base/types.h"

// The system folders the suite asks for, as virtual paths without a trailing backslash.
namespace plat {

enum class KnownFolder {
    Windows,
    System,
    CommonAppData,    // C:\ProgramData
    PublicDocuments,  // C:\Users\Public\Documents
    ProgramFiles,     // C:\Program Files
    ProgramFilesX86,  // C:\Program Files (x86)
    CommonFiles,      // C:\Program Files\Common Files
    CommonFilesX86,   // C:\Program Files (x86)\Common Files
};

PLAT_API std::u16string knownFolderPath(KnownFolder folder);

// The folder ids of the shell's folder query.
inline constexpr int CSIDL_WINDOWS = 0x0024;
inline constexpr int CSIDL_SYSTEM = 0x0025;
inline constexpr int CSIDL_COMMON_APPDATA = 0x0023;
inline constexpr int CSIDL_COMMON_DOCUMENTS = 0x002E;
inline constexpr int CSIDL_PROGRAM_FILES = 0x0026;
inline constexpr int CSIDL_PROGRAM_FILESX86 = 0x002A;
inline constexpr int CSIDL_PROGRAM_FILES_COMMON = 0x002B;
inline constexpr int CSIDL_PROGRAM_FILES_COMMONX86 = 0x002C;
inline constexpr int CSIDL_FLAG_CREATE = 0x8000;
inline constexpr DWORD SHGFP_TYPE_CURRENT = 0;

// Writes the folder's path into `path` (MAX_PATH characters). E_INVALIDARG for an unknown id or a null
// buffer, E_FAIL when the prefix is unknown; with CSIDL_FLAG_CREATE the folder is created if missing.
PLAT_API HRESULT SHGetFolderPathW(void* window, int csidl, HANDLE token, DWORD flags, char16_t* path);

}  // namespace plat
