/*
 * Checks that XPathLiteral turns any value into an XPath literal, and that this literal, used in a
 * predicate, selects exactly the item holding that value. A value without a double quote is put in
 * double quotes. One with double quotes but no single quote goes in single quotes. One with both
 * becomes a concat() of quoted pieces.
 */
#include "support/xpath_literal.h"

#include <gtest/gtest.h>
#include "platform/base/utf.h"
#include "support/msxml6_store_stl.h"

namespace {

TEST(XPathLiteral, QuotesAnyValueSoThatItSelectsExactlyThatText) {
    struct Case {
        const char16_t* value;
        const char16_t* literal;
    };
    const Case cases[] = {
        {u"", u"\"\""},
        {u"Front", u"\"Front\""},
        {u"it's", u"\"it's\""},
        {u"say \"hi\"", u"'say \"hi\"'"},
        {u"a'b\"c", u"concat(\"a'b\", '\"', \"c\")"},
        {u"\"'\"", u"concat('\"', \"'\", '\"')"},
        {u"x\"'", u"concat(\"x\", '\"', \"'\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.value));
        EXPECT_EQ(XPathLiteral(c.value), c.literal);

        MSXML6StoreSTL store;
        ASSERT_TRUE(store.Initialize());
        ASSERT_TRUE(store.CreateNode(u"List"));
        ASSERT_TRUE(store.CreateNode(u"Item"));
        ASSERT_TRUE(store.SetAttribute(u"name", c.value));
        ASSERT_TRUE(store.SetContext(u".."));
        ASSERT_TRUE(store.CreateNode(u"Item"));
        // A decoy sibling, so the predicate must tell the two items apart.
        ASSERT_TRUE(store.SetAttribute(u"name", u"other"));
        const std::u16string path = u"/List/Item[@name=" + XPathLiteral(c.value) + u"]";
        ASSERT_TRUE(store.SetContext(path.c_str()));
        std::u16string name;
        ASSERT_TRUE(store.GetAttribute(u"name", name));
        EXPECT_EQ(name, c.value);
        // No next node means only the one item matched.
        EXPECT_FALSE(store.SeekNextNode());
    }
}

}  // namespace
