#pragma once
#include <string_view>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/files/native_file.h"  // FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_NORMAL

// Listing a folder of the prefix by a name pattern, and deleting one file.
namespace plat {

// A link, never followed; the platform's attribute for what points elsewhere.
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
// Neither a regular file, a folder nor a link (a pipe, a socket, a device node).
inline constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;

// One entry found: FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_NORMAL (a regular file),
// FILE_ATTRIBUTE_REPARSE_POINT (a link) or FILE_ATTRIBUTE_DEVICE; the size of a regular file; the name
// without its folder, zero-terminated.
struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    char16_t cFileName[MAX_PATH];
};

// Lists the folder part of `pattern` (a virtual path; what follows its last backslash is the name
// pattern) and answers the first entry whose name matches: '*' stands for any run of characters (none
// included), '?' for exactly one, letters are compared without case. "." and ".." are not listed, nor
// names of MAX_PATH characters or more. The entries are read once, here, in name order; a later change of
// the folder does not show. INVALID_HANDLE_VALUE with 2 when nothing matches, 3 when the folder is
// missing or the path is not a drive path, 87 for a null argument. Any thread; one handle, one thread.
PLAT_API HANDLE FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data);
// The next matching entry; FALSE with 18 after the last, 6 for a handle FindFirstFileW did not answer.
PLAT_API BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
// Ends the listing; FALSE with 6 for a handle that is not a listing's.
PLAT_API BOOL FindClose(HANDLE find);

// Deletes one file by virtual path. A link is removed itself, never what it points to. FALSE with 2 when
// it is missing, 3 when its folder is, 5 for a folder or a file that may not be deleted.
PLAT_API BOOL DeleteFileW(const char16_t* path);

namespace detail {
// Whether `name` matches `pattern` by FindFirstFileW's rules.
PLAT_API bool matchesFilePattern(std::u16string_view pattern, std::u16string_view name);
}  // namespace detail

}  // namespace plat
