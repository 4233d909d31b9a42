/*
 * Tests the raster block descriptor: each field keeps its own value, CopyFrom carries every field
 * and the metadata text between a standalone descriptor and a block's entry, and a blocks object
 * with no blocks allocated rejects both copies and puts. The helpers read and write every field
 * through the kDescriptorGetters and kDescriptorPutters tables. Field i gets base + 3 * i, so
 * every field holds a different value.
 */
#include "framework/include/raster_block_descriptor.h"

#include <gtest/gtest.h>
#include "framework/include/raster_blocks.h"
#include "platform/com/bstr.h"
#include "tests/framework/mem_buffers/mem_buffers_fixture.h"

namespace {

using namespace kdx::testing;
using plat::ComPtr;

using DescriptorTest = MemBuffers;

// EXPECT rather than ASSERT, so every field is read even after one getter fails.
DescriptorValues valuesOf(IRasterBlockDescriptor& descriptor) {
    DescriptorValues values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ((descriptor.*kDescriptorGetters[i])(&values[i]), plat::S_OK) << "field " << i;
    return values;
}

// A failing ASSERT returns only from this helper, not from the calling test; e.g. base -7 sets
// fields 0, 1, 2 to -7, -4, -1.
void setValues(IRasterBlockDescriptor& descriptor, plat::LONG base) {
    for (std::size_t i = 0; i < kDescriptorFieldCount; ++i)
        ASSERT_EQ((descriptor.*kDescriptorPutters[i])(base + static_cast<plat::LONG>(i) * 3), plat::S_OK);
}

DescriptorValues expectedValues(plat::LONG base) {
    DescriptorValues values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = base + static_cast<plat::LONG>(i) * 3;
    return values;
}

// Returns "(none)" when GetMetaDataXML does not answer S_OK, as on a descriptor whose text was
// never set.
std::u16string textOf(plat::IUnknown& descriptor) {
    ComPtr<IDescriptorMetaData> metaData;
    EXPECT_EQ(descriptor.QueryInterface(IID_IDescriptorMetaData, metaData.outVoid()), plat::S_OK);
    plat::Bstr text;
    if (metaData->GetMetaDataXML(text.out()) != plat::S_OK) return u"(none)";
    return std::u16string(text.view());
}

TEST_F(DescriptorTest, EachPropertyKeepsItsOwnValue) {
    const ComPtr<IRasterBlockDescriptor> descriptor =
        create<IRasterBlockDescriptor>(CLSID_RasterBlockDescriptor);
    // A new descriptor starts with all fields zero and no text.
    EXPECT_EQ(valuesOf(*descriptor.get()), DescriptorValues{});
    EXPECT_EQ(textOf(*descriptor.get()), u"(none)");
    setValues(*descriptor.get(), -7);
    EXPECT_EQ(valuesOf(*descriptor.get()), expectedValues(-7));
    // Only Side changes; Pixels still holds -7 + 3, the value of field 1 in the table order.
    ASSERT_EQ(descriptor->put_Side(2), plat::S_OK);
    plat::LONG side = 0, pixels = 0;
    ASSERT_EQ(descriptor->get_Side(&side), plat::S_OK);
    ASSERT_EQ(descriptor->get_Pixels(&pixels), plat::S_OK);
    EXPECT_EQ(side, 2);
    EXPECT_EQ(pixels, -7 + 3);
    EXPECT_THAT(descriptor->get_Width(nullptr), IsHresult(plat::E_POINTER));
}

TEST_F(DescriptorTest, CopyFromCopiesAllValuesAndTheTextThroughABlock) {
    const ComPtr<IRasterBlockDescriptor> source = create<IRasterBlockDescriptor>(CLSID_RasterBlockDescriptor);
    const ComPtr<IRasterBlockDescriptor> target = create<IRasterBlockDescriptor>(CLSID_RasterBlockDescriptor);
    const ComPtr<IRasterBlocks> blocks = create<IRasterBlocks>(CLSID_RasterBlocks);
    ASSERT_EQ(blocks->AllocateBlocks(1024, 2), plat::S_OK);
    ComPtr<IRasterBlockDescriptor> block;
    // This descriptor is queried from the blocks object and reads and writes the entry of
    // whichever block is current.
    ASSERT_EQ(blocks.as(block), plat::S_OK);
    setValues(*source.get(), 1000);
    const plat::Bstr text(u"<Result><Format/></Result>");
    ASSERT_EQ(source->SetMetaDataXML(text.get()), plat::S_OK);

    // Into the second block's entry and back out into another descriptor.
    ASSERT_EQ(blocks->NextBlock(), plat::S_OK);
    ASSERT_EQ(block->CopyFrom(source.get()), plat::S_OK);
    EXPECT_EQ(valuesOf(*block.get()), expectedValues(1000));
    EXPECT_EQ(textOf(*block.get()), u"<Result><Format/></Result>");
    ASSERT_EQ(target->CopyFrom(block.get()), plat::S_OK);
    EXPECT_EQ(valuesOf(*target.get()), expectedValues(1000));
    EXPECT_EQ(textOf(*target.get()), u"<Result><Format/></Result>");
    ASSERT_EQ(blocks->FirstBlock(), plat::S_OK);
    // Back on the first block, the entry still holds zeros, so each block has its own entry.
    EXPECT_EQ(valuesOf(*block.get()), DescriptorValues{});  // the first block's entry was not touched

    // A source without text leaves the text; copying from itself changes nothing.
    const ComPtr<IRasterBlockDescriptor> plain = create<IRasterBlockDescriptor>(CLSID_RasterBlockDescriptor);
    setValues(*plain.get(), 5);
    // plain has no text, so the copy replaces all values but keeps the text target already had.
    ASSERT_EQ(target->CopyFrom(plain.get()), plat::S_OK);
    EXPECT_EQ(valuesOf(*target.get()), expectedValues(5));
    EXPECT_EQ(textOf(*target.get()), u"<Result><Format/></Result>");
    // Copying a descriptor from itself succeeds and leaves its values as they were.
    ASSERT_EQ(target->CopyFrom(target.get()), plat::S_OK);
    EXPECT_EQ(valuesOf(*target.get()), expectedValues(5));
    EXPECT_THAT(target->CopyFrom(nullptr), IsHresult(plat::E_POINTER));
}

// Without AllocateBlocks, the block descriptor has no entry to read or write.
TEST_F(DescriptorTest, CopyFromABlockWithoutBlocksFailsAndChangesNothing) {
    const ComPtr<IRasterBlockDescriptor> target = create<IRasterBlockDescriptor>(CLSID_RasterBlockDescriptor);
    const ComPtr<IRasterBlocks> blocks = create<IRasterBlocks>(CLSID_RasterBlocks);
    ComPtr<IRasterBlockDescriptor> block;
    ASSERT_EQ(blocks.as(block), plat::S_OK);
    setValues(*target.get(), 9);
    // The failed copy answers E_UNEXPECTED and leaves the values that setValues gave target.
    EXPECT_THAT(target->CopyFrom(block.get()), IsHresult(plat::E_UNEXPECTED));
    EXPECT_EQ(valuesOf(*target.get()), expectedValues(9));
    EXPECT_THAT(block->put_Width(3), IsHresult(plat::E_UNEXPECTED));
}

}  // namespace
