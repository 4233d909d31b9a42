#include "platform/base/system_info.h"

#include <unistd.h>

namespace plat {

namespace {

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

}  // namespace

void GetNativeSystemInfo(SYSTEM_INFO* info) {
    if (!info) return;
    info->wProcessorArchitecture = kBuildArchitecture;
    const long page = ::sysconf(_SC_PAGESIZE);
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
    info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
}

}  // namespace plat
