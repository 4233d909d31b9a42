/*
 * Runs one set of typed tests against both store flavours: MSXML6StoreSTL with std::u16string and
 * MSXML6StoreBSTR with plat::Bstr. The tests cover context paths, tree navigation, reading text
 * and integers, writing, attributes, creating and deleting nodes, bookmarks, and copying between
 * stores. Each flavour struct supplies the store type, its string type and a conversion to
 * std::u16string, and the fixture helpers use it so one expectation fits both. The untyped tests
 * that follow check parse and validation logging through a CapturingLogger, the text conversion
 * helpers, destruction through the root interface, and document copying.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <climits>
#include <filesystem>
#include <fstream>
#include "platform/base/utf.h"
#include "platform/com/bstr.h"
#include "support/msxml6_store_bstr.h"
#include "support/msxml6_store_stl.h"
#include "support/store_bookmark.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::CapturingLogger;
using kdx::testing::TempPrefix;

// Names the store and string type of one flavour; text turns its string into a std::u16string for
// comparison.
struct StlFlavour {
    using Store = MSXML6StoreSTL;
    using String = std::u16string;
    static std::u16string text(const String& s) { return s; }
};
struct BstrFlavour {
    using Store = MSXML6StoreBSTR;
    using String = plat::Bstr;
    // Copies the BSTR's view into a u16string.
    static std::u16string text(const String& s) { return std::u16string(s.view()); }
};

// Shared document: Side has padded text for trimming, Count and Word test integer parsing, Empty
// is an element with no text, and three Item siblings make a selection of several nodes.
constexpr char16_t kScanner[] =
    u"<Scanner>\n"
    u"  <Settings Mode=\"Color\" Dpi=\"300\">\n"
    u"    <Side>  Front  </Side>\n"
    u"    <Count>12abc</Count>\n"
    u"    <Word>abc</Word>\n"
    u"    <Empty/>\n"
    u"  </Settings>\n"
    u"  <Item n=\"1\">a</Item><Item n=\"2\">b</Item><Item n=\"3\">c</Item>\n"
    u"</Scanner>";

template <class F>
class XmlStoreTest : public ::testing::Test {
  protected:
    using String = typename F::String;

    // On failure the test reports the input as UTF-8; ASSERT inside a void helper returns only
    // from the helper, not from the test.
    void parse(const char16_t* xml) { ASSERT_TRUE(store.ParseXML(xml)) << plat::toUtf8(xml); }
    // The text at `path`, or "<none>" when GetString fails.
    std::u16string text(const char16_t* path) {
        String out;
        return store.GetString(path, out) ? F::text(out) : u"<none>";
    }
    std::u16string contextText() {
        String out;
        return store.GetString(out) ? F::text(out) : u"<none>";
    }
    std::u16string name() {
        String out;
        return store.GetCurrentNodeName(out) ? F::text(out) : u"<none>";
    }
    std::u16string xml() {
        String out;
        return store.GetXML(out) ? F::text(out) : u"<none>";
    }
    std::u16string contextXml() {
        String out;
        return store.GetContextXML(out) ? F::text(out) : u"<none>";
    }
    std::u16string attribute(const char16_t* attributeName) {
        String out;
        return store.GetAttribute(attributeName, out) ? F::text(out) : u"<none>";
    }

    typename F::Store store;
};

using Flavours = ::testing::Types<StlFlavour, BstrFlavour>;
TYPED_TEST_SUITE(XmlStoreTest, Flavours);

TYPED_TEST(XmlStoreTest, ARelativePathWithoutContextStartsAtTheDocumentElement) {
    this->parse(kScanner);
    // With no context, the relative path is evaluated from the document element, so Settings finds
    // /Scanner/Settings.
    ASSERT_TRUE(this->store.SetContext(u"Settings"));
    EXPECT_EQ(this->name(), u"Settings");
    ASSERT_TRUE(this->store.SetContext(u"Side"));  // relative to the context now
    // The context's text is trimmed, so the padded Front comes back without its spaces.
    EXPECT_EQ(this->contextText(), u"Front");
    ASSERT_TRUE(this->store.SetContext(u"/Scanner/Settings"));
    EXPECT_EQ(this->name(), u"Settings");
    EXPECT_EQ(this->attribute(u"Mode"), u"Color");
}

TYPED_TEST(XmlStoreTest, DotDotClimbsToTheDocumentNodeAndNoFurther) {
    this->parse(kScanner);
    ASSERT_TRUE(this->store.SetContext(u"/Scanner"));
    // A .. step from the document element reaches the document node, which is named #document.
    ASSERT_TRUE(this->store.SetContext(u".."));
    EXPECT_EQ(this->name(), u"#document");
    // A second .. step fails and leaves the context on the document.
    EXPECT_FALSE(this->store.SetContext(u".."));
    EXPECT_EQ(this->name(), u"#document");
}

TYPED_TEST(XmlStoreTest, APathThatMatchesNothingLeavesTheContext) {
    this->parse(kScanner);
    ASSERT_TRUE(this->store.SetContext(u"Settings"));
    EXPECT_FALSE(this->store.SetContext(u"Missing"));
    // A valid path that selects nothing leaves S_FALSE, and a syntax error leaves E_FAIL, so
    // callers can tell the two apart.
    EXPECT_EQ(this->store.GetLastResult(), plat::S_FALSE);
    EXPECT_EQ(this->name(), u"Settings");
    EXPECT_FALSE(this->store.SeekNextNode());
    EXPECT_FALSE(this->store.SetContext(u"Side["));  // not an expression
    EXPECT_EQ(this->store.GetLastResult(), plat::E_FAIL);
    EXPECT_FALSE(this->store.SetContext(u"count(*)"));      // not a node set
    EXPECT_FALSE(this->store.SetContext(u"namespace::*"));  // namespace nodes are not kept
    // None of the failed calls moved the context.
    EXPECT_EQ(this->name(), u"Settings");
}

TYPED_TEST(XmlStoreTest, SeekNextNodeWalksTheSelection) {
    this->parse(kScanner);
    ASSERT_TRUE(this->store.SetContext(u"/Scanner/Item"));
    // The first selected node becomes the context as soon as SetContext returns; SeekNextNode then
    // visits the rest in document order, a, b, c.
    std::u16string seen = this->contextText();
    while (this->store.SeekNextNode())
        seen += this->contextText();
    EXPECT_EQ(seen, u"abc");
    // Once the selection is used up, the walk stays at its end.
    EXPECT_FALSE(this->store.SeekNextNode());
}

TYPED_TEST(XmlStoreTest, NavigationFollowsTheTreeWithoutWhitespaceNodes) {
    // Whitespace between elements is dropped on parse, while the comment, text, CDATA section and
    // processing instruction stay as nodes.
    this->parse(u"<!--first--><a x=\"1\">\n  <b>t</b>\n  <![CDATA[ c ]]><?pi d?></a>");
    ASSERT_TRUE(this->store.SeekRootNode());
    EXPECT_EQ(this->name(), u"#comment");  // the document's first child, whatever its type
    ASSERT_TRUE(this->store.SeekNextSibling());
    EXPECT_EQ(this->name(), u"a");
    // The length counts the characters of the node name, here one for a.
    EXPECT_EQ(this->store.GetCurrentNodeNameLength(), 1u);
    ASSERT_TRUE(this->store.SeekFirstChild());
    EXPECT_EQ(this->name(), u"b");  // the whitespace before <b> is no node
    ASSERT_TRUE(this->store.SeekFirstChild());
    EXPECT_EQ(this->name(), u"#text");
    // The text child of b has no children of its own.
    EXPECT_FALSE(this->store.SeekFirstChild());
    // From the text node, SeekParent goes back to b, whose next sibling is the CDATA section.
    ASSERT_TRUE(this->store.SeekParent());
    ASSERT_TRUE(this->store.SeekNextSibling());
    EXPECT_EQ(this->name(), u"#cdata-section");
    ASSERT_TRUE(this->store.SeekNextSibling());
    // A processing instruction's name is its target.
    EXPECT_EQ(this->name(), u"pi");
    EXPECT_FALSE(this->store.SeekNextSibling());
    ASSERT_TRUE(this->store.SetContext(u"/a/@x"));
    EXPECT_EQ(this->name(), u"x");
    EXPECT_FALSE(this->store.SeekParent());  // an attribute has no parent node
    // An attribute context cannot be deleted either.
    EXPECT_FALSE(this->store.DeleteContext());
}

TYPED_TEST(XmlStoreTest, WithoutADocumentEverythingFails) {
    // Before ParseXML or Initialize, each reader returns false, a zero length, a null position or
    // the default it was given.
    typename TypeParam::String out;
    EXPECT_FALSE(this->store.SetContext(u"/a"));
    EXPECT_FALSE(this->store.SeekRootNode());
    EXPECT_FALSE(this->store.SeekFirstChild());
    EXPECT_FALSE(this->store.GetXML(out));
    EXPECT_FALSE(this->store.GetString(out));
    EXPECT_EQ(this->store.GetInt(5), 5);
    EXPECT_EQ(this->store.GetCurrentNodeNameLength(), 0u);
    EXPECT_FALSE(this->store.CreateNode(u"a"));
    EXPECT_FALSE(this->store.SaveXMLFile(u"C:\\x.xml"));
    EXPECT_FALSE(this->store.AddSchema(u"", u"<x/>"));
    EXPECT_EQ(this->store.GetPosition(), nullptr);
    // Initialize creates an empty document, where CreateNode can make the document element.
    ASSERT_TRUE(this->store.Initialize());
    EXPECT_FALSE(this->store.GetXML(out));  // an empty document has no document element
    EXPECT_TRUE(this->store.CreateNode(u"a"));
    EXPECT_EQ(this->xml(), u"<a/>");
}

TYPED_TEST(XmlStoreTest, TextIsTrimmedExceptInsideCdataAndPreservedSpace) {
    struct Case {
        const char16_t* xml;
        const char16_t* text;
    };
    // As the cases show, the texts below /a are joined first and then trimmed at the outer ends
    // unless an end is CDATA or preserved space: " x " and "y\n" give "x y", and " p ", " x ", " q
    // " give "p  x  q".
    const Case cases[] = {
        {u"<a>  x  y  </a>", u"x  y"},
        {u"<a>\n\t<b> x </b>\n\t<c>y\n</c>\n</a>", u"x y"},
        {u"<a><![CDATA[  x  ]]></a>", u"  x  "},
        {u"<a>  <![CDATA[ x ]]>  </a>", u" x "},
        {u"<a> p <![CDATA[ x ]]> q </a>", u"p  x  q"},
        {u"<a xml:space=\"preserve\">  x  </a>", u"  x  "},
        {u"<a xml:space=\"preserve\"><b>  </b></a>", u"  "},
        {u"<a xml:space=\"preserve\"><b xml:space=\"default\">  x </b></a>", u"x"},
        {u"<a>&lt;b&gt; &amp; &#233;</a>", u"<b> & \u00e9"},
        {u"<a/>", u""},
        {u"<a>   </a>", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.xml));
        this->parse(c.xml);
        ASSERT_TRUE(this->store.SetContext(u"/a"));
        EXPECT_EQ(this->contextText(), c.text);
        // GetStringLength agrees with the length of the trimmed text.
        EXPECT_EQ(this->store.GetStringLength(), std::u16string_view(c.text).size());
    }
}

TYPED_TEST(XmlStoreTest, IntegersFollowTheWideToIntRules) {
    this->parse(kScanner);
    ASSERT_TRUE(this->store.SetContext(u"Settings"));
    // GetInt reads a leading number and stops at the first non-digit, so 12abc gives 12; text
    // without a number gives 0, and only a missing element gives the default.
    EXPECT_EQ(this->store.GetInt(u"Count", 7), 12);
    EXPECT_EQ(this->store.GetInt(u"Word", 7), 0);
    EXPECT_EQ(this->store.GetInt(u"Empty", 7), 0);  // an existing empty element is text ""
    EXPECT_EQ(this->store.GetInt(u"Missing", 7), 7);
    EXPECT_EQ(this->store.GetAttributeInt(u"Dpi", 7), 300);
    EXPECT_EQ(this->store.GetAttributeInt(u"Missing", 7), 7);
    // A missing attribute has length zero, and Mode="Color" has five.
    EXPECT_EQ(this->store.GetAttributeLength(u"Missing"), 0u);
    EXPECT_EQ(this->store.GetAttributeLength(u"Mode"), 5u);
    EXPECT_EQ(this->text(u"Empty"), u"");
    // The length counts the trimmed text, five for Front.
    EXPECT_EQ(this->store.GetStringLength(u"Side"), 5u);
    EXPECT_EQ(this->store.GetStringLength(u"Missing"), 0u);

    struct Case {
        const char16_t* text;
        int value;
    };
    // Values out of range are clamped to INT_MAX or INT_MIN, leading spaces and a sign are
    // accepted, and a sign followed by a space parses as 0.
    const Case cases[] = {{u"  -42x", -42},
                          {u"+8", 8},
                          {u"99999999999", INT_MAX},
                          {u"-99999999999", INT_MIN},
                          {u"2147483647", INT_MAX},
                          {u"-2147483648", INT_MIN},
                          {u"- 1", 0},
                          {u"", 0}};
    ASSERT_TRUE(this->store.SetContext(u"Word"));
    for (const Case& c : cases) {
        // SetString on the context replaces Word's text before each read.
        ASSERT_TRUE(this->store.SetString(c.text));
        EXPECT_EQ(this->store.GetInt(7), c.value) << plat::toUtf8(c.text);
    }
    // Written as -2147483647 - 1 because 2147483648 does not fit in an int, and the text must show
    // the full minimum.
    ASSERT_TRUE(this->store.SetInt(-2147483647 - 1));
    EXPECT_EQ(this->contextText(), u"-2147483648");
}

TYPED_TEST(XmlStoreTest, SetStringByNameWritesFindsOrCreates) {
    this->parse(u"<Job><Side>Rear</Side><Mode/></Job>");
    ASSERT_TRUE(this->store.SetContext(u"/Job"));
    ASSERT_TRUE(this->store.SetString(u"Side", u"Front"));  // an existing child
    ASSERT_TRUE(this->store.SetString(u"Job", u"x"));       // not found below: the context is itself Job
    // Writing the context's text replaced all its children, so Side and Mode are gone.
    EXPECT_EQ(this->xml(), u"<Job>x</Job>");
    ASSERT_TRUE(this->store.SetString(u"Side", u"Front"));  // created, the context stays
    // SetInt by name creates Pages the same way and writes the number as text.
    ASSERT_TRUE(this->store.SetInt(u"Pages", 3));
    EXPECT_EQ(this->name(), u"Job");
    EXPECT_EQ(this->xml(), u"<Job>x<Side>Front</Side><Pages>3</Pages></Job>");
    // A name that is not a valid XML name is refused.
    EXPECT_FALSE(this->store.SetString(u"not a name", u"v"));
    ASSERT_TRUE(this->store.SetContext(u"/Job"));
    ASSERT_TRUE(this->store.SetContext(u".."));
    EXPECT_FALSE(this->store.SetString(u"text"));  // a document holds no text of its own
}

TYPED_TEST(XmlStoreTest, TextIsWrittenAsTextNeverAsMarkup) {
    this->parse(u"<a><old/></a>");
    ASSERT_TRUE(this->store.SetContext(u"/a"));
    // The string is stored as a text node, so markup characters are escaped on output and come
    // back unchanged when read.
    ASSERT_TRUE(this->store.SetString(u"<b>&amp;</b> \u00e9"));
    EXPECT_EQ(this->xml(), u"<a>&lt;b&gt;&amp;amp;&lt;/b&gt; \u00e9</a>");
    EXPECT_EQ(this->contextText(), u"<b>&amp;</b> \u00e9");
    // An attribute value round-trips as written; the quote and < are escaped only in the
    // serialized XML.
    ASSERT_TRUE(this->store.SetAttribute(u"v", u"\"&amp;<"));
    EXPECT_EQ(this->attribute(u"v"), u"\"&amp;<");
    // An empty string removes the text, leaving an empty element that keeps its attribute.
    ASSERT_TRUE(this->store.SetString(u""));
    EXPECT_EQ(this->contextXml(), u"<a v=\"&quot;&amp;amp;&lt;\"/>");
}

TYPED_TEST(XmlStoreTest, AttributesAreSetReadAndRemoved) {
    this->parse(u"<a xmlns:p=\"urn:p\" p:q=\"1\"><b/>text</a>");
    ASSERT_TRUE(this->store.SetContext(u"/a"));
    // An attribute is found by its qualified name, and the local name alone finds nothing.
    EXPECT_EQ(this->attribute(u"p:q"), u"1");
    EXPECT_EQ(this->attribute(u"q"), u"<none>");
    ASSERT_TRUE(this->store.SetAttributeInt(u"n", -5));
    // SetAttribute overwrites an existing attribute in place, so n keeps its position ahead of
    // p:r.
    ASSERT_TRUE(this->store.SetAttribute(u"n", u"6"));
    ASSERT_TRUE(this->store.SetAttribute(u"p:r", u"2"));
    EXPECT_FALSE(this->store.SetAttribute(u"z:r", u"2"));  // undeclared prefix
    // A name that starts with a digit is not a valid XML name.
    EXPECT_FALSE(this->store.SetAttribute(u"1x", u"2"));
    EXPECT_EQ(this->store.GetAttributeInt(u"n", 0), 6);
    EXPECT_EQ(this->contextXml(), u"<a xmlns:p=\"urn:p\" p:q=\"1\" n=\"6\" p:r=\"2\"><b/>text</a>");
    ASSERT_TRUE(this->store.RemoveAttribute(u"p:q"));
    // Removing an attribute that is absent still succeeds.
    ASSERT_TRUE(this->store.RemoveAttribute(u"absent"));
    EXPECT_EQ(this->attribute(u"p:q"), u"<none>");

    plat::Bstr value;
    plat::Bstr attributeName(u"n");
    // Calls the base class overloads that take and return raw BSTRs, outside the flavour's string
    // type.
    ASSERT_TRUE(this->store.MSXML6StoreBase::GetAttribute(attributeName.get(), value.out()));
    EXPECT_EQ(value.view(), u"6");
    plat::Bstr missing(u"missing");
    BSTR untouched = nullptr;
    // On failure the out BSTR is left as it was, here null.
    EXPECT_FALSE(this->store.MSXML6StoreBase::GetAttribute(missing.get(), &untouched));
    EXPECT_EQ(untouched, nullptr);
    plat::Bstr path(u"b");
    ASSERT_TRUE(this->store.MSXML6StoreBase::SetContext(path.get()));
    // From b, the next sibling is the text node.
    ASSERT_TRUE(this->store.SeekNextSibling());
    EXPECT_FALSE(this->store.SetAttribute(u"n", u"1"));  // a text node has no attributes
    EXPECT_FALSE(this->store.RemoveAttribute(u"n"));
}

TYPED_TEST(XmlStoreTest, CreateNodeAppendsAndMovesTheContext) {
    ASSERT_TRUE(this->store.Initialize());
    // CreateNode appends a child under the context and makes it the new context; in an empty
    // document that child is the document element.
    ASSERT_TRUE(this->store.CreateNode(u"Result"));
    EXPECT_EQ(this->name(), u"Result");
    // The namespace URI is declared on the new element itself, as the serialized output shows.
    ASSERT_TRUE(this->store.CreateNode(u"e:Code", u"urn:e"));
    EXPECT_EQ(this->name(), u"e:Code");
    ASSERT_TRUE(this->store.SetInt(32776));
    EXPECT_FALSE(this->store.CreateNode(u"x:y"));  // a prefix needs a namespace
    EXPECT_FALSE(this->store.CreateNode(u"<bad>"));
    EXPECT_EQ(this->xml(), u"<Result><e:Code xmlns:e=\"urn:e\">32776</e:Code></Result>");
    // Two steps up from e:Code reach the document node, which already holds its one element.
    ASSERT_TRUE(this->store.SetContext(u".."));
    ASSERT_TRUE(this->store.SetContext(u".."));
    EXPECT_FALSE(this->store.CreateNode(u"Second"));  // one document element
}

TYPED_TEST(XmlStoreTest, DeleteContextMovesToTheParent) {
    this->parse(kScanner);
    ASSERT_TRUE(this->store.SetContext(u"/Scanner/Settings"));
    // After a delete, the context moves to the parent of the deleted node.
    ASSERT_TRUE(this->store.DeleteContext());
    EXPECT_EQ(this->name(), u"Scanner");
    EXPECT_EQ(this->text(u"Settings"), u"<none>");
    // Deleting the document element leaves a document with no element, so GetXML then fails.
    ASSERT_TRUE(this->store.DeleteContext());
    EXPECT_EQ(this->name(), u"#document");
    // The document node itself cannot be deleted.
    EXPECT_FALSE(this->store.DeleteContext());
    EXPECT_EQ(this->xml(), u"<none>");
}

TYPED_TEST(XmlStoreTest, BookmarksKeepTheirNodesAlive) {
    // Without a document GetPosition returns null, and freeing or restoring a null bookmark does
    // nothing.
    EXPECT_EQ(this->store.GetPosition(), nullptr);
    this->store.FreePosition(nullptr);
    this->store.SetPosition(nullptr);

    this->parse(kScanner);
    ASSERT_TRUE(this->store.SetContext(u"/Scanner/Item"));
    StoreBookmark* items = this->store.GetPosition();
    ASSERT_NE(items, nullptr);
    ASSERT_TRUE(this->store.SetContext(u"/Scanner/Settings/Side"));
    StoreBookmark* side = this->store.GetPosition();
    // The context moves up to Settings, so the delete removes the parent of the bookmarked Side.
    ASSERT_TRUE(this->store.SetContext(u".."));
    ASSERT_TRUE(this->store.DeleteContext());  // Settings and Side leave the tree

    // Restoring the bookmark makes the detached node the context again, and writes to it still
    // work.
    this->store.SetPosition(side);
    EXPECT_EQ(this->contextText(), u"Front");  // still alive, detached
    ASSERT_TRUE(this->store.SetString(u"Rear"));
    EXPECT_EQ(this->contextText(), u"Rear");

    // Restoring items goes back to the Item selection at its first node.
    this->store.SetPosition(items);
    EXPECT_EQ(this->contextText(), u"a");
    ASSERT_TRUE(this->store.SeekNextNode());  // the bookmark shares the selection's position
    EXPECT_EQ(this->contextText(), u"b");

    this->parse(u"<Other/>");  // a new document: the old one lives on for the bookmarks
    this->store.SetPosition(side);
    EXPECT_EQ(this->contextText(), u"Rear");
    this->store.FreePosition(side);
    this->store.SetPosition(items);
    EXPECT_EQ(this->name(), u"Item");
    this->store.FreePosition(items);
    EXPECT_EQ(this->attribute(u"n"), u"1");  // the store's own reference keeps it
    // An absolute path is evaluated in the new document, not in the bookmarked old one.
    ASSERT_TRUE(this->store.SetContext(u"/Other"));
    EXPECT_EQ(this->name(), u"Other");
}

TYPED_TEST(XmlStoreTest, TextWritesKeepBookmarkedChildrenAlive) {
    this->parse(u"<a><b>x</b><c v=\"1\"/></a>");
    // The text under b and the attribute v are bookmarked before their ancestor's content is
    // replaced.
    ASSERT_TRUE(this->store.SetContext(u"/a/b/text()"));
    StoreBookmark* text = this->store.GetPosition();
    ASSERT_TRUE(this->store.SetContext(u"/a/c/@v"));
    StoreBookmark* attribute = this->store.GetPosition();
    ASSERT_TRUE(this->store.SetContext(u"/a"));
    // Replacing a's text removes b and c along with their children, yet the bookmarks keep those
    // nodes readable.
    ASSERT_TRUE(this->store.SetString(u"replaced"));
    this->store.SetPosition(text);
    EXPECT_EQ(this->contextText(), u"x");
    this->store.SetPosition(attribute);
    EXPECT_EQ(this->contextText(), u"1");
    this->store.FreePosition(text);
    this->store.FreePosition(attribute);
    // Freeing the bookmarks leaves the document as it was written.
    EXPECT_EQ(this->xml(), u"<a>replaced</a>");
}

// A store of another kind: the stores refuse to copy from it.
class ForeignStore final : public XmlStoreRoot {
  public:
    // Each override is a stub that reports success, so a failure when copying from this store can
    // only come from the copying store checking the source's kind.
    bool Initialize() override { return true; }
    void Uninitialize() override {}
    void Destroy() override {}
    bool SeekRootNode() override { return true; }
    bool SeekParent() override { return true; }
    bool SeekFirstChild() override { return true; }
    bool SeekNextSibling() override { return true; }
    bool SeekNextNode() override { return true; }
    unsigned GetCurrentNodeNameLength() override { return 1; }
    bool AppendStore(XmlStoreRoot*) override { return true; }
    bool ReplaceWithStore(XmlStoreRoot*) override { return true; }
    bool DeleteContext() override { return true; }
    StoreBookmark* GetPosition() override { return nullptr; }
    void FreePosition(StoreBookmark*) override {}
    void SetPosition(StoreBookmark*) override {}
    bool SetInt(int) override { return true; }
    unsigned GetStringLength() override { return 0; }
    int GetInt(int d) override { return d; }
    void ShowContextXML() override {}
};

TYPED_TEST(XmlStoreTest, AppendAndReplaceCopyTheOtherStoresContext) {
    typename TypeParam::Store other;
    // The source's context, /Meta, is the subtree that AppendStore and ReplaceWithStore copy.
    ASSERT_TRUE(other.ParseXML(u"<Meta><Page>1</Page></Meta>"));
    ASSERT_TRUE(other.SetContext(u"/Meta"));
    this->parse(u"<Result><Old/></Result>");
    ASSERT_TRUE(this->store.SetContext(u"/Result"));

    ForeignStore foreign;
    // The foreign store is refused by both calls.
    EXPECT_FALSE(this->store.AppendStore(&foreign));
    EXPECT_FALSE(this->store.ReplaceWithStore(&foreign));
    EXPECT_EQ(this->name(), u"Result");

    // Appending copies Meta under Result and moves the context to the copy.
    ASSERT_TRUE(this->store.AppendStore(&other));
    EXPECT_EQ(this->name(), u"Meta");
    ASSERT_TRUE(this->store.SetString(u"Page", u"2"));  // a copy: the other store keeps its text
    EXPECT_EQ(this->xml(), u"<Result><Old/><Meta><Page>2</Page></Meta></Result>");
    EXPECT_EQ(other.GetInt(u"Page", 0), 1);

    ASSERT_TRUE(this->store.SetContext(u"/Result/Old"));
    // A fresh copy of the source Meta, with Page 1, takes the place of Old, ahead of the copy that
    // was changed.
    ASSERT_TRUE(this->store.ReplaceWithStore(&other));
    EXPECT_EQ(this->xml(), u"<Result><Meta><Page>1</Page></Meta><Meta><Page>2</Page></Meta></Result>");
    ASSERT_TRUE(this->store.SetContext(u"/Result"));
    ASSERT_TRUE(this->store.ReplaceWithStore(&other));  // the document element itself
    EXPECT_EQ(this->xml(), u"<Meta><Page>1</Page></Meta>");
    ASSERT_TRUE(this->store.SetContext(u".."));
    EXPECT_FALSE(this->store.ReplaceWithStore(&other));  // the document has no parent
    ASSERT_TRUE(this->store.SetContext(u"/Meta"));
    ASSERT_TRUE(other.SetContext(u".."));  // a document or an attribute is no content to copy
    EXPECT_FALSE(this->store.AppendStore(&other));
    ASSERT_TRUE(other.SetContext(u"/Meta/Page/text()"));
    // A text node counts as content, so it is appended as a text child after Page.
    ASSERT_TRUE(this->store.AppendStore(&other));
    EXPECT_EQ(this->xml(), u"<Meta><Page>1</Page>1</Meta>");
}

TYPED_TEST(XmlStoreTest, XmlOfTheDocumentElementAndTheContext) {
    this->parse(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a x=\"&#233;\"><b>\u00e9 &gt;</b><!--c--></a>");
    // GetXML serializes the document element without the declaration; the character reference is
    // resolved and &gt; stays escaped.
    EXPECT_EQ(this->xml(), u"<a x=\"\u00e9\"><b>\u00e9 &gt;</b><!--c--></a>");
    ASSERT_TRUE(this->store.SetContext(u"/a/@x"));
    // An attribute context serializes as name="value".
    EXPECT_EQ(this->contextXml(), u"x=\"\u00e9\"");
    ASSERT_TRUE(this->store.SetContext(u"/a/b/text()"));
    EXPECT_EQ(this->contextXml(), u"\u00e9 &gt;");
    // /a/.. selects the document node, whose XML has a declaration naming UTF-8 and a trailing
    // newline, even though the input declared UTF-16.
    ASSERT_TRUE(this->store.SetContext(u"/a/.."));
    EXPECT_EQ(
        this->contextXml(),
        u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x=\"\u00e9\"><b>\u00e9 &gt;</b><!--c--></a>\n");
}

// An untyped fixture. The logger collects the lines that the STL store writes, and each test sets
// the level for feature MSXML6StoreSTL before acting.
class XmlStoreLogTest : public ::testing::Test {
  protected:
    CapturingLogger logger;
    MSXML6StoreSTL store;
};

TEST_F(XmlStoreLogTest, ParseErrorsAreLoggedWithTheirLine) {
    // Only the error level is on, so each failed parse must produce exactly one line.
    logger.setLevel(u"MSXML6StoreSTL", LOG_ERROR);
    struct Case {
        const char16_t* xml;
        const char16_t* line;
    };
    const Case cases[] = {
        {u"<a>\n<b>\n</c></a>", u"Parse error in line 3: Opening and ending tag mismatch: b line 2 and c\n"},
        {u"", u"Parse error in line 1: Document is empty\n"},
        {u"<a/>\n<b/>", u"Parse error in line 2: Extra content at the end of the document\n"},
        {u"<a>\n\n<p:b/></a>", u"Parse error in line 3: Namespace prefix p on b is not defined\n"},
        {u"<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e \"x\">]>\n<a>&e;</a>",
         u"Parse error in line 2: A document type declaration is not allowed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.xml));
        logger.clear();
        EXPECT_FALSE(store.ParseXML(c.xml));
        // A parse failure leaves S_FALSE as the last result, not E_FAIL.
        EXPECT_EQ(store.GetLastResult(), plat::S_FALSE);
        const auto lines = logger.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, c.line);
        EXPECT_EQ(lines[0].level, LOG_ERROR);
        EXPECT_EQ(lines[0].feature, u"MSXML6StoreSTL");
        std::u16string out;
        // A failed parse leaves no document behind.
        EXPECT_FALSE(store.GetXML(out));
    }
    // With the error bit cleared, a failure of the same kind logs nothing.
    logger.setLevel(u"MSXML6StoreSTL", LOG_WARNING | LOG_INFORMATION);
    logger.clear();
    EXPECT_FALSE(store.ParseXML(u"<a>"));
    EXPECT_TRUE(logger.lines().empty());
}

TEST_F(XmlStoreLogTest, ShowContextXmlWritesToTheLogAtInformationLevel) {
    store.ShowContextXML();  // no bit set: nothing
    logger.setLevel(u"MSXML6StoreSTL", LOG_INFORMATION);
    ASSERT_TRUE(store.ParseXML(u"<a><b>1</b></a>"));
    // With a document but no context, the log says that the context is null.
    store.ShowContextXML();
    ASSERT_TRUE(store.SetContext(u"b"));
    // After SetContext, the log shows the context element's XML.
    store.ShowContextXML();
    const auto lines = logger.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, u"Document from Context: Context is Null.");
    EXPECT_EQ(lines[1].text, u"Document from Context: <b>1</b>");
    EXPECT_EQ(lines[1].level, LOG_INFORMATION);
    EXPECT_EQ(lines[1].feature, u"MSXML6StoreSTL");
}

TEST_F(XmlStoreLogTest, SchemasValidateTheDocument) {
    logger.setLevel(u"MSXML6StoreSTL", LOG_ERROR);
    constexpr char16_t kSchema[] =
        u"<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:kdx\"\n"
        u"           xmlns=\"urn:kdx\" elementFormDefault=\"qualified\">\n"
        u"  <xs:element name=\"Settings\"><xs:complexType><xs:sequence>\n"
        u"    <xs:element name=\"Dpi\" type=\"xs:int\"/>\n"
        u"  </xs:sequence></xs:complexType></xs:element>\n"
        u"</xs:schema>";
    ASSERT_TRUE(store.ParseXML(u"<Settings xmlns=\"urn:kdx\">\n<Dpi>300</Dpi>\n</Settings>"));
    EXPECT_FALSE(store.Validate());  // no schema yet
    EXPECT_FALSE(store.RemoveSchemas());
    EXPECT_FALSE(store.AddSchema(u"urn:other", kSchema));  // not the schema's namespace
    ASSERT_TRUE(store.AddSchema(u"urn:kdx", kSchema));
    EXPECT_TRUE(store.Validate());
    EXPECT_TRUE(logger.lines().empty());

    ASSERT_TRUE(store.SetContext(u"/*/*"));
    ASSERT_TRUE(store.SetString(u"many"));
    EXPECT_FALSE(store.Validate());
    EXPECT_EQ(store.GetLastResult(), plat::S_FALSE);
    ASSERT_EQ(logger.texts().size(), 1u);
    // Validation errors are logged in the same parse-error form, with the line of the element that
    // failed.
    EXPECT_EQ(
        logger.texts()[0],
        u"Parse error in line 2: Element '{urn:kdx}Dpi': 'many' is not a valid value of the atomic type "
        u"'xs:int'.\n");
    // Once the schemas are removed, Validate fails again because there is no schema.
    EXPECT_TRUE(store.RemoveSchemas());
    EXPECT_FALSE(store.Validate());

    logger.clear();
    // A malformed schema is refused, and its parse error is logged.
    EXPECT_FALSE(store.AddSchema(u"urn:kdx",
                                 u"<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n<xs:element"));
    ASSERT_EQ(logger.texts().size(), 1u);
    EXPECT_EQ(logger.texts()[0], u"Parse error in line 2: Couldn't find end of Start Tag element line 2\n");
    ASSERT_TRUE(store.AddSchema(u"urn:kdx", kSchema));
    ASSERT_TRUE(store.ParseXML(u"<Settings xmlns=\"urn:kdx\"/>"));
    EXPECT_FALSE(store.Validate());  // a new document starts without schemas
}

