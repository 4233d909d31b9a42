// The metadata record of a client's metadata buffer, byte for byte, and what its reader accepts.
#include "support/meta_buffer_record.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "platform/base/utf.h"
#include "support/msxml6_store_stl.h"

namespace {

using Bytes = std::vector<plat::BYTE>;

// Encodes a value as 8 bytes, least significant first; for example, Word(40) is 0x28 followed by
// seven zeros.
Bytes Word(std::uint64_t value) {
    Bytes out;
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<plat::BYTE>(value >> (8 * i)));
    return out;
}

// Concatenates the parts in order.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(MetaBufferRecord, GoldenBytes) {
    // The 0xEE fill shows which bytes the writer leaves untouched.
    Bytes buffer(64, 0xEE);
    const Bytes data = {0xAA, 0xBB};
    ASSERT_TRUE(WriteMetaBufferRecord(buffer, u"<A/>", data, kMetaSideBack));
    // Five header words make 40 bytes: XML offset 40, XML size 10 (four UTF-16 characters plus the
    // zero, two bytes each), data offset 50, data size 2, side kind 1. Then come the UTF-16LE text
    // and the data, and 64 - 52 = 12 untouched bytes.
    const Bytes expected = Join({Word(40),
                                 Word(10),
                                 Word(50),
                                 Word(2),
                                 Word(1),
                                 {'<', 0, 'A', 0, '/', 0, '>', 0, 0, 0},
                                 data,
                                 Bytes(12, 0xEE)});
    EXPECT_EQ(buffer, expected);
    // 40 header bytes + 10 text bytes + 2 data bytes = 52.
    EXPECT_EQ(MetaBufferRecordSize(u"<A/>", 2), 52u);
}

// Kind 0 puts all the data in front and kind 1 puts it all in back. Kind 2 splits it: five bytes
// {1,2,3,4,5} give front {1,2} and back {3,4}.
TEST(MetaBufferRecord, SideKindsAndStreamsReadBack) {
    struct Case {
        const char16_t* xml;
        std::uint64_t kind;
        Bytes front;
        Bytes back;
    };
    const Bytes data = {1, 2, 3, 4, 5};
    // Simplex with Side exactly "Back" gives 1, and Simplex with any other side gives 0. Anything
    // that is not Simplex, including a missing Address or result, gives 2.
    const Case kCases[] = {
        {u"<Operation><Result><Address><ScanMode>Simplex</ScanMode><Side>Front</Side></Address></Result></"
         u"Operation>",
         0,
         data,
         {}},
        {u"<Operation><Result><Address><ScanMode>Simplex</ScanMode><Side>Back</Side></Address></Result></"
         u"Operation>",
         1,
         {},
         data},
        {u"<Operation><Result><Address><ScanMode>Duplex</ScanMode><Side>Front</Side></Address></Result></"
         u"Operation>",
         2,
         {1, 2},
         {3, 4}},
        {u"<Operation><Result><ErrorCode>1</ErrorCode></Result></Operation>", 2, {1, 2}, {3, 4}},
        {u"<Operation/>", 2, {1, 2}, {3, 4}},
        // The first Address decides, and only the exact texts count.
        {u"<Operation><Result><Address><ScanMode>Duplex</ScanMode></Address></Result>"
         u"<Result><Address><ScanMode>Simplex</ScanMode></Address></Result></Operation>",
         2,
         {1, 2},
         {3, 4}},
        {u"<Operation><Result><Address><ScanMode>simplex</ScanMode><Side>Back</Side></Address></Result></"
         u"Operation>",
         2,
         {1, 2},
         {3, 4}},
        {u"<Operation><Result><Address><ScanMode>Simplex</ScanMode><Side>back</Side></Address></Result></"
         u"Operation>",
         0,
         data,
         {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(plat::toUtf8(c.xml));
        const std::u16string xml(c.xml);
        // The string overload and the parsed-document overload must agree on every case.
        const std::uint64_t kind = MetaBufferSideKind(xml);
        EXPECT_EQ(kind, c.kind);
        MSXML6StoreSTL held;  // the service asks the document it holds
        ASSERT_TRUE(held.Initialize() && held.ParseXML(xml.c_str()));
        EXPECT_EQ(MetaBufferSideKind(held), c.kind);
        // Sized exactly by MetaBufferRecordSize, so the writer must fit with no spare byte.
        Bytes buffer(MetaBufferRecordSize(xml, data.size()));
        ASSERT_TRUE(WriteMetaBufferRecord(buffer, xml, data, kind));
        const auto read = ReadMetaBufferRecord(buffer);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->xml, xml);
        // The reader takes the kind from the header and splits the stream the same way the kind
        // says.
        EXPECT_EQ(read->sideKind, c.kind);
        EXPECT_EQ(Bytes(read->front.begin(), read->front.end()), c.front);
        EXPECT_EQ(Bytes(read->back.begin(), read->back.end()), c.back);
    }
}

// 51 bytes is one short of the 52 this record needs.
TEST(MetaBufferRecord, WriterRefusesWhatDoesNotFitAndLeavesAnEmptyRecord) {
    Bytes buffer(51, 0xEE);
    EXPECT_FALSE(WriteMetaBufferRecord(buffer, u"<A/>", Bytes{0xAA, 0xBB}, 0));
    // A refused write leaves every byte as it was.
    EXPECT_EQ(buffer, Bytes(51, 0xEE));

    WriteEmptyMetaBufferRecord(buffer);
    // The empty record has XML size 2 (just the zero character), data at 42 with size 0, and kind
    // 2. The remaining 51 - 42 = 9 bytes are untouched.
    EXPECT_EQ(buffer, Join({Word(40), Word(2), Word(42), Word(0), Word(2), {0, 0}, Bytes(9, 0xEE)}));
    const auto read = ReadMetaBufferRecord(buffer);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->xml, u"");
    EXPECT_TRUE(read->front.empty());
    EXPECT_TRUE(read->back.empty());

    // 41 bytes holds the 40-byte header but not the two-byte zero, so the whole buffer is zeroed
    // instead.
    Bytes small(41, 0xEE);
    WriteEmptyMetaBufferRecord(small);
    EXPECT_EQ(small, Bytes(41, 0));
}

