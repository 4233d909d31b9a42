#pragma once
#include <cstddef>
#include "platform/base/types.h"
#include "platform/com/bstr.h"

// The types of the driver library's two exports, which a caller binds by these names. The library declares
// its exports with them, so a caller and the library cannot disagree. Neither throws; both return TRUE when
// the result code is 0.

inline constexpr char kLLDControlExport[] = "Control";
inline constexpr char kLLDReadExport[] = "Read";

// Runs one command word (command_words.h) and leaves the result document in *pstrResult.
using LLDControlFunction = plat::BOOL(void* pvDevHandle, plat::DWORD dwControlCode, const char16_t* strIn,
                                      plat::BSTR* pstrOut, void* pIn, std::size_t stSizeIn, void* pOut,
                                      std::size_t* pstOutBuffSize, plat::BSTR* pstrResult) noexcept;

// Delivers the next block of image data of an open device, its metadata document and the boundary reached
// (read_boundaries.h).
using LLDReadFunction = plat::BOOL(void* pvDevHandle, plat::BYTE* pbyBufferOut, std::size_t* pstActualSizeOut,
                                   plat::BSTR* pstrMetaOut, plat::DWORD* pdwBoundary) noexcept;
