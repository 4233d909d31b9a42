#include "hal/contract/hal_definitions.h"

#include <gtest/gtest.h>
#include <set>
#include "platform/com/guid.h"

namespace {

// A mistyped id would register or activate a class no client asks for; every id must be a well-formed,
// upper-case registry GUID and none may repeat.
TEST(HalDefinitions, InstanceTableHoldsTwentyDistinctRegistryFormIds) {
    std::set<plat::GUID> seen;
    for (std::size_t n = 0; n < ZRNHALInstanceTable.size(); ++n) {
        SCOPED_TRACE(testing::Message() << "row " << n);
        for (const char16_t* text : {ZRNHALInstanceTable[n].HAL_CLSID, ZRNHALInstanceTable[n].APPID}) {
            const auto guid = plat::parseGuid(text);
            ASSERT_TRUE(guid.has_value());
            EXPECT_EQ(plat::guidToString(*guid), text);
            EXPECT_TRUE(seen.insert(*guid).second);
        }
    }
    EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
