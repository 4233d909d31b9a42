#pragma once
#include <string>

// The maker's folders under the system folders. Every path ends with a backslash.

// The common application-data folder, then `company`, then `sub` (one leading and one trailing backslash
// of `sub` are dropped). With `create`, the chain is created (and opened to all users when `grant`);
// without it the disk is not touched. False, with the folder query's error as the last error and `out`
// untouched, when the folder query fails.
bool CommonAppDataPath(const char16_t* company, const char16_t* sub, std::u16string& out, bool create,
                       bool grant);

// Creates every missing folder of the path's folder part (what follows the last backslash is a file name
// and is ignored); true when that folder exists afterwards.
bool CreateDirectoryChain(std::u16string path, bool grant);

// The common program files folder, then the maker folder. False (out untouched) when the query fails.
bool CommonFilesMakerPath(std::u16string& out);
// The common program files (x86) folder, then the maker folder; the common program files folder when the
// x86 one cannot be queried; false when neither can.
bool CommonFilesX86MakerPath(std::u16string& out);
// The program files folder, the maker folder, then `sub`.
bool ProgramFilesMakerPath(const char16_t* sub, std::u16string& out);
// On 64-bit Windows the program files (x86) folder, the maker folder, then `sub`; otherwise
// ProgramFilesMakerPath.
bool ProgramFilesX86MakerPath(const char16_t* sub, std::u16string& out);

// On the platform this adds a full-access entry for all users to the folder. Here the prefix's own
// permissions decide who is on the machine, so it grants nothing beyond the owner's rights; true when
// the folder exists.
bool GrantUsersFullAccess(std::u16string path);
