#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include "support/msxml6_store_bstr.h"
#include "support/msxml6_store_stl.h"
#include "tests/testing/read_file.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::readFile;
using kdx::testing::TempPrefix;

// Writes the bytes unchanged in binary mode and replaces any earlier file; the temporary stream
// closes at the end of the statement, so the file is complete before the next line reads it.
void writeAll(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

class XmlStoreFileTest : public ::testing::Test {
  protected:
    TempPrefix prefix;
    MSXML6StoreSTL store;
    std::u16string text(const char16_t* path) {
        std::u16string out;
        // The marker lets a test tell a missing value from an empty one.
        return store.GetString(path, out) ? out : u"<none>";
    }
};

TEST_F(XmlStoreFileTest, SaveAndLoadByVirtualPath) {
    ASSERT_TRUE(store.ParseXML(u"<Settings><Name>Scanner \u00e9</Name></Settings>"));
    ASSERT_TRUE(store.SaveXMLFile(u"C:\\ProgramData\\settings.xml"));
    EXPECT_EQ(store.GetLastResult(), plat::S_OK);
    // A save writes a declaration that names UTF-8, the content encoded as UTF-8, and a trailing
    // newline.
    EXPECT_EQ(
        readFile(prefix.driveC() / "ProgramData/settings.xml"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><Name>Scanner \xc3\xa9</Name></Settings>\n");

    // A store of the other string flavour reads the file back, so the round trip crosses both
    // implementations.
    MSXML6StoreBSTR other;
    ASSERT_TRUE(other.LoadXMLFile(u"C:\\ProgramData\\settings.xml"));
    plat::Bstr name;
    ASSERT_TRUE(other.SetContext(u"/Settings"));
    ASSERT_TRUE(other.GetString(u"Name", name));
    EXPECT_EQ(name.view(), u"Scanner \u00e9");

    EXPECT_FALSE(store.SaveXMLFile(u"C:\\Missing\\settings.xml"));
    // A missing directory leaves HRESULT_FROM_WIN32(2) as the last result, not a generic failure.
    EXPECT_EQ(store.GetLastResult(), plat::HRESULT_FROM_WIN32(2));
    // A path without a drive letter is refused, both for saving and for loading.
    EXPECT_FALSE(store.SaveXMLFile(u"relative.xml"));
    EXPECT_FALSE(store.LoadXMLFile(u"C:\\ProgramData\\missing.xml"));
    EXPECT_FALSE(store.LoadXMLFile(u"relative.xml"));
}

TEST_F(XmlStoreFileTest, LoadsByNativePathOutsideTheDrives) {
    writeAll(prefix.root() / "outside.xml", "<a><b>native</b></a>");
    // LoadXMLNativeFile takes a host filesystem path, so it can read files outside the mapped
    // drives.
    ASSERT_TRUE(store.LoadXMLNativeFile(prefix.root() / "outside.xml"));
    ASSERT_TRUE(store.SetContext(u"/a"));
    EXPECT_EQ(text(u"b"), u"native");
    EXPECT_FALSE(store.LoadXMLNativeFile(prefix.root() / "missing.xml"));
    EXPECT_FALSE(store.SetContext(u"/a"));  // a failed load leaves no document behind
}

TEST_F(XmlStoreFileTest, LoadDetectsTheFileEncoding) {
    std::string utf16 = "\xff\xfe";  // little-endian byte order mark
    for (char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>x</a>"))
        utf16 += {c, '\0'};
    writeAll(prefix.driveC() / "u16.xml", utf16);
    ASSERT_TRUE(store.LoadXMLFile(u"C:\\u16.xml"));
    EXPECT_EQ(text(u"/a"), u"<none>");  // no context yet: GetString needs one
    ASSERT_TRUE(store.SetContext(u"/a"));
    EXPECT_EQ(text(u"."), u"x");
    // The body is one Latin-1 byte, and it only comes back as U+00E9 if the declared encoding is
    // honoured.
    writeAll(prefix.driveC() / "latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe9</a>");
    ASSERT_TRUE(store.LoadXMLFile(u"C:\\latin1.xml"));
    ASSERT_TRUE(store.SetContext(u"/a"));
    EXPECT_EQ(text(u"."), u"\u00e9");
}

TEST_F(XmlStoreFileTest, SaveDoesNotFollowALinkAtTheFileName) {
    writeAll(prefix.root() / "outside.xml", "keep");
    // The link points outside the drive, and a refused save must leave the target's contents
    // untouched.
    std::filesystem::create_symlink(prefix.root() / "outside.xml", prefix.driveC() / "link.xml");
    ASSERT_TRUE(store.ParseXML(u"<a/>"));
    EXPECT_FALSE(store.SaveXMLFile(u"C:\\link.xml"));
    EXPECT_EQ(readFile(prefix.root() / "outside.xml"), "keep");
}

TEST_F(XmlStoreFileTest, LoadRefusesAPipeInsteadOfBlocking) {
    // mkfifo makes a named pipe, and opening it for reading with no writer would block, so the
    // load has to fail without waiting.
    ASSERT_EQ(::mkfifo((prefix.driveC() / "pipe.xml").c_str(), 0600), 0);
    EXPECT_FALSE(store.LoadXMLFile(u"C:\\pipe.xml"));
}

TEST_F(XmlStoreFileTest, LoadAcceptsAnInternalSubsetAndExpandsItsEntities) {
    writeAll(
        prefix.driveC() / "dtd.xml",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n<!ENTITY name \"KDX &amp; co\">\n]>\n<a><b>&name;</b></a>");
    ASSERT_TRUE(store.LoadXMLFile(u"C:\\dtd.xml"));
    ASSERT_TRUE(store.SetContext(u"/a"));
    EXPECT_EQ(text(u"b"), u"KDX & co");
    ASSERT_TRUE(store.SeekRootNode());  // the document type is the document's first child
    std::u16string name;
    ASSERT_TRUE(store.GetCurrentNodeName(name));
    EXPECT_EQ(name, u"a");
    EXPECT_FALSE(store.SeekFirstChild());  // its declarations are not content
    // The context is the document type node here, and it takes no text.
    EXPECT_FALSE(store.SetString(u"x"));
    // The next sibling, also named a, is the document element, which shows that the first node was
    // the document type.
    ASSERT_TRUE(store.SeekNextSibling());
    ASSERT_TRUE(store.GetCurrentNodeName(name));
    EXPECT_EQ(name, u"a");
}

TEST_F(XmlStoreFileTest, AnEntityBombFailsQuicklyInsteadOfExpanding) {
    std::string bomb =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lollollollollollollollollollol\">\n";
    // Each level refers ten times to the level below, so lol9 stands for 10^9 copies of lol at 30
    // characters each, about 3×10^10 characters if expanded.
    for (int level = 1; level <= 9; ++level) {
        bomb += "<!ENTITY lol" + std::to_string(level) + " \"";
        // Level 1 refers to the base entity lol, and each later level refers to the one before it.
        const std::string inner = level == 1 ? "lol" : "lol" + std::to_string(level - 1);
        for (int i = 0; i < 10; ++i)
            bomb += "&" + inner + ";";
        bomb += "\">\n";
    }
    bomb += "]>\n<lolz>&lol9;</lolz>";
    writeAll(prefix.driveC() / "bomb.xml", bomb);
    EXPECT_FALSE(store.LoadXMLFile(u"C:\\bomb.xml"));
    std::u16string out;
    EXPECT_FALSE(store.GetXML(out));  // the failed load leaves an empty document

    // Also the quadratic form: one large entity referenced many times.
    std::string quadratic =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE q [<!ENTITY big \"" + std::string(100000, 'x') + "\">]>\n<q>";
    // 20000 references to a 100000-character entity would expand to 2×10^9 characters, while the
    // file itself is only about 200000 bytes.
    for (int i = 0; i < 20000; ++i)
        quadratic += "&big;";
    quadratic += "</q>";
    writeAll(prefix.driveC() / "quadratic.xml", quadratic);
    EXPECT_FALSE(store.LoadXMLFile(u"C:\\quadratic.xml"));
}

TEST_F(XmlStoreFileTest, ExternalEntitiesAndSubsetsAreNeverLoaded) {
    writeAll(prefix.driveC() / "secret.txt", "SECRET");
    writeAll(prefix.driveC() / "evil.dtd", "<!ENTITY leak \"SECRET\"><!ATTLIST a d CDATA \"SECRET\">");
    const std::string secret = (prefix.driveC() / "secret.txt").string();
    const std::string dtd = (prefix.driveC() / "evil.dtd").string();
    struct Case {
        const char* name;
        std::string xml;
        bool loads;  // false: the document is refused, since the entity it uses stays undeclared
    };
    const Case cases[] = {
        {"general.xml", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret + "\">]><a>&x;</a>", true},
        {"relative.xml", "<!DOCTYPE a [<!ENTITY x SYSTEM \"secret.txt\">]><a>&x;</a>", true},
        {"parameter.xml", "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]><a>&leak;</a>",
         false},
        {"subset.xml", "<!DOCTYPE a SYSTEM \"file://" + dtd + "\"><a/>", true},
        {"network.xml", "<!DOCTYPE a [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]><a>&x;</a>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(prefix.driveC() / c.name, c.xml);
        // Widens the ASCII file name one code unit per char to build the virtual C: path.
        const std::u16string path = u"C:\\" + std::u16string(c.name, c.name + std::strlen(c.name));
        ASSERT_EQ(store.LoadXMLFile(path.c_str()), c.loads);
        if (!c.loads) continue;
        std::u16string xml;
        // For each case that loads, the serialized element must not contain the file's text,
        // whether the reference stays unexpanded or is dropped.
        ASSERT_TRUE(store.SetContext(u"/a"));
        ASSERT_TRUE(store.GetContextXML(xml));
        // On failure the XML is narrowed into the message so it shows in the output.
        EXPECT_EQ(xml.find(u"SECRET"), std::u16string::npos) << std::string(xml.begin(), xml.end());
    }
}

}  // namespace
