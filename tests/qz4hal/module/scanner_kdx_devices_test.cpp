// Scanner_KDX over installed devices: the search for a numbered instance, and QZSCAN_GET_NETWORKNAME into
// the application's 14-byte buffer with the network name of the device found (whole UTF-8 sequences only,
// at most 13 bytes and the zero).
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "platform/com/apartment.h"
#include "platform/com/com_ptr.h"
#include "platform/memory/low_memory.h"
#include "qz4hal/module/kdx_scanner.h"
#include "tests/qz4hal/engine_fixture.h"

namespace {

// Scanner_KDX on an apartment thread over installed devices the fake enumerator says are present.
class ScannerDevices : public kdx::testing::EngineDevicesFixture {
  protected:
    void SetUp() override {
        EngineDevicesFixture::SetUp();
        plat::CoInitializeEx(nullptr, plat::COINIT_APARTMENTTHREADED);
    }
    void TearDown() override {
        scanner_.reset();
        plat::CoUninitialize();
        EngineDevicesFixture::TearDown();
    }
    void makeScanner() {
        ASSERT_EQ(plat::createObject<CKDX_Scanner>(nullptr, IID_IHardwareInterface, scanner_.outVoid()),
                  plat::S_OK);
    }
    plat::LONG installed() {
        plat::LONG found = -1;
        EXPECT_EQ(scanner_->IsInstalled(&found), plat::S_OK);
        return found;
    }
    _QZSTATUS setFriendlyNumber(plat::LONG number) {
        _QZSCANINFO info{};
        info.Value = number;
        _QZSTATUS status = QZHARDWARE_STATUS_FAIL;
        EXPECT_EQ(scanner_->ScanCommand(QZSCAN_SET_FRIENDLY_NUMBER, &info, &status), plat::S_OK);
        return status;
    }

    plat::ComPtr<IHardwareInterface> scanner_;
};

// The numbered instance is searched under "%s #%i" and found whatever the case of its installed name.
TEST_F(ScannerDevices, FindsTheNumberedInstanceAfterSetFriendlyNumberInAnyCase) {
    install(u"0000", u"5&1", u"Telqa Orvandel");
    install(u"0001", u"5&2", u"TELQA orvandel #2");
    struct Case {
        plat::LONG number;
        std::vector<std::u16string> present;
        plat::LONG found;
    };
    const Case kCases[] = {
        {2, {u"5&2"}, 1}, {2, {u"5&1"}, 0},  // only the model's own instance is there
        {0, {u"5&2"}, 0},                    // back to the model name, whose device is absent
        {0, {u"5&1"}, 1}, {3, {u"5&1", u"5&2"}, 0},
    };
    makeScanner();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.number);
        present(c.present);
        EXPECT_EQ(setFriendlyNumber(c.number), QZHARDWARE_STATUS_OK);
        EXPECT_EQ(installed(), c.found);
    }
}

TEST_F(ScannerDevices, GetNetworkNameFillsTheFourteenByteBufferWithWholeCharactersOnly) {
    install(u"0000", u"5&1", u"Telqa Orvandel");
    present({u"5&1"});
    makeScanner();
    ASSERT_EQ(installed(), 1);

    // The application's buffer, with a guard byte after it that nothing may touch.
    auto* buffer = static_cast<char*>(plat::lowMemoryAllocate(15));
    plat::LONG address = 0;
    ASSERT_TRUE(plat::valueFromAddress32(buffer, address));
    struct Case {
        std::u16string name;
        std::string written;
    };
    const Case kCases[] = {
        {u"KDX-LAB", "KDX-LAB"},
        {u"", ""},
        {u"ABCDEFGHIJKLM", "ABCDEFGHIJKLM"},            // 13 bytes: fits
        {u"Scanner-Room-204-Nor", "Scanner-Room-"},     // 20 characters: the first 13
        {u"ABCDEFGHIJKL\u00FC", "ABCDEFGHIJKL"},        // the 2-byte character would end at byte 14
        {u"ABCDEFGHIJK\u00FC", "ABCDEFGHIJK\xC3\xBC"},  // it ends at byte 13
        {u"\u20AC\u20AC\u20AC\u20AC\u20AC", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.written);
        setString(u"0000", u"Net_Name", c.name);
        std::memset(buffer, 'X', 15);
        _QZSCANINFO info{};
        info.Value = address;
        _QZSTATUS status = QZHARDWARE_STATUS_FAIL;
        ASSERT_EQ(scanner_->ScanCommand(QZSCAN_GET_NETWORKNAME, &info, &status), plat::S_OK);
        EXPECT_EQ(status, QZHARDWARE_STATUS_OK);
        EXPECT_EQ(std::string(buffer), c.written);
        EXPECT_EQ(buffer[14], 'X');
    }
    plat::lowMemoryFree(buffer);
}

}  // namespace
