// The document kdx-hal-scan writes beside a sheet's sides, made of the Operation documents of the Reads
// that took the sheet.
#include "tools/kdx-hal-scan/sheet_operation.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Each case feeds its Reads to a fresh SheetOperation in order. Results of consecutive plain
// Operation documents are merged under one Operation root, and empty Operations and empty strings
// add nothing. A document that is not a plain Operation root, whether another root or one with
// attributes, replaces what came before and is itself replaced by the next Read.
TEST(SheetOperation, JoinsTheReadsOfASheetInTheOrderTheyCame) {
    const std::u16string a = u"<Operation><Result><Page>1</Page></Result></Operation>";
    const std::u16string b = u"<Operation><Result><Page>1</Page><End/></Result></Operation>";
    const std::u16string foreign = u"<Result><ErrorCode>5</ErrorCode></Result>";
    const struct {
        const char* what;
        std::vector<std::u16string> reads;
        std::u16string sheet;
    } cases[] = {
        {"one Read, as it came", {a}, a},
        {"two Reads, one after the other",
         {a, b},
         u"<Operation><Result><Page>1</Page></Result><Result><Page>1</Page><End/></Result></Operation>"},
        {"an empty Operation adds nothing", {a, u"<Operation/>"}, a},
        {"reads after an empty Operation", {u"<Operation/>", b}, b},
        {"only an empty Operation", {u"<Operation/>"}, u"<Operation/>"},
        {"a Read without a document", {a, u""}, a},
        {"no document at all", {u""}, u""},
        {"a document of another form stands alone", {a, foreign}, foreign},
        {"and is followed by the next as it came", {foreign, b}, b},
        {"a root with attributes is another form",
         {a, u"<Operation x=\"1\"></Operation>"},
         u"<Operation x=\"1\"></Operation>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SheetOperation sheet;
        for (const std::u16string& read : c.reads)
            sheet.add(read);
        EXPECT_EQ(sheet.take(), c.sheet);
        // The second take() must return empty, so take() hands over the joined document and leaves
        // the sheet empty.
        EXPECT_EQ(sheet.take(), u"");
    }
}

}  // namespace
