// Scanner objects on the driver library itself, loaded by its file name along the search path as the
// service loads it, against the simulated scanner.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "hal/contract/hal_definitions.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "platform/base/hresult.h"
#include "platform/base/utf.h"
#include "platform/devices/device_interface_path.h"
#include "platform/files/environment.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "sim/in_process_scanner.h"
#include "sim/kdx_command_set.h"
#include "support/device_path_names.h"
#include "tests/hal/scanner/driver_fixture.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/temp_prefix.h"
#include "tools/kdx-install/install_command.h"

namespace {

constexpr char16_t kFeature[] = u"CZRNHALScannerBase Interface";

class HalScannerDriverTest : public kdx::testing::DriverFixture {
  protected:
    HalScannerDriverTest() { logger_.setLevel(kFeature, LOG_ERROR | LOG_INFORMATION); }

    // Uses the constructor that takes a driver file name, so the library is loaded from the search
    // path rather than taken from supplied exports; sim_.path() names the simulated device.
    std::unique_ptr<CZRNHALScanner> Make(const std::u16string& driver = u"KDXJ.dll") {
        return std::make_unique<CZRNHALScanner>(nullptr, sim_.path(), driver, u"", false);
    }

    kdx::testing::CapturingLogger logger_;
};

// Construction logs exactly entry, load attempt and exit. Two objects can both connect, but the
// lock admits one at a time: the second object's lock answers busy until the first unlocks.
// Destroying a locked, connected object frees the lock for the other.
TEST_F(HalScannerDriverTest, LoadsTheDriverByFileNameAndLocksTheDeviceForOneObjectAtATime) {
    auto first = Make();
    EXPECT_EQ(logger_.texts(), (std::vector<std::u16string>{u"CZRNHALScannerBase Entered.",
                                                            u"Attempting to load LLD named KDXJ.dll",
                                                            u"CZRNHALScannerBase Exited."}));
    ASSERT_TRUE(first->DriverLoaded());
    auto second = Make();
    ASSERT_TRUE(first->OpenScanner());
    ASSERT_TRUE(second->OpenScanner());

    plat::LONG status = 0;
    EXPECT_EQ(first->raw_LockScanner(100, &status, 0), plat::S_OK);
    EXPECT_EQ(second->raw_LockScanner(200, &status, 0), ZRNHAL_RESULT_BUSY);
    EXPECT_EQ(first->raw_UnlockScanner(&status), plat::S_OK);
    EXPECT_EQ(second->raw_LockScanner(200, &status, 0), plat::S_OK);
    // The locked, connected object gives the device back as it goes.
    second.reset();
    EXPECT_EQ(first->raw_LockScanner(100, &status, 0), plat::S_OK);
    EXPECT_EQ(first->raw_UnlockScanner(&status), plat::S_OK);
    first->CloseScanner();
}

TEST_F(HalScannerDriverTest, ALibraryWithoutBothExportsOrNoFileLeavesTheObjectWithoutADriver) {
    struct Case {
        const char* what;
        std::u16string driver;
        std::u16string error;
    };
    const std::u16string controlOnly = plat::toUtf16(CONTROL_ONLY_MODULE);
    // A library exporting only the control entry and a missing file both leave the object without
    // a driver. The log records the reason and GetLastError in hex.
    const Case kCases[] = {
        {"no Read export", controlOnly, u"Failed to import Read function, GetLastError=0x0000007F"},
        {"no such file", u"KDXM.dll", u"Failed to Load LLD Name: KDXM.dll, GetLastError=0x0000007E"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        logger_.clear();
        auto scanner = Make(c.driver);
        EXPECT_EQ(logger_.texts(), (std::vector<std::u16string>{u"CZRNHALScannerBase Entered.",
                                                                u"Attempting to load LLD named " + c.driver,
                                                                c.error, u"CZRNHALScannerBase Exited."}));
        EXPECT_FALSE(scanner->DriverLoaded());
        plat::LONG status = 0;
        // Repeating the call gives the same E_FAIL; a failed load has no later retry path.
        EXPECT_EQ(scanner->raw_LockScanner(100, &status, 0), plat::E_FAIL);
        EXPECT_EQ(scanner->raw_LockScanner(100, &status, 0), plat::E_FAIL);
        EXPECT_EQ(scanner->raw_UnlockScanner(&status), plat::E_FAIL);
        EXPECT_FALSE(scanner->OpenScanner());
    }
}

// After the process id is set, the scanner opened and locked, each informational code returns S_OK
// with non-empty XML. STATUS writes a value into the output VARIANT; reset hardware gives
// ZRNHAL_RESULT_LLD_FAILED plus a logged reason, and write-to-LCD without input XML gives E_FAIL.
TEST_F(HalScannerDriverTest, ControlCodesReachTheDriverAndAnswerItsDocuments) {
    auto scanner = Make();
    plat::VARIANT in{}, out{};
    plat::BSTR text = nullptr;
    // Frees the previous reply before each call, so the non-null check below only passes if this
    // call wrote a fresh string; a null xmlIn is sent as an empty Bstr.
    const auto control = [&](plat::LONG lCC, const char16_t* xmlIn = nullptr) {
        plat::SysFreeString(text);
        text = nullptr;
        const plat::Bstr xml = xmlIn ? plat::Bstr(xmlIn) : plat::Bstr();
        return scanner->raw_Control(lCC, xml.get(), &text, &in, &out);
    };
    in.vt = plat::VT_UI4;
    in.ulVal = 100;
    ASSERT_EQ(control(ZRNHAL_CC_SET_PROCESS_ID), plat::S_OK);
    ASSERT_EQ(control(ZRNHAL_CC_OPEN_SCANNER), plat::S_OK);
    plat::LONG status = 0;
    ASSERT_EQ(scanner->raw_LockScanner(100, &status, 0), plat::S_OK);

    for (const plat::LONG cc :
         {ZRNHAL_CC_GET_SCANNERS, ZRNHAL_CC_INFO, ZRNHAL_CC_GET_SUPPORTED, ZRNHAL_CC_GET_CURRENT,
          ZRNHAL_CC_GET_FIRMWARE_VERSION, ZRNHAL_CC_POLL_BUTTONS}) {
        SCOPED_TRACE(cc);
        EXPECT_EQ(control(cc), plat::S_OK);
        ASSERT_NE(text, nullptr);
        EXPECT_FALSE(plat::bstrView(text).empty());
    }
    // A sentinel that no status reply is expected to carry, so the check proves STATUS overwrote
    // the value.
    out.vt = plat::VT_UI4;
    out.ulVal = 0xFFFFFFFF;
    EXPECT_EQ(control(ZRNHAL_CC_STATUS), plat::S_OK);
    EXPECT_NE(out.ulVal, 0xFFFFFFFFu);
    EXPECT_EQ(out.vt, plat::VT_UI4);
    // The driver's reset-hardware word answers FALSE with 0x800A and touches nothing.
    logger_.clear();
    EXPECT_EQ(control(ZRNHAL_CC_RESET_HARDWARE), ZRNHAL_RESULT_LLD_FAILED);
    const std::vector<std::u16string> lines = logger_.texts();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::find_if(lines.begin(), lines.end(), [](const std::u16string& line) {
                    return line.starts_with(u"ZRNHAL_CC_RESET_HARDWARE Failed: \"");
                }) != lines.end());
    // Code 29 without a page name never reaches the driver's LCD upload.
    EXPECT_EQ(control(ZRNHAL_CC_WRITE_TO_LCD), plat::E_FAIL);

    EXPECT_EQ(scanner->raw_UnlockScanner(&status), plat::S_OK);
    EXPECT_EQ(control(ZRNHAL_CC_CLOSE_SCANNER), plat::S_OK);
    // Releases the last reply string the lambda did not free.
    plat::SysFreeString(text);
}

}  // namespace
