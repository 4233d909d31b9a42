/*
 * Builds the device records and the configured settings object that every settings test starts
 * from. TestInquiry and TestNVMData fill zeroed records with fixed values, which the tests later
 * read back from the documents. The constructor sets identity, overscan, window constants and line
 * alignments before any Init. OpenOnTestDevice then loads the shipped description's time-out
 * limits and initialises the object. Supported and Current parse the object's documents into fresh
 * stores, so each check sees the state at the moment of the call.
 */
#include "tests/lld/settings/settings_fixture.h"

#include <cstring>
#include "lld/settings/power_time_limits.h"
#include "lld/settings/xml_resources.h"
#include "platform/com/bstr.h"
#include "support/model_usb_ids.h"

namespace kdx::testing {

RudizorInq TestInquiry() {
    RudizorInq inq{};
    inq.ProductQualifier = 6;
    // Copies exactly four characters with no terminator; the zero-initialised record supplies the
    // bytes after them.
    std::memcpy(inq.ProductReversion, "1.23", 4);
    inq.ColorPixelBound = 8;
    inq.GrayPixelBound = 8;
    inq.LineartPixelBound = 32;
    inq.HalftoneNum = 4;
    inq.FlatbedMaxLength = 3508;
    inq.ADFMaxWidth = 2550;  // 8.5 inch
    inq.ASICShadingTableType = 0x80;
    return inq;
}

RudizorNVMData TestNVMData() {
    RudizorNVMData nvm{};
    nvm.PadScanCount = 11;
    nvm.ADFSimplexScanCount = 500;
    nvm.ADFDuplexScanCount = 300;
    nvm.FlatbedScanCount = 600;
    nvm.BornMonth = 3;
    nvm.BornDay = 5;
    nvm.BornYear = 2021;
    nvm.FirstScanMonth = 11;
    nvm.FirstScanDay = 30;
    nvm.FirstScanYear = 2022;
    std::memcpy(nvm.SerialNumber, "KDX0012345", 10);
    nvm.PowerSavingMinutes = 15;
    nvm.RollerCount = 77;
    nvm.MultifeedCount = 3;
    nvm.JamCount = 2;
    nvm.PowerOffMinutes = 0;
    return nvm;
}

SettingsTest::SettingsTest() {
    logger_.setLevel(u"ZRN ScannerSettingsBase", 7);
    settings_.SetProductName(u"Telqa Orvandel");
    settings_.SetVendorName(u"Telqa Incorporated");
    settings_.SetModelName(u"KDX");
    settings_.SetProductID(kKdxProductId);
    settings_.SetVendorID(kKdxVendorId);
    settings_.SetOverscan(500, 200, 200);
    settings_.SetWindowConstants(29, 127, 100, 24);
    settings_.SetLineAlignments(32, 32, 8, 8);
}

void SettingsTest::OpenOnTestDevice() {
    BSTR description = nullptr;
    ASSERT_TRUE(LoadXMLResource(IDR_XML_SUPPORTED_SETTINGS, &description));
    LoadTimeoutLimits(description, u"KDX");
    // The description string is freed once the limits have been read from it, before Init runs.
    plat::SysFreeString(description);
    ASSERT_TRUE(settings_.Init(TestInquiry(), TestNVMData(), u"2, 0, 0, 7", u"1, 0, 0, 1", &driver_));
}

std::unique_ptr<MSXML6StoreBSTR> SettingsTest::Supported() {
    plat::Bstr text;
    // attach takes ownership of the returned string, so it is freed when text leaves scope.
    text.attach(settings_.GetSupported());
    auto store = std::make_unique<MSXML6StoreBSTR>();
    // A parse failure is recorded as a non-fatal test failure, and the store is still returned to
    // the caller.
    EXPECT_TRUE(store->ParseXML(text.get()));
    return store;
}

std::unique_ptr<MSXML6StoreBSTR> SettingsTest::Current() {
    plat::Bstr text;
    text.attach(settings_.GetCurrent());
    auto store = std::make_unique<MSXML6StoreBSTR>();
    EXPECT_TRUE(store->ParseXML(text.get()));
    return store;
}

std::u16string SettingsTest::TextOf(MSXML6StoreBSTR& store, const char16_t* path) {
    plat::Bstr text;
    // Either failure, a path that matches nothing or a node with no string, yields the marker
    // "<missing>", which no expected value equals.
    if (!store.SetContext(path) || !store.GetString(text)) return u"<missing>";
    return std::u16string(text.view());
}

}  // namespace kdx::testing
