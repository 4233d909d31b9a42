#pragma once
#include <gtest/gtest.h>
#include "platform/com/apartment.h"
#include "platform/com/com_ptr.h"
#include "qz4hal/module/kdx_scanner.h"
#include "tests/testing/temp_prefix.h"

namespace kdx::testing {

// A Scanner_KDX made in the test's own process, on an apartment thread, in a fresh prefix (no device
// installed, no framework module registered unless the test registers one).
class ScannerFixture : public ::testing::Test {
  protected:
    ScannerFixture() { plat::CoInitializeEx(nullptr, plat::COINIT_APARTMENTTHREADED); }
    ~ScannerFixture() override {
        scanner_.reset();
        plat::CoUninitialize();
    }

    static plat::ComPtr<IHardwareInterface> makeScanner() {
        plat::ComPtr<IHardwareInterface> scanner;
        EXPECT_EQ(plat::createObject<CKDX_Scanner>(nullptr, IID_IHardwareInterface, scanner.outVoid()),
                  plat::S_OK);
        return scanner;
    }

    TempPrefix prefix_;
    plat::ComPtr<IHardwareInterface> scanner_ = makeScanner();
};

}  // namespace kdx::testing
