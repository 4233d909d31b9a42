// The information document and the counter resets on the simulated scanner.
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include "lld/contract/command_words.h"
#include "lld/contract/result_codes.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/wait.h"
#include "support/msxml6_store_bstr.h"
#include "tests/lld/core/services_fixture.h"

namespace {

class DeviceInfoTest : public kdx::testing::ServicesTest {
  protected:
    // Runs GET_INFO and returns the document; a non-zero result is recorded as a failure, but the
    // text is still returned so the caller's own checks still run.
    std::u16string Info() {
        std::u16string doc;
        EXPECT_EQ(Document(ZRNLLD_CMD_GET_INFO, doc), 0u);
        return doc;
    }
    // Only a captured log line equal to `line` in full counts; a line that merely contains it does
    // not.
    bool Logged(const std::u16string& line) {
        const auto texts = logger_.texts();
        return std::find(texts.begin(), texts.end(), line) != texts.end();
    }
    // Looks for a 0x85 byte among the sends, the data type that RefusedResetsWriteNothing arms its
    // write refusal on, so it tells whether an NVRAM write went out.
    bool SentNvram() {
        const auto sends = Sends();
        return std::find(sends.begin(), sends.end(), 0x85) != sends.end();
    }
};

// The serial holds a CDATA terminator, one Latin-1 byte and three control bytes. The expected text
// splits the terminator across two CDATA sections, widens 0xE9 to U+00E9 and drops 0x7F, 0x85 and
// 0x01. ADFCount is simplex plus duplex (56789 + 4321 = 61110). FlatbedScanCount and
// ClearRollerScanCount share one line with no line break between them, and the exact compare pins
// that layout too.
TEST_F(DeviceInfoTest, TheDocumentIsExactAndStaysWellFormedWithHostileDeviceText) {
    answers_->update([](sim::Model& m) {
        m.nvram.serialNumber = "SN]]>\xE9\x7F\x85\x01<&x";  // a CDATA end, Latin-1, control characters
        m.nvram.padScans = 5;
        m.nvram.flatbedScans = 100;
    });
    Open(false);
    const std::u16string expected =
        u"<ZRNScanner>\r\n"
        u"\t<ProductName><![CDATA[Telqa Orvandel]]></ProductName>\r\n"
        u"\t<VendorName><![CDATA[Telqa Incorporated]]></VendorName>\r\n"
        u"\t<ModelID><![CDATA[04E1]]></ModelID>\r\n"
        u"\t<VendorID><![CDATA[E9D2]]></VendorID>\r\n"
        u"\t<ScannerModel><![CDATA[KDX]]></ScannerModel>\r\n"
        u"\t<SerialNumber><![CDATA[SN]]]]><![CDATA[>\u00E9<&x]]></SerialNumber>\r\n"
        u"\t<FirmwareVersion><![CDATA[1.07]]></FirmwareVersion>\r\n"
        u"\t<DriverVersion><![CDATA[1, 0, 0, 1]]></DriverVersion>\r\n"
        u"\t<TWAINDSVersion><![CDATA[X, X, X, X]]></TWAINDSVersion>\r\n"
        u"\t<DateOfManufacture><![CDATA[2011 03 14]]></DateOfManufacture>\r\n"
        u"\t<DateOfFirstScan><![CDATA[2011 04 02]]></DateOfFirstScan>\r\n"
        u"\t<PowerSaveTimeout>15</PowerSaveTimeout>\r\n"
        u"\t<PowerOffTimeout>240</PowerOffTimeout>\r\n"
        u"\t<PadScanCount>5</PadScanCount>\r\n"
        u"\t<RollerScanCount>61234</RollerScanCount>\r\n"
        u"\t<ADFCount>61110</ADFCount>\r\n"
        u"\t<ADFSimplexCount>56789</ADFSimplexCount>\r\n"
        u"\t<ADFDuplexCount>4321</ADFDuplexCount>\r\n"
        u"\t<ADFMultifeedCount>17</ADFMultifeedCount>\r\n"
        u"\t<ADFJamCount>9</ADFJamCount>\r\n"
        u"\t<FlatbedScanCount>100</FlatbedScanCount><ClearRollerScanCount>61010</ClearRollerScanCount>\r\n"
        u"\t<CanUpdateFirmware>0</CanUpdateFirmware>\r\n"
        u"\t<DefaultFirmwareVersion>0.12</DefaultFirmwareVersion>\r\n"
        u"</ZRNScanner>\r\n";
    EXPECT_EQ(Info(), expected);
    // Open, not locked: the driver took the lock for the read and gave it back.
    const std::vector<BYTE> sent = Operations();
    // Exactly two 0xA8 operations must appear during Info, however they are ordered.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0xA8), 2);
    EXPECT_EQ(lld_->GetState(), ZRNLLD_STATUS_OPEN);

    // Parsing the expected text with the XML store shows that the split CDATA sections join back
    // into the serial without its control bytes, so the document is still well-formed XML.
    MSXML6StoreBSTR store;
    ASSERT_TRUE(store.ParseXML(expected.c_str()));
    plat::Bstr serial;
    ASSERT_TRUE(store.SetContext(u"/ZRNScanner/SerialNumber"));
    ASSERT_TRUE(store.GetString(serial));
    EXPECT_EQ(serial.view(), u"SN]]>\u00E9<&x");
}

// The named semaphore "Global\\KDXLLD_" plus the device instance stands in for another holder, and
// taking its only count blocks the driver's lock. Info must then answer from the counters read at
// Open (1234) instead of the 99999 set afterwards. It must also send no operation and leave the
// state OPEN.
TEST_F(DeviceInfoTest, WhileAnotherHolderHasTheScannerTheCachedCountersAnswer) {
    Open(false);
    const auto id = plat::parseDeviceInterfacePath(sim_.path());
    const std::u16string name = u"Global\\KDXLLD_" + id->instance;
    plat::UniqueHandle held(plat::CreateSemaphoreW(nullptr, 1, 1, name.c_str()));
    ASSERT_TRUE(held);
    ASSERT_EQ(plat::WaitForSingleObject(held.get(), 0), plat::WAIT_OBJECT_0);
    // Changing the model only after Open is what separates a cached answer from a fresh read.
    answers_->update([](sim::Model& m) { m.nvram.padScans = 99999; });

    const std::u16string doc = Info();
    EXPECT_NE(doc.find(u"\t<PadScanCount>1234</PadScanCount>\r\n"), std::u16string::npos);
    EXPECT_TRUE(Operations().empty());
    EXPECT_EQ(lld_->GetState(), ZRNLLD_STATUS_OPEN);
    plat::ReleaseSemaphore(held.get(), 1, nullptr);
}

// With abilities[1] cleared in the simulated inquiry, PadScanCount must follow PowerSaveTimeout
// directly. This means PowerOffTimeout is left out entirely rather than written empty.
TEST_F(DeviceInfoTest, PowerOffTimeoutOnlyWhenTheDeviceHasOne) {
    answers_->update([](sim::Model& m) { m.inquiry.abilities[1] = 0; });  // no power-off time
    Open();
    const std::u16string doc = Info();
    EXPECT_NE(doc.find(u"\t<PowerSaveTimeout>15</PowerSaveTimeout>\r\n\t<PadScanCount>"),
              std::u16string::npos);
}

// The values 7 through 13 differ from case to case, so a reset that lands on the wrong field
// fails. The serial and bornYear checks show that the untouched parts of the record come back
// unchanged.
TEST_F(DeviceInfoTest, EveryCounterNameResetsItsField) {
    struct Case {
        const char16_t* path;
        std::function<std::uint32_t(const sim::Nvram&)> field;
    };
    const Case cases[] = {
        {u"/ZRNScanner/PadScanCount", [](const sim::Nvram& n) { return n.padScans; }},
        {u"/ZRNScanner/RollerScanCount", [](const sim::Nvram& n) { return n.rollerCount; }},
        {u"/ZRNScanner/ADFSimplexCount", [](const sim::Nvram& n) { return n.adfSimplexScans; }},
        {u"/ZRNScanner/ADFDuplexCount", [](const sim::Nvram& n) { return n.adfDuplexScans; }},
        {u"/ZRNScanner/ADFMultifeedCount", [](const sim::Nvram& n) { return n.multifeedCount; }},
        {u"/ZRNScanner/ADFJamCount", [](const sim::Nvram& n) { return n.jamCount; }},
        {u"/ZRNScanner/FlatbedScanCount", [](const sim::Nvram& n) { return n.flatbedScans; }},
    };
    Open();
    DWORD value = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.path));
        // The snapshot is taken per case because each earlier reset has already changed the model.
        const sim::Nvram before = answers_->model().nvram;
        EXPECT_EQ(Send(ZRNLLD_CMD_RESET_SCANNER_COUNTER, c.path, value), 0u);
        const sim::Nvram after = answers_->model().nvram;
        EXPECT_EQ(c.field(after), value);
        EXPECT_EQ(after.serialNumber, before.serialNumber);  // the rest of the record written back as it was
        EXPECT_EQ(after.bornYear, before.bornYear);
        ++value;
    }
}

