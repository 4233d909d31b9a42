#pragma once
#include "platform/base/export.h"
#include "platform/base/types.h"

// What the machine is, in the platform's terms.
namespace plat {

inline constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
inline constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;
inline constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
inline constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
inline constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
inline constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

struct SYSTEM_INFO {
    WORD wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
    DWORD dwPageSize = 0;
    DWORD dwNumberOfProcessors = 0;
};

// The processor architecture this build runs on, the page size and the online processors. Any thread.
PLAT_API void GetNativeSystemInfo(SYSTEM_INFO* info);

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize = 0;  // the caller sets sizeof(OSVERSIONINFOW)
    DWORD dwMajorVersion = 0;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 0;
    DWORD dwPlatformId = 0;
    char16_t szCSDVersion[128] = {};
};

// The system version the suite branches on: the substitute platform is version 10.0 everywhere. FALSE with
// ERROR_INVALID_PARAMETER when `info` is null or its size field is not set. Any thread.
PLAT_API BOOL GetVersionExW(OSVERSIONINFOW* info);

}  // namespace plat
