#pragma once
#include <filesystem>
#include <string_view>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/base/unique_fd.h"

// Writing files, and the folder calls of the platform, over virtual paths.
namespace plat {

enum class WriteMode { Replace, Append };

// Opens `file` for writing, creating it when missing, without following a link at its last component:
// a link gives ELOOP and anything but a regular file EINVAL, so a planted link or pipe never redirects or
// blocks the write. Replace empties an existing file; Append writes at its end. Returns 0 or an errno value.
PLAT_API int openForWrite(const std::filesystem::path& file, WriteMode mode, UniqueFd& fd);

// openForWrite of `name` in the open folder `folder` (a descriptor, or AT_FDCWD), for callers that have
// walked the folders themselves.
PLAT_API int openForWriteAt(int folder, const std::filesystem::path& name, WriteMode mode, UniqueFd& fd);

// Writes all of `bytes` (retrying short writes and EINTR). Returns 0 or an errno value.
PLAT_API int writeAll(int fd, std::string_view bytes);

// openForWrite + writeAll on a virtual path; ENOENT when the path does not map into the prefix.
PLAT_API int writeFile(std::u16string_view virtualPath, std::string_view bytes, WriteMode mode);

// Writes `bytes` to a new file beside `virtualPath` and renames it over the old one. A process that has
// the old file open or mapped (a loaded module) keeps its old bytes instead of seeing them change under
// it, and a link at the path is replaced, never followed. Returns 0 or an errno value; on failure the old
// file is left as it was and no new file stays behind.
PLAT_API int replaceFile(std::u16string_view virtualPath, std::string_view bytes);

inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// FILE_ATTRIBUTE_DIRECTORY or FILE_ATTRIBUTE_NORMAL; INVALID_FILE_ATTRIBUTES with the last error set
// (2 missing, 3 a missing folder on the way or an unmappable path).
PLAT_API DWORD GetFileAttributesW(const char16_t* virtualPath);

// Creates one folder. FALSE with 183 when it exists, 3 when its parent is missing. The security argument
// is accepted and ignored: the prefix's permissions decide who may use it.
PLAT_API BOOL CreateDirectoryW(const char16_t* virtualPath, const void* security);

// True when the virtual path names an existing folder.
PLAT_API bool folderExists(std::u16string_view virtualPath);

}  // namespace plat
