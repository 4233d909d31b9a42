// The driver's image metadata copied into a RasterBlock Descriptor: the text-to-number table, the
// required elements in their order, the integer defaults and the line count of a block read in parts.
#include "hal/scanner/copy_meta_to_raster_block.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "platform/base/utf.h"
#include "support/msxml6_store_stl.h"
#include "tests/framework/mem_buffers/mem_buffers_fixture.h"
#include "tests/hal/scanner/control_fixture.h"

namespace {

using namespace kdx::testing;
using Lines = std::vector<std::u16string>;

// The required elements in their order: where they live and the text that maps to 0.
struct Element {
    // Section under Result that holds the element, as in <Format> or <Address>.
    const char16_t* group;
    const char16_t* name;
    // Text that the copy maps to 0, and that Document writes when the caller gives no other text.
    const char16_t* zero;
};
// The order is the one in which the copy checks the elements, which TheFirstMissingElementIsNamed
// relies on; index 8, ScanMode, is the last.
constexpr Element kRequired[] = {
    {u"Format", u"Compression", u"None"},     {u"Format", u"Pixels", u"RGB"},
    {u"Format", u"Interleave", u"Pixel"},     {u"Format", u"LineOrder", u"TopDown"},
    {u"Format", u"PixelOrder", u"LeftRight"}, {u"Format", u"PixelGender", u"BlackIsZero"},
    {u"Format", u"BitOrder", u"MSBFirst"},    {u"Address", u"Side", u"Front"},
    {u"Address", u"ScanMode", u"Simplex"},
};

// A metadata document with the required elements (as `texts` changes them, an empty text leaving the
// element out) and `extra` elements of the groups.
std::u16string Document(const std::map<std::u16string, std::u16string>& texts,
                        const std::map<std::u16string, std::u16string>& extra = {}) {
    // A std::map keeps its keys sorted, so groups come out alphabetically (Address before Format),
    // not in the order they are first filled; inside a group, required elements keep kRequired
    // order and extras follow them.
    std::map<std::u16string, std::u16string> groups;
    for (const Element& e : kRequired) {
        const auto changed = texts.find(e.name);
        // A text from `texts` replaces the zero text, and an empty replacement leaves the element
        // out, so a test cannot write an element with empty text.
        const std::u16string text = changed == texts.end() ? e.zero : changed->second;
        if (!text.empty())
            groups[e.group] += u"<" + std::u16string(e.name) + u">" + text + u"</" + e.name + u">";
    }
    for (const auto& [path, value] : extra) {
        // The path splits at its first slash: "Resolutions/X" gives group Resolutions and element
        // X.
        const auto slash = path.find(u'/');
        const std::u16string name = path.substr(slash + 1);
        groups[path.substr(0, slash)] += u"<" + name + u">" + value + u"</" + name + u">";
    }
    std::u16string out = u"<Result>";
    for (const auto& [group, body] : groups)
        out += u"<" + group + u">" + body + u"</" + group + u">";
    return out + u"</Result>";
}

// One descriptor lives for the whole test, so each Copy writes over what earlier Copy calls left;
// the line count checks at the end of IntegersTakeTheirDefaultsAndLaterReadsAddTheirLines depend
// on this.
class CopyMetaTest : public BufferObjectsFixture {
  protected:
    CopyMetaTest() : scanner_(Make(false, false)) {}

    // Copies `xml` into the descriptor; the answer, and the duplex flag in `duplex`.
    bool Copy(const std::u16string& xml, bool first, bool& duplex) {
        // A document that fails to read is reported here, but the copy still runs on whatever the
        // result holds.
        EXPECT_TRUE(result_.Read(xml.c_str(), store_));
        // `first` tells the copy whether this read starts a block or continues one already in the
        // descriptor.
        return CopyMetaToRasterBlock(result_, *descriptor_.get(), first, duplex, *scanner_);
    }
    plat::LONG Get(DescriptorField field) {
        // The -99 sentinel shows up in a failed expectation if the getter never writes its output.
        plat::LONG value = -99;
        (descriptor_.get()->*kDescriptorGetters[static_cast<std::size_t>(field)])(&value);
        return value;
    }

