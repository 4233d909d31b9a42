#pragma once
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include "lld/settings/kdx_scanner_settings.h"
#include "support/msxml6_store_bstr.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/temp_prefix.h"

namespace kdx::testing {

class FakeSettingsDriver final : public ISettingsDriver {
  public:
    bool IsNewFamily() const override { return true; }
};

// A device of this model as the records describe it.
RudizorInq TestInquiry();
RudizorNVMData TestNVMData();

// A settings object set up as the model's driver object sets it up, opened on the test device.
class SettingsTest : public ::testing::Test {
  protected:
    SettingsTest();

    // Loads the time-out limits of the description and opens the object on the test device.
    void OpenOnTestDevice();
    // The object's supported / current document in a store.
    std::unique_ptr<MSXML6StoreBSTR> Supported();
    std::unique_ptr<MSXML6StoreBSTR> Current();
    static std::u16string TextOf(MSXML6StoreBSTR& store, const char16_t* path);

    TempPrefix prefix_;
    CapturingLogger logger_;
    FakeSettingsDriver driver_;
    CKDXScannerSettings settings_;
};

}  // namespace kdx::testing
