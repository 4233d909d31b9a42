// QZSCAN_GET_NETWORKNAME into the application's 14-byte buffer, with the network name of the device the
// search found: whole UTF-8 sequences only, at most 13 bytes and the zero.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "platform/com/apartment.h"
#include "platform/com/com_ptr.h"
#include "platform/memory/low_memory.h"
#include "qz4hal/module/kdx_scanner.h"
#include "tests/qz4hal/engine_fixture.h"

namespace {

using ScannerNetworkName = kdx::testing::EngineDevicesFixture;

TEST_F(ScannerNetworkName, FillsTheFourteenByteBufferWithWholeCharactersOnly) {
    plat::CoInitializeEx(nullptr, plat::COINIT_APARTMENTTHREADED);
    install(u"0000", u"5&1", u"Telqa Orvandel");
    present({u"5&1"});
    {
        plat::ComPtr<IHardwareInterface> scanner;
        ASSERT_EQ(plat::createObject<CKDX_Scanner>(nullptr, IID_IHardwareInterface, scanner.outVoid()),
                  plat::S_OK);
        plat::LONG found = 0;
        ASSERT_EQ(scanner->IsInstalled(&found), plat::S_OK);
        ASSERT_EQ(found, 1);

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
            ASSERT_EQ(scanner->ScanCommand(QZSCAN_GET_NETWORKNAME, &info, &status), plat::S_OK);
            EXPECT_EQ(status, QZHARDWARE_STATUS_OK);
            EXPECT_EQ(std::string(buffer), c.written);
            EXPECT_EQ(buffer[14], 'X');
        }
        plat::lowMemoryFree(buffer);
    }
    plat::CoUninitialize();
}

}  // namespace
