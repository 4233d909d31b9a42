#pragma once
#include "support/suite_types.h"

// The system's major version as the panel sees it (plat::GetVersionExW's answer); tests set another one
// to see the panel of an older system. User-interface thread only.
DWORD SystemMajorVersion();
// Makes SystemMajorVersion answer `major` (0: the system's own answer again).
void SetSystemMajorVersionForTesting(DWORD major);