// ClearRollerScanCount accepts only 0. A value of 5 is refused with INVALID_VALUE before any
// device operation. With 0, flatbedScans is stored as the ADF count, 56789 + 4321 = 61110 in the
// default model. The next document then shows FlatbedScanCount 61110 and ClearRollerScanCount 0.
TEST_F(DeviceInfoTest, ClearingTheRollerCountStoresTheAdfCount) {
    Open();
    EXPECT_EQ(Send(ZRNLLD_CMD_RESET_SCANNER_COUNTER, u"/ZRNScanner/ClearRollerScanCount", 5),
              ZRNLLD_ERR_INVALID_VALUE);
    EXPECT_TRUE(Logged(u"ResetScannerCounter failed because *pIn = 5"));
    EXPECT_TRUE(Operations().empty());

    EXPECT_EQ(Send(ZRNLLD_CMD_RESET_SCANNER_COUNTER, u"/ZRNScanner/ClearRollerScanCount", 0), 0u);
    EXPECT_EQ(answers_->model().nvram.flatbedScans, 56789u + 4321u);
    EXPECT_NE(Info().find(u"\t<FlatbedScanCount>61110</FlatbedScanCount><ClearRollerScanCount>0"
                          u"</ClearRollerScanCount>\r\n"),
              std::u16string::npos);
}

