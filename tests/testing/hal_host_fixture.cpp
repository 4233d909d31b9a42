/*
 * Prepares each test in order: the daemon ready and serving prerendered pages, the driver
 * installed, then the host registered; a failing ASSERT stops SetUp at that step.
 */
#include "tests/testing/hal_host_fixture.h"

#include <chrono>
#include "tests/testing/hal_read_client.h"
#include "tests/testing/prefix_processes.h"
#include "tests/testing/scan_job.h"

namespace kdx::testing {

void HalHostFixture::SetUp() {
    ASSERT_TRUE(daemon_.ready());
    ASSERT_EQ(daemon_.command("prerendered on"), "ok");
    ASSERT_EQ(installDriver().code, 0);
    ASSERT_EQ(registerHalHost(), 0);
}

// Nothing is stopped here: the host must end by itself within 20 seconds.
void HalHostFixture::TearDown() {
    EXPECT_TRUE(awaitProcessesOfPrefixEnded(halHostProgram(), prefix_.root(), std::chrono::seconds(20)))
        << "kdx-hal-host did not end after its last client";
}

void HalHostFixture::loadPaper(bool duplex, int sheets) {
    ASSERT_EQ(kdx::testing::loadPaper(daemon_, duplex, sheets), "ok");
}

}  // namespace kdx::testing
