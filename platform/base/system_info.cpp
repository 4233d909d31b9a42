/*
 * Machine facts for callers: the processor architecture fixed when this build is compiled, the
 * page size and online processors asked of sysconf, and a constant system version.
 */
#include "platform/base/system_info.h"

#include <unistd.h>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"

namespace plat {

namespace {

// Chosen by the compiler's target, not by the running machine, so a 32-bit x86 build on a 64-bit
// kernel reports PROCESSOR_ARCHITECTURE_INTEL.
constexpr WORD kBuildArchitecture =
#if defined(__x86_64__)
    PROCESSOR_ARCHITECTURE_AMD64;
#elif defined(__aarch64__)
    PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__i386__)
    PROCESSOR_ARCHITECTURE_INTEL;
#elif defined(__arm__)
    PROCESSOR_ARCHITECTURE_ARM;
#else
    PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif

// The version the substitute platform reports.
constexpr DWORD kPlatformMajor = 10;
constexpr DWORD kPlatformMinor = 0;

}  // namespace

void GetNativeSystemInfo(SYSTEM_INFO* info) {
    if (!info) return;
    info->wProcessorArchitecture = kBuildArchitecture;
    const long page = ::sysconf(_SC_PAGESIZE);
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 when it cannot tell; then 4096 bytes and 1 processor are reported, so
    // neither field is ever 0.
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
    info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
}

BOOL GetVersionExW(OSVERSIONINFOW* info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->dwMajorVersion = kPlatformMajor;
    info->dwMinorVersion = kPlatformMinor;
    info->dwBuildNumber = 0;
    info->dwPlatformId = 2;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

}  // namespace plat