TEST(XmlStoreConversions, IntToTextAndFreeTextPerFlavour) {
    MSXML6StoreSTL stl;
    char16_t* text = nullptr;
    // IntToText allocates the text, and FreeText releases it and sets the pointer to null.
    stl.IntToText(&text, -2147483647 - 1);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string_view(text), u"-2147483648");
    stl.FreeText(&text);
    EXPECT_EQ(text, nullptr);

    MSXML6StoreBSTR bstr;
    bstr.IntToText(&text, 42);
    ASSERT_NE(text, nullptr);
    // The BSTR flavour allocates a 32-character BSTR, longer than the digits it holds, so its
    // length differs from that of the terminated string.
    EXPECT_EQ(plat::SysStringLen(text), 32u);
    EXPECT_EQ(std::u16string_view(text), u"42");
    bstr.FreeText(&text);
    EXPECT_EQ(text, nullptr);

    plat::Bstr value(u"v");
    BSTR before = value.get();
    bstr.BSTRToString(value, value);  // the same BSTR: nothing happens
    EXPECT_EQ(value.get(), before);
    bool mustFree = true;
    // StringToText returns the string's own buffer and clears mustFree, so the caller must not
    // free it.
    EXPECT_EQ(bstr.StringToText(value, &mustFree), before);
    EXPECT_FALSE(mustFree);
    std::u16string s = u"s";
    mustFree = true;
    EXPECT_EQ(stl.StringToText(s, &mustFree), s.c_str());
    EXPECT_FALSE(mustFree);
    // A null text converts to an empty Bstr.
    EXPECT_EQ(stl.TextToBSTR(nullptr).view(), u"");
    EXPECT_EQ(bstr.StringToBSTR(value).view(), u"v");
}

