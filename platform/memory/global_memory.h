#pragma once
#include <cstddef>
#include "platform/base/export.h"
#include "platform/base/types.h"

// Movable global memory: blocks reached through a handle and locked to get their address.
//
// A handle is an id that fits in 32 bits and is never 0, because the suite's callers carry one in a 32-bit
// record field; it is pointer-sized only in its type. Every block is movable and zero-initialised whatever
// the flags say. The lock count is kept as the platform keeps it, but a block never moves, so every lock
// gives the same address. An unknown or freed handle answers null (or 0, FALSE) with 6. All functions: any
// thread.
namespace plat {

struct HGLOBAL__;
using HGLOBAL = HGLOBAL__*;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr DWORD ERROR_NOT_LOCKED = 158;

// A new block of `bytes` zero bytes; null with 87 for 0 bytes (no block is made for nothing), with 8 when
// memory or ids run out.
PLAT_API HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);
// The block's address, one lock more.
PLAT_API void* GlobalLock(HGLOBAL memory);
// One lock less: TRUE while the block stays locked; FALSE with 0 when this was the last lock, FALSE with 158
// when it was not locked.
PLAT_API BOOL GlobalUnlock(HGLOBAL memory);
// Null when the block is gone, else the handle itself with 6. Addresses handed out by GlobalLock become
// invalid, locked or not.
PLAT_API HGLOBAL GlobalFree(HGLOBAL memory);
// The block's size in bytes; 0 with 6 for an unknown handle.
PLAT_API std::size_t GlobalSize(HGLOBAL memory);

// How many blocks are allocated and not yet freed in this process, for tests that check nothing leaks.
PLAT_API std::size_t globalMemoryLiveHandles();

}  // namespace plat
