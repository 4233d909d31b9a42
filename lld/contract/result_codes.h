#pragma once
#include "platform/base/types.h"

// Result codes of the driver itself (0 is success). Device codes of the sense data lie below 0x8000.
inline constexpr plat::DWORD ZRNLLD_ERR_CANNOT_CONNECT = 0x8000;
inline constexpr plat::DWORD ZRNLLD_ERR_TIMEOUT = 0x8001;
inline constexpr plat::DWORD ZRNLLD_ERR_LLD_FAILURE = 0x8002;
inline constexpr plat::DWORD ZRNLLD_ERR_INVALID_HANDLE = 0x8003;
inline constexpr plat::DWORD ZRNLLD_ERR_INVALID_XML = 0x8004;
inline constexpr plat::DWORD ZRNLLD_ERR_INVALID_PARAMETER = 0x8005;
inline constexpr plat::DWORD ZRNLLD_ERR_INVALID_VALUE = 0x8006;
inline constexpr plat::DWORD ZRNLLD_ERR_WRONG_SEQUENCE = 0x8007;
inline constexpr plat::DWORD ZRNLLD_ERR_IN_USE = 0x8008;
inline constexpr plat::DWORD ZRNLLD_ERR_OUT_OF_MEMORY = 0x8009;
inline constexpr plat::DWORD ZRNLLD_ERR_NOT_IMPLEMENTED = 0x800A;
inline constexpr plat::DWORD ZRNLLD_ERR_LAMP_WARMING_UP = 0x800B;
inline constexpr plat::DWORD ZRNLLD_ERR_VALUE_ADJUSTED = 0x800C;

// `Read`'s answer when the caller's buffer is too small for what must come next: no error to the
// service, which takes its block as full.
inline constexpr plat::DWORD ZRNLLD_READ_BUFFER_TOO_SMALL = 77;