TEST(MetaBufferRecord, ReaderRefusesOnlyWhatLiesOutsideTheMapping) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool accepted;
        std::u16string xml = {};
    };
    const Bytes text = {'<', 0, 'B', 0, '/', 0, '>', 0, 0, 0};
    // The header is 40 bytes, so 39 is refused. The XML size word is ignored, and the text ends at
    // its zero character. A stream must lie inside the buffer, even with an offset of ~0. A size
    // of 99 with kind 3 is accepted because no stream is read for that kind.
    const Case kCases[] = {
        {"header cut short", Bytes(39, 0), false},
        {"XML offset past the end", Join({Word(4096), Word(10), Word(50), Word(0), Word(0), text}), false},
        {"XML without its zero", Join({Word(40), Word(10), Word(50), Word(0), Word(0), {'<', 0, 'B', 0}}),
         false},
        {"XML size not used", Join({Word(40), Word(0), Word(50), Word(0), Word(0), text}), true, u"<B/>"},
        {"stream past the end", Join({Word(40), Word(10), Word(50), Word(3), Word(0), text, {7, 7}}), false},
        {"stream offset past the end", Join({Word(40), Word(10), Word(~0ull), Word(2), Word(2), text}),
         false},
        {"stream of another kind is not read", Join({Word(40), Word(10), Word(50), Word(99), Word(3), text}),
         true, u"<B/>"},
        {"XML at an odd offset", Join({Word(41), Word(10), Word(51), Word(0), Word(0), {0}, text}), true,
         u"<B/>"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const auto read = ReadMetaBufferRecord(c.bytes);
        // Only accepted records have text to compare.
        EXPECT_EQ(read.has_value(), c.accepted);
        if (read) {
            EXPECT_EQ(read->xml, c.xml);
        }
    }
}

}  // namespace
