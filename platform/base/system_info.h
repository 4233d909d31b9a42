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

}  // namespace plat
