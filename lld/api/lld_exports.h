#pragma once
#include <cstddef>
#include "support/suite_types.h"

// The driver library's two entry points. Neither throws; both return TRUE when the result code is 0.
extern "C" {

// Runs one command word (see lld_commands.h) and leaves the result document in *pstrResult.
[[gnu::visibility("default")]] BOOL Control(void* pvDevHandle, DWORD dwControlCode, const char16_t* strIn,
                                            BSTR* pstrOut, void* pIn, std::size_t stSizeIn, void* pOut,
                                            std::size_t* pstOutBuffSize, BSTR* pstrResult) noexcept;

// Delivers the next block of image data of an open device, its metadata document and the boundary reached.
[[gnu::visibility("default")]] BOOL Read(void* pvDevHandle, BYTE* pbyBufferOut, std::size_t* pstActualSizeOut,
                                         BSTR* pstrMetaOut, DWORD* pdwBoundary) noexcept;
}