// Every refusal must log its line, send no NVRAM write and leave jamCount as it was. A 2-byte
// input is too short. ADFCount is an element of the document but cannot be reset, and an unknown
// path fails at SetContext.
TEST_F(DeviceInfoTest, RefusedResetsWriteNothing) {
    struct Case {
        const char16_t* path;
        std::size_t size;
        bool locked;
        bool failWrite;
        DWORD code;
        std::u16string line;
    };
    const Case cases[] = {
        {u"/ZRNScanner/ADFJamCount", 4, false, false, ZRNLLD_ERR_WRONG_SEQUENCE,
         u"ResetScannerCounter failed because m_ulStatus is 1"},
        {u"/ZRNScanner/ClearRollerScanCount", 4, false, false, ZRNLLD_ERR_WRONG_SEQUENCE,
         u"ResetScannerCounter failed because m_ulStatus is 1"},
        {u"/ZRNScanner/ADFJamCount", 2, true, false, ZRNLLD_ERR_INVALID_PARAMETER,
         u"ResetScannerCounter failed because stSizeIn = 2"},
        {u"/ZRNScanner/ADFCount", 4, true, false, ZRNLLD_ERR_INVALID_VALUE,
         u"ResetScannerCounter failed because of unsupported counter - ADFCount"},
        {u"/ZRNScanner/Nothing", 4, true, false, ZRNLLD_ERR_INVALID_VALUE,
         u"ResetScannerCounter failed because SetContext failed - /ZRNScanner/Nothing"},
        {u"/ZRNScanner/ADFJamCount", 4, true, true, 12,
         u"ResetScannerCounter failed because SendNVRAM failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.line));
        // Each case opens the driver locked or unlocked and closes it at the end, so the next case
        // starts from the same closed driver.
        Open(c.locked);
        // The refusal is armed only for operation 0xAA with data type 0x85, so the driver's read
        // still succeeds and only its write fails, which the driver answers with 12.
        if (c.failWrite)
            answers_->checkOn({.operation = 0xAA, .dataType = 0x85, .sense = {.key = 5, .asc = 0x26}});
        const std::uint32_t jams = answers_->model().nvram.jamCount;
        EXPECT_EQ(Send(ZRNLLD_CMD_RESET_SCANNER_COUNTER, c.path, 0, c.size), c.code);
        EXPECT_TRUE(Logged(c.line));
        // The refused case expects the write to have been attempted, so the no-write check applies
        // only to the other cases.
        if (!c.failWrite) {
            EXPECT_FALSE(SentNvram());
        }
        if (!c.locked) {
            EXPECT_TRUE(Operations().empty());  // the state is checked before any read
        }
        EXPECT_EQ(answers_->model().nvram.jamCount, jams);
        EXPECT_EQ(lld_->CloseScanner(), 0u);
    }
}

}  // namespace
