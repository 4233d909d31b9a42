// A module without the device description: the supported-settings fallback has nothing to give.
#include <gtest/gtest.h>
#include "lld/api/lld_exports.h"
#include "lld/contract/command_words.h"
#include "lld/settings/xml_resources.h"
#include "tests/testing/capture_logger.h"

namespace {

// Without the description, the fallback fails and the invalid-handle code 0x8003 is kept, printed
// as 32771; out stays null.
TEST(SupportedSettingsFallback, WithoutTheDescriptionKeepsTheCodeAndSaysSo) {
    kdx::testing::CapturingLogger logger;
    logger.setLevel(u"KDX LLD API", 1);
    BSTR out = nullptr, result = nullptr;
    EXPECT_EQ(Control(reinterpret_cast<void*>(0x42), ZRNLLD_CMD_GET_SUPPORTED, nullptr, &out, nullptr, 0,
                      nullptr, nullptr, &result),
              FALSE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(
        plat::bstrView(result),
        u"<Result><ErrorCode>32771</ErrorCode><Description>An invalid device handle has been passed to the "
        u"LLD.</Description></Result>");
    // The failed resource load is the only line logged, even at level 1.
    EXPECT_EQ(logger.texts(),
              std::vector<std::u16string>{
                  u"default GetSupportedSettings GetXMLfromResources(IDR_XML_SUPPORTED_SETTINGS) failed"});
    plat::SysFreeString(result);
}

}  // namespace
