#pragma once
#include "lld/core/vivid_avadov_ava.h"

// This model: the family with the model's constants, its settings object, its image time-out after each
// open, and its own answers for the information document, the counter reset and the window block.
class CScannerLLD : public VIVIDAvadovAVA {
  public:
    explicit CScannerLLD(std::u16string_view devicePath);
    ~CScannerLLD() override;

    // The family's open, then the model's image time-out (30000 ms).
    DWORD OpenScanner() override;
    DWORD GetScannerInfoString(BSTR* pstrOut) override;
    DWORD ResetScannerCounter(void* pIn, std::size_t stSizeIn, const char16_t* strIn) override;
    void AdjustWindowDescriptor(BYTE* pBuffer, std::size_t stSize) override;
};

// The firmware images this model carries for WRITE_DEFAULT_FIRMWARE: none (resource ids 0).
inline constexpr int kDefaultMasterFirmwareId = 0;
inline constexpr int kDefaultSlaveFirmwareId = 0;
