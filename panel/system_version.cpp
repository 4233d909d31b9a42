/*
 * Answers the system's major version, or the test value when one is set; 0 when the version cannot
 * be read.
 */
#include "panel/system_version.h"

#include "platform/base/system_info.h"

namespace {
DWORD g_dwTestMajor = 0;
}

DWORD SystemMajorVersion() {
    if (g_dwTestMajor) return g_dwTestMajor;
    plat::OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    return plat::GetVersionExW(&info) ? info.dwMajorVersion : 0;
}

void SetSystemMajorVersionForTesting(DWORD major) {
    g_dwTestMajor = major;
}
