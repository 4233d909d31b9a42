#pragma once
#include "support/suite_types.h"

// A failed step of the scan pipeline: its code, after the step logged why. Thrown inside the pipeline
// and caught at its entry points (PrepareScan, Read), which answer the code.
struct ScanFailure {
    DWORD code;
};

// Device error codes the pipeline acts on.
inline constexpr DWORD kErrorJam = 2;
inline constexpr DWORD kErrorNoPaper = 7;
inline constexpr DWORD kErrorCoverOpen = 8;
inline constexpr DWORD kErrorMultiFeed = 10;
inline constexpr DWORD kErrorInvalidBuffer = 15;
inline constexpr DWORD kErrorLampStatus = 42;
inline constexpr DWORD kErrorBlankPage = 68;
inline constexpr DWORD kErrorPaperSkew = 78;

// Window bytes 71-106: the image-processing block.
inline constexpr std::size_t kImageProcessingOffset = 71;
