// What the read loop takes of a driver result: the one pass over a text of the driver's form answers what
// the store's document does, and every other text is left to the document.
#include "hal/scanner/driver_result.h"

#include <gtest/gtest.h>
#include <string>
#include "platform/base/utf.h"
#include "support/msxml6_store_stl.h"

namespace {

// A whole result as the driver writes it for a read.
constexpr char16_t kDriverRead[] =
    u"<Result><Address><Page>1</Page><Image>1</Image><Side>Front</Side><ScanMode>Simplex</ScanMode>"
    u"<OverScan>Off</OverScan><LineOffset>2142</LineOffset><NumberOfLines>34</NumberOfLines>"
    u"<DocumentSource>ADF</DocumentSource><ImageSourceFrontSide/><Stream>Color1</Stream>"
    u"<LinesPerSide>16</LinesPerSide><SideOrder>0</SideOrder><ImageFromTheStream>1</ImageFromTheStream>"
    u"<USB_VID>E9D2</USB_VID></Address><Format><Pixels>RGB</Pixels><Interleave>Pixel</Interleave>"
    u"<Alignment>1</Alignment><Compression>None</Compression><LineOrder>TopDown</LineOrder>"
    u"<PixelOrder>LeftRight</PixelOrder><PixelGender>BlackIsZero</PixelGender><BitOrder>MSBFirst</BitOrder>"
    u"<BytesPerLine>7656</BytesPerLine><BitsPerPixel>24</BitsPerPixel></Format><ImageDimensions><Top>0</Top>"
    u"<Left>0</Left><Width>2552</Width><Length>0</Length></ImageDimensions><Resolutions><X>300</X><Y>200</Y>"
    u"</Resolutions><EstimateLength>2208</EstimateLength></Result>";

// The same answers, value by value, and the same document text and side kind.
void ExpectSame(const DriverResult& got, const DriverResult& expected) {
    for (std::size_t i = 0; i < kResultValueCount; ++i) {
        SCOPED_TRACE(i);
        const auto value = static_cast<ResultValue>(i);
        EXPECT_EQ(got.Text(value), expected.Text(value));
        EXPECT_EQ(got.Int(value, -7), expected.Int(value, -7));
    }
    EXPECT_EQ(got.Xml(), expected.Xml());
    EXPECT_EQ(got.SideKind(), expected.SideKind());
}

TEST(DriverResult, ThePlainPassAnswersWhatTheDocumentDoes) {
    const std::u16string kTexts[] = {
        kDriverRead,
        u"<Result><ErrorCode>32769</ErrorCode><Description>Paper jam</Description></Result>",
        u"<Result><ErrorCode>77</ErrorCode></Result>",
        u"<Result/>",
        u"<Result><Other/></Result>",
        // Empty tracked elements are there with an empty text; a later element of the same name is not read.
        u"<Result><Address><Side/><ScanMode>Simplex</ScanMode><Side>Back</Side></Address></Result>",
        u"<Result><Address><ScanMode>Simplex</ScanMode><Side>Back</Side></Address></Result>",
        u"<Result><Address><ScanMode>Duplex</ScanMode><Side>Both</Side></Address></Result>",
        // An Address with a text or nothing still gives the record a side kind.
        u"<Result><Address>none</Address></Result>",
        u"<Result><Address/><Format><Compression>JPG</Compression></Format></Result>",
        // Names and texts the elements may have; untracked elements nest as deep as they like.
        u"<Result><Format><BytesPerLine>-12abc</BytesPerLine><Pixels>a b=c;d</Pixels></Format>"
        u"<Extra><Deeper><Address><Side>Back</Side></Address></Deeper><x.y-z_1>2</x.y-z_1></Extra></Result>",
        // Tracked names count only in their group.
        u"<Result><Side>Back</Side><Format><Side>Back</Side></Format><Address><X>1</X></Address></Result>",
    };
    for (const std::u16string& text : kTexts) {
        SCOPED_TRACE(plat::toUtf8(text));
        DriverResult plain, document;
        MSXML6StoreSTL store;
        ASSERT_TRUE(plain.ReadPlain(text));
        ASSERT_TRUE(document.ReadDocument(text.c_str(), store));
        ExpectSame(plain, document);
        EXPECT_EQ(plain.Xml(), text);
    }
}

TEST(DriverResult, EveryOtherTextIsLeftToTheDocument) {
    const std::u16string kTexts[] = {
        u"<?xml version=\"1.0\"?><Result><ErrorCode>1</ErrorCode></Result>",
        u"<Result>\n  <ErrorCode>1</ErrorCode>\n</Result>",
        u"<Result><Address kind=\"a\"><Side>Back</Side></Address></Result>",
        u"<Result><Description>A &amp; B</Description></Result>",
        u"<Result><Description>say \"no\"</Description></Result>",
        u"<Result><Description> padded </Description></Result>",
        u"<Result><Description>\u00e9t\u00e9</Description></Result>",
        u"<Result><Description><![CDATA[x]]></Description></Result>",
        u"<Result><!-- c --><ErrorCode>1</ErrorCode></Result>",
        u"<Result><ErrorCode></ErrorCode></Result>",
        u"<Result></Result>",
        u"<Result>text</Result>",
        u"<Other><ErrorCode>1</ErrorCode></Other>",
        u"<Result><Address><Page>1</Page></Address><Address><ScanMode>Simplex</ScanMode></Address></Result>",
        u"<Result><Address><Side><b>Back</b></Side></Address></Result>",
        u"<Result><Extra>a<b/></Extra></Result>",
        u"<Result><p:Extra xmlns:p=\"urn:x\"/></Result>",
        u"<Result/>trailing",
        u"<Result><ErrorCode>1</ErrorCode>",
        u"<Result><ErrorCode>1</Error></Result>",
        u"",
    };
    for (const std::u16string& text : kTexts) {
        SCOPED_TRACE(plat::toUtf8(text));
        DriverResult plain, read, document;
        MSXML6StoreSTL store, other;
        EXPECT_FALSE(plain.ReadPlain(text));
        EXPECT_EQ(plain.Xml(), u"");
        EXPECT_EQ(read.Read(text.c_str(), store), document.ReadDocument(text.c_str(), other));
        ExpectSame(read, document);
    }
    DriverResult none;
    MSXML6StoreSTL store;
    EXPECT_FALSE(none.Read(nullptr, store));
}

TEST(DriverResult, AReusedResultHoldsOnlyTheLastText) {
    DriverResult result;
    MSXML6StoreSTL store;
    ASSERT_TRUE(result.Read(kDriverRead, store));
    EXPECT_EQ(result.Int(ResultValue::BytesPerLine, -1), 7656);
    EXPECT_EQ(result.SideKind(), std::optional<std::uint64_t>(0));
    ASSERT_TRUE(result.Read(u"<Result><ErrorCode>32769</ErrorCode></Result>", store));
    EXPECT_EQ(result.Int(ResultValue::BytesPerLine, -1), -1);
    EXPECT_EQ(result.Int(ResultValue::ErrorCode, 1), 32769);
    EXPECT_EQ(result.SideKind(), std::nullopt);
    EXPECT_FALSE(result.Read(u"<Result>", store));
    EXPECT_EQ(result.Text(ResultValue::ErrorCode), std::nullopt);
    EXPECT_EQ(result.Xml(), u"");
}

}  // namespace
