#pragma once
#include "platform/base/types.h"

// What `Read` reports in *pdwBoundary with each block: the block is a plain one, or it ends a side, a page
// or the job.
inline constexpr plat::DWORD ZRNHAL_BOUNDARY_BLOCK = 1;
inline constexpr plat::DWORD ZRNHAL_BOUNDARY_SIDE = 2;
inline constexpr plat::DWORD ZRNHAL_BOUNDARY_PAGE = 3;
inline constexpr plat::DWORD ZRNHAL_BOUNDARY_JOB = 6;
