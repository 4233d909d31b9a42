/*
 * Tests the mapping from Win32 error numbers and HRESULTs to their symbolic names and message
 * texts, and the `errorText` and `hresultText` helpers built on them. Unknown numbers give an
 * empty name, a number-only text, or "Unknown error 0x" followed by eight hex digits. It also
 * checks that the `IsError` and `IsHresult` matchers print both sides by name when they fail.
 */
#include "tests/testing/error_names.h"
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include "platform/base/hresult.h"
#include "platform/base/win32_error.h"

namespace {

using kdx::testing::errorText;
using kdx::testing::hresultText;
using kdx::testing::IsError;
using kdx::testing::IsHresult;

TEST(ErrorNames, NumbersTheSuiteBranchesOnHaveTheirNames) {
    struct Case {
        plat::DWORD number;
        const char* name;
    };
    // Each number the suite branches on must map to its exact symbolic name.
    constexpr Case kCases[] = {
        {0, "ERROR_SUCCESS"},
        {13, "ERROR_INVALID_DATA"},
        {258, "WAIT_TIMEOUT"},
        {298, "ERROR_TOO_MANY_POSTS"},
        {487, "ERROR_INVALID_ADDRESS"},
        {1018, "ERROR_KEY_DELETED"},
        {1060, "ERROR_SERVICE_DOES_NOT_EXIST"},
        {1072, "ERROR_SERVICE_MARKED_FOR_DELETE"},
        {1167, "ERROR_DEVICE_NOT_CONNECTED"},
        {1444, "ERROR_INVALID_THREAD_ID"},
        {1722, "RPC_S_SERVER_UNAVAILABLE"},
        {1816, "ERROR_NOT_ENOUGH_QUOTA"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(plat::win32ErrorName(c.number), c.name) << c.number;
    // An unknown error number gives an empty name, not a number or placeholder.
    EXPECT_EQ(plat::win32ErrorName(4242), "");
}

TEST(ErrorNames, HresultsHaveTheirNames) {
    EXPECT_EQ(plat::hresultName(plat::S_OK), "S_OK");
    EXPECT_EQ(plat::hresultName(plat::E_ACCESSDENIED), "E_ACCESSDENIED");
    EXPECT_EQ(plat::hresultName(plat::REGDB_E_CLASSNOTREG), "REGDB_E_CLASSNOTREG");
    // `hresultOf` turns an unsigned value into an HRESULT. An unlisted facility code gives an
    // empty name.
    EXPECT_EQ(plat::hresultName(plat::hresultOf(0x8004FFFF)), "");
}

TEST(ErrorNames, HresultsHaveMessageTextsAndOthersTheirNumber) {
    EXPECT_EQ(plat::hresultMessage(plat::E_FAIL), u"The operation failed.");
    EXPECT_EQ(plat::hresultMessage(plat::E_NOINTERFACE),
              u"The object does not offer the requested interface.");
    EXPECT_EQ(plat::hresultMessage(plat::RPC_E_DISCONNECTED),
              u"The object has disconnected from its clients.");
    // Without a message text, the number is shown as eight uppercase hex digits: 12 becomes
    // 0x0000000C.
    EXPECT_EQ(plat::hresultMessage(plat::hresultOf(0x8004FFFF)), u"Unknown error 0x8004FFFF");
    EXPECT_EQ(plat::hresultMessage(12), u"Unknown error 0x0000000C");
}

TEST(ErrorNames, TextsGiveTheNameAndTheNumberInItsUsualForm) {
    EXPECT_EQ(errorText(1018), "ERROR_KEY_DELETED (1018)");
    EXPECT_EQ(errorText(4242), "4242");
    // The text is the name followed by the number in parentheses. Win32 errors show the number in
    // decimal, HRESULTs in eight-digit hex.
    EXPECT_EQ(hresultText(plat::E_FAIL), "E_FAIL (0x80004005)");
    // A wrapped Win32 error is named by its wrapper: 1167 is 0x48F, so the value is 0x8007048F.
    EXPECT_EQ(hresultText(plat::HRESULT_FROM_WIN32(plat::ERROR_DEVICE_NOT_CONNECTED)),
              "HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED) (0x8007048F)");
    EXPECT_EQ(hresultText(plat::hresultOf(0x8004FFFF)), "0x8004FFFF");
}

TEST(ErrorNames, AFailedComparisonShowsBothSidesByName) {
    // The failure text shows the expected side by name with its number, and the actual value raw
    // and then by name.
    EXPECT_NONFATAL_FAILURE(
        EXPECT_THAT(plat::ERROR_FILE_NOT_FOUND, IsError(plat::ERROR_KEY_DELETED)),
        "Expected: is ERROR_KEY_DELETED (1018)\n  Actual: 2 (of type unsigned int), which is "
        "ERROR_FILE_NOT_FOUND (2)");
    EXPECT_NONFATAL_FAILURE(EXPECT_THAT(plat::E_FAIL, IsHresult(plat::E_INVALIDARG)),
                            "which is E_FAIL (0x80004005)");
    // `IsError` also accepts a signed LONG, and compares it with the unsigned error code.
    const plat::LONG status = 1018;  // the registry answers signed numbers
    EXPECT_THAT(status, IsError(plat::ERROR_KEY_DELETED));
}

}  // namespace
