#pragma once
#include <filesystem>
#include "platform/base/export.h"
#include "platform/base/types.h"

// The private-profile (INI file) calls over virtual paths; a bare file name means the Windows folder.
// File format and encodings: ini_document.h.
//
// The files are shared by the driver, the service and the panel. Every call takes an advisory lock on a
// lock file beside the INI file ("<file>.lock"; shared to read, exclusive to write), and a write replaces
// the file through a temporary file and a rename that keep its owner and mode, so a reader never sees a
// torn file and concurrent writers never lose each other's keys. A caller that reads, computes and
// writes back (an increment) holds a ProfileFileLock around the calls. Any thread.
namespace plat {

// The key's integer: an optional sign and the decimal digits at the start of its text; `defaultValue`
// when the key is missing or its text does not start with a number.
PLAT_API UINT GetPrivateProfileIntW(const char16_t* section, const char16_t* key, INT defaultValue,
                                    const char16_t* file);

// Copies the key's text (or `defaultValue`, without its trailing blanks, when missing) into `buffer`,
// cut to size - 1 characters; returns the characters copied. Section and key must be given.
PLAT_API DWORD GetPrivateProfileStringW(const char16_t* section, const char16_t* key,
                                        const char16_t* defaultValue, char16_t* buffer, DWORD size,
                                        const char16_t* file);

// Writes key=value into the section, creating the file (UTF-8) and the section when missing. FALSE with
// 3 when the folder is missing, 5 when the file is a link or not a regular file. Deleting keys and
// sections (null key or value) is not supported: FALSE with 87.
PLAT_API BOOL WritePrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* value,
                                         const char16_t* file);

// Holds the exclusive lock of one INI file for a read-modify-write sequence of the calls above, which
// then run under it on this thread. Owner thread only; another thread's calls on the file wait.
class PLAT_API ProfileFileLock final {
  public:
    explicit ProfileFileLock(const char16_t* file);
    ProfileFileLock(const ProfileFileLock&) = delete;
    ProfileFileLock& operator=(const ProfileFileLock&) = delete;
    ~ProfileFileLock();

    bool locked() const { return !lockFile_.empty(); }

  private:
    std::filesystem::path lockFile_;
};

}  // namespace plat
