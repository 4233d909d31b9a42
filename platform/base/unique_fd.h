#pragma once
#include "platform/base/export.h"
#include "platform/base/unique.h"

namespace plat {

// Closes a file descriptor once; never retried on EINTR (the descriptor is gone either way).
struct FdTraits {
    static int invalid() noexcept { return -1; }
    PLAT_API static void close(int fd) noexcept;
};
using UniqueFd = Unique<int, FdTraits>;

}  // namespace plat
