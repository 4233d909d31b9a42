/*
 * Checks that a CancelStatus made from the registered module answers not cancelled until Cancel is
 * called through its ICancelControl interface, and that it rejects a null out pointer.
 */
#include "framework/include/cancel_status.h"

#include <gtest/gtest.h>
#include "tests/framework/mem_buffers/mem_buffers_fixture.h"

namespace {

using namespace kdx::testing;

using CancelStatusTest = MemBuffers;

TEST_F(CancelStatusTest, AnswersTrueOnceCancelled) {
    const plat::ComPtr<ICancelStatus> status = create<ICancelStatus>(CLSID_CancelStatus);
    plat::ComPtr<ICancelControl> control;
    // as() queries the same object for its control interface, so Cancel there changes what
    // IsCancelled answers.
    ASSERT_EQ(status.as(control), plat::S_OK);
    // Starts at VARIANT_TRUE, so the first check proves IsCancelled wrote VARIANT_FALSE.
    plat::VARIANT_BOOL cancelled = plat::VARIANT_TRUE;
    ASSERT_EQ(status->IsCancelled(&cancelled), plat::S_OK);
    EXPECT_EQ(cancelled, plat::VARIANT_FALSE);
    ASSERT_EQ(control->Cancel(), plat::S_OK);
    ASSERT_EQ(status->IsCancelled(&cancelled), plat::S_OK);
    EXPECT_EQ(cancelled, plat::VARIANT_TRUE);
    EXPECT_THAT(status->IsCancelled(nullptr), IsHresult(plat::E_POINTER));
}

}  // namespace
