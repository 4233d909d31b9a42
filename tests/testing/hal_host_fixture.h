#pragma once
#include <gtest/gtest.h>
#include "tests/testing/sim_daemon.h"
#include "tests/testing/temp_prefix.h"

namespace kdx::testing {

// A fresh prefix with kdx-simd serving pre-rendered pages, the driver installed and kdx-hal-host
// registered as class 0 of the scanner, so a client's activation starts the host. After the test the host
// must end within its idle time once its clients have gone.
class HalHostFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The feeder emptied and `sheets` sheets loaded into the ADF.
    void loadPaper(bool duplex, int sheets);

    TempPrefix prefix_;
    SimDaemon daemon_;
};

}  // namespace kdx::testing