    std::unique_ptr<CZRNHALScanner> scanner_;
    plat::ComPtr<IRasterBlockDescriptor> descriptor_ =
        createByClassId<IRasterBlockDescriptor>(CLSID_RasterBlockDescriptor);
    MSXML6StoreSTL store_;
    DriverResult result_;
};

TEST_F(CopyMetaTest, TextsMapToNumbersByExactComparison) {
    struct Case {
        const char16_t* element;
        DescriptorField field;
        std::vector<std::pair<const char16_t*, plat::LONG>> values;
    };
    // Each list pairs texts with their numbers and ends with a near miss: a changed case or a
    // partial word gives -1, except Interleave, where an unmatched text gives 2, the same as
    // Block.
    const Case kCases[] = {
        {u"Compression",
         DescriptorField::Compression,
         {{u"None", 0}, {u"JPG", 1}, {u"Group4", 2}, {u"jpg", -1}}},
        {u"Pixels",
         DescriptorField::Pixels,
         {{u"RGB", 0}, {u"BGR", 1}, {u"SingleChannel", 2}, {u"Gray", -1}}},
        {u"Interleave",
         DescriptorField::Interleave,
         {{u"Pixel", 0}, {u"Line", 1}, {u"Block", 2}, {u"pixel", 2}}},
        {u"LineOrder", DescriptorField::LineOrder, {{u"TopDown", 0}, {u"BottomUp", 1}, {u"Up", -1}}},
        {u"PixelOrder", DescriptorField::PixelOrder, {{u"LeftRight", 0}, {u"RightLeft", 1}, {u"Left", -1}}},
        {u"PixelGender",
         DescriptorField::PixelGender,
         {{u"BlackIsZero", 0}, {u"WhiteIsZero", 1}, {u"Zero", -1}}},
        {u"BitOrder", DescriptorField::BitOrder, {{u"MSBFirst", 0}, {u"LSBFirst", 1}, {u"MSB", -1}}},
        {u"Side", DescriptorField::Side, {{u"Front", 0}, {u"Back", 1}, {u"Both", 2}, {u"front", -1}}},
    };
    for (const Case& c : kCases) {
        for (const auto& [text, expected] : c.values) {
            SCOPED_TRACE(plat::toUtf8(std::u16string(c.element) + u"=" + text));
            // Starting at true shows that the copy itself writes false when ScanMode is Simplex.
            bool duplex = true;
            ASSERT_TRUE(Copy(Document({{c.element, text}}), true, duplex));
            EXPECT_EQ(Get(c.field), expected);
            EXPECT_FALSE(duplex);
        }
    }
    // Only the exact text Duplex sets the flag; "duplex" is treated like Simplex.
    for (const auto& [mode, expected] :
         {std::pair{u"Duplex", true}, {u"duplex", false}, {u"Simplex", false}}) {
        SCOPED_TRACE(plat::toUtf8(mode));
        // Starting at the opposite of the expected value proves the copy writes the flag in each
        // case.
        bool duplex = !expected;
        ASSERT_TRUE(Copy(Document({{u"ScanMode", mode}}), true, duplex));
        EXPECT_EQ(duplex, expected);
    }
    // No mapping, not even a near miss that gives -1, writes to the log.
    EXPECT_EQ(logger_.texts(), Lines{});
}

TEST_F(CopyMetaTest, TheFirstMissingElementIsNamed) {
    // Leaving out an element and every one after it shows that they are checked in order.
    for (std::size_t missing = 0; missing < std::size(kRequired); ++missing) {
        SCOPED_TRACE(plat::toUtf8(kRequired[missing].name));
        std::map<std::u16string, std::u16string> texts;
        // An empty text drops the element, so every element from `missing` to the end is left out.
        for (std::size_t i = missing; i < std::size(kRequired); ++i)
            texts[kRequired[i].name] = u"";
        bool duplex = false;
        EXPECT_FALSE(Copy(Document(texts), true, duplex));
        // When only ScanMode (index 8) is left out, the logged name is Side, so the expected line
        // follows that.
        const std::u16string named = missing == 8 ? u"Side" : kRequired[missing].name;
        EXPECT_EQ(logger_.texts(), Lines{u"CopyMetaToRasterBlock failed to read " + named});
        // Clearing here keeps each pass's check to the single line it caused.
        logger_.clear();
    }
}

TEST_F(CopyMetaTest, IntegersTakeTheirDefaultsAndLaterReadsAddTheirLines) {
    bool duplex = false;
    // An empty map still writes every required element with its zero text, so the copy succeeds
    // and only the integers fall back to their defaults.
    ASSERT_TRUE(Copy(Document({}), true, duplex));
    const std::pair<DescriptorField, plat::LONG> kDefaults[] = {
        {DescriptorField::LinesPerSide, 0},   {DescriptorField::SideOrder, 0},
        {DescriptorField::Alignment, -1},     {DescriptorField::BytesPerLine, -1},
        {DescriptorField::Page, -1},          {DescriptorField::Image, -1},
        {DescriptorField::Left, 0},           {DescriptorField::Top, 0},
        {DescriptorField::Width, 0},          {DescriptorField::Length, 0},
        {DescriptorField::ResolutionX, 0},    {DescriptorField::ResolutionY, 0},
        {DescriptorField::BitsPerPixel, -1},  {DescriptorField::LineOffset, -1},
        {DescriptorField::NumberOfLines, -1},
    };
    // The defaults are either 0 or -1, as listed field by field in kDefaults.
    for (const auto& [field, expected] : kDefaults) {
        SCOPED_TRACE(static_cast<int>(field));
        EXPECT_EQ(Get(field), expected);
    }

    // Each value differs from its default and from the others, so a field read from the wrong
    // element would show.
    const std::map<std::u16string, std::u16string> values = {
        {u"Address/LinesPerSide", u"16"},
        {u"Address/SideOrder", u"1"},
        {u"Format/Alignment", u"4"},
        {u"Format/BytesPerLine", u"300"},
        {u"Address/Page", u"2"},
        {u"Address/Image", u"3"},
        {u"ImageDimensions/Left", u"5"},
        {u"ImageDimensions/Top", u"6"},
        {u"ImageDimensions/Width", u"100"},
        {u"ImageDimensions/Length", u"50"},
        {u"Resolutions/X", u"200"},
        {u"Resolutions/Y", u"300"},
        {u"Format/BitsPerPixel", u"24"},
        {u"Address/LineOffset", u"7"},
        {u"Address/NumberOfLines", u"5"},
    };
    ASSERT_TRUE(Copy(Document({}, values), true, duplex));
    const std::pair<DescriptorField, plat::LONG> kRead[] = {
        {DescriptorField::LinesPerSide, 16}, {DescriptorField::SideOrder, 1},
        {DescriptorField::Alignment, 4},     {DescriptorField::BytesPerLine, 300},
        {DescriptorField::Page, 2},          {DescriptorField::Image, 3},
        {DescriptorField::Left, 5},          {DescriptorField::Top, 6},
        {DescriptorField::Width, 100},       {DescriptorField::Length, 50},
        {DescriptorField::ResolutionX, 200}, {DescriptorField::ResolutionY, 300},
        {DescriptorField::BitsPerPixel, 24}, {DescriptorField::LineOffset, 7},
        {DescriptorField::NumberOfLines, 5},
    };
    for (const auto& [field, expected] : kRead) {
        SCOPED_TRACE(static_cast<int>(field));
        EXPECT_EQ(Get(field), expected);
    }

    // A later read of the same block keeps its first line and counts the lines of every read.
    ASSERT_TRUE(Copy(Document({}, {{u"Address/LineOffset", u"99"}, {u"Address/NumberOfLines", u"3"}}), false,
                     duplex));
    // A later read keeps the block's first LineOffset (7) and ignores the 99 it carries.
    EXPECT_EQ(Get(DescriptorField::LineOffset), 7);
    // The counts add up: 5 from the first read plus 3 gives 8.
    EXPECT_EQ(Get(DescriptorField::NumberOfLines), 8);
    ASSERT_TRUE(Copy(Document({}), false, duplex));
    // A read with no NumberOfLines adds its default of -1: 8 + (-1) = 7.
    EXPECT_EQ(Get(DescriptorField::NumberOfLines), 7);
}

}  // namespace