TEST(XmlStoreDestroy, DeletesAHeapStoreThroughItsRootInterface) {
    // The store is released only through Destroy, and no delete follows.
    XmlStoreRoot* store = new MSXML6StoreBSTR;
    ASSERT_TRUE(store->Initialize());
    store->Destroy();  // the sanitizer build reports a leak or a bad delete
}

}  // namespace

namespace {

TEST(XmlStoreCopy, ACopiedDocumentSavesAlikeAndChangesApart) {
    MSXML6StoreBSTR original;
    ASSERT_TRUE(
        original.ParseXML(u"<?xml version=\"1.0\"?>\n<!-- kept -->\n<A x=\"1\"><B>b</B>\n  <C/></A>"));
    MSXML6StoreBSTR copy;
    // CopyDocument makes an independent copy: both serialize to the same XML, and a later change
    // to the copy leaves the original as it was.
    ASSERT_TRUE(copy.CopyDocument(original));
    plat::Bstr before, copied, after;
    ASSERT_TRUE(original.GetXML(before));
    ASSERT_TRUE(copy.GetXML(copied));
    EXPECT_EQ(copied.view(), before.view());

    ASSERT_TRUE(copy.SetContext(u"/A/B"));
    ASSERT_TRUE(copy.SetString(u"changed"));
    ASSERT_TRUE(original.GetXML(after));
    EXPECT_EQ(after.view(), before.view());

    MSXML6StoreBSTR empty;
    // An empty source store, never parsed or initialized, makes CopyDocument fail.
    EXPECT_FALSE(copy.CopyDocument(empty));
}

}  // namespace
