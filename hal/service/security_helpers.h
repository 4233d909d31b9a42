#pragma once
#include <vector>
#include "platform/base/hresult.h"
#include "platform/com/access_token.h"

// The SID of a token's user (TokenUser) or primary group (TokenPrimaryGroup), pointing into `info`, which
// holds the whole information block; null with the last error set when the token cannot be read.
plat::PSID TokenSid(plat::HANDLE token, plat::TOKEN_INFORMATION_CLASS infoClass,
                    std::vector<plat::BYTE>& info);

// The last error as an HRESULT; E_FAIL when none is set.
plat::HRESULT LastErrorResult();
