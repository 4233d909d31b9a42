#pragma once
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/com/security_ids.h"

// Access tokens: what the account of a process is. A process's token holds its effective uid and gid as
// the user S-1-22-1-<uid> and the primary group S-1-22-2-<gid>. No thread impersonates another account
// here, so a thread never has a token of its own. A token handle is closed with CloseHandle. Any thread.
namespace plat {

inline constexpr DWORD TOKEN_QUERY = 0x0008;

enum TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenPrimaryGroup = 5 };

struct SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
};
struct TOKEN_USER {
    SID_AND_ATTRIBUTES User;
};
struct TOKEN_PRIMARY_GROUP {
    PSID PrimaryGroup;
};

// The pseudo-handles of the calling process and thread, which the token calls accept. They need no
// closing.
PLAT_API HANDLE GetCurrentProcess();
PLAT_API HANDLE GetCurrentThread();

// Opens the calling process's token (the pseudo-handle; 6 for any other handle, 5 without TOKEN_QUERY in
// `access`).
PLAT_API BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
// FALSE with 1008 (no token) for the calling thread; 6 for any other handle.
PLAT_API BOOL OpenThreadToken(HANDLE thread, DWORD access, BOOL openAsSelf, HANDLE* token);
// TokenUser fills a TOKEN_USER, TokenPrimaryGroup a TOKEN_PRIMARY_GROUP, each with its SID after the
// structure in the same buffer. A buffer smaller than that answers 122 with the size in `returnLength`;
// another class answers 87, a handle that is no token 6.
PLAT_API BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, void* info, DWORD length,
                                  DWORD* returnLength);

}  // namespace plat
