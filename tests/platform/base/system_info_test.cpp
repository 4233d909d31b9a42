/*
 * Checks that GetVersionExW reports version 10.0 only when the caller has set dwOSVersionInfoSize,
 * and that otherwise it fails with ERROR_INVALID_PARAMETER and leaves the structure untouched.
 */
#include "platform/base/system_info.h"

#include <gtest/gtest.h>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"

namespace {

TEST(SystemVersion, IsTenZeroForACallerThatSetsTheSize) {
    plat::OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_EQ(plat::GetVersionExW(&info), plat::TRUE);
    EXPECT_EQ(info.dwMajorVersion, 10u);
    EXPECT_EQ(info.dwMinorVersion, 0u);
}

TEST(SystemVersion, RefusesANullOrUnsizedStructure) {
    plat::OSVERSIONINFOW info{};
    // Clearing the last error first shows that the failing call itself set it.
    plat::SetLastError(0);
    EXPECT_EQ(plat::GetVersionExW(&info), plat::FALSE);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(info.dwMajorVersion, 0u);
    EXPECT_EQ(plat::GetVersionExW(nullptr), plat::FALSE);
}

}  // namespace
