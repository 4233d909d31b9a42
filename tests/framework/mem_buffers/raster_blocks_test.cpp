/*
 * Tests how a raster-blocks object divides a virtual buffer into fixed-size blocks and reads that
 * division back from a table kept in the buffer. An object either attaches an existing buffer with
 * SetVBuffer or, with no buffer attached, gets one from AllocateBlocks. FirstBlock and NextBlock
 * then pick the current block, and MapRange, SetDataLength and GetBlockSize act only on that
 * block. The tests check the limits on size and count, the bounds of a range, that a mapping
 * outlives a detach, which settings travel with the table and which stay in one object, use from
 * several threads at once, and how the object answers when the table in the buffer is overwritten
 * with bad values.
 */
#include "framework/include/raster_blocks.h"

#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>
#include "framework/mem_buffers/block_table.h"
#include "platform/com/bstr.h"
#include "tests/framework/mem_buffers/block_filling.h"
#include "tests/framework/mem_buffers/mem_buffers_fixture.h"

namespace {

using namespace kdx::testing;
using plat::ComPtr;
using plat::HRESULT;

class RasterBlocksTest : public MemBuffers {
  protected:
    // Uses EXPECT rather than ASSERT so a failed Create is recorded and the buffer is still
    // returned to the caller, who then sees the failure on its own next call.
    ComPtr<IVBuffer> makeBuffer(plat::LONG size) {
        ComPtr<IVBuffer> buffer = create<IVBuffer>(CLSID_VBuffer);
        const plat::Bstr name(u"Raster");
        EXPECT_EQ(buffer->Create(size, name.get()), plat::S_OK);
        return buffer;
    }
};

// Each case makes a fresh object. A bufferSize of 0 leaves the object without a buffer, so
// AllocateBlocks has to produce one of its own. The cases pin the edges: three 4096-byte blocks
// need exactly 448 bytes beyond the blocks, so 12736 bytes succeed and 12735 fail. With no buffer,
// a single block may be at most (1 << 30) - 192 bytes, and one byte more is refused.
TEST_F(RasterBlocksTest, AllocateBlocksRefusesWhatItCannotDivide) {
    struct Case {
        plat::LONG blockSize, count;
        plat::LONG bufferSize;  // 0: no buffer attached
        HRESULT expected;
    };
    // kMax x kMax checks that a product that overflows LONG is refused and does not wrap into a
    // small size.
    constexpr plat::LONG kMax = std::numeric_limits<plat::LONG>::max();
    constexpr Case kCases[] = {
        {0, 1, 0, plat::E_INVALIDARG},
        {1, 0, 0, plat::E_INVALIDARG},
        {-4096, 3, 0, plat::E_INVALIDARG},
        {4096, -3, 0, plat::E_INVALIDARG},
        {1 << 30, 1, 0, plat::E_INVALIDARG},
        {1, 1 << 24, 0, plat::E_INVALIDARG},
        {kMax, kMax, 0, plat::E_INVALIDARG},
        {4096, 3, 12288, plat::E_INVALIDARG},
        {4096, 3, 4096 * 3 + 448, plat::S_OK},
        {4096, 3, 4096 * 3 + 447, plat::E_INVALIDARG},
        {(1 << 30) - 192, 1, 0, plat::S_OK},
        {(1 << 30) - 191, 1, 0, plat::E_INVALIDARG},
        {1, 1, 0, plat::S_OK},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.blockSize << " x " << c.count << " in " << c.bufferSize);
        const ComPtr<IRasterBlocks> blocks = create<IRasterBlocks>(CLSID_RasterBlocks);
        if (c.bufferSize) {
            const ComPtr<IVBuffer> buffer = makeBuffer(c.bufferSize);
            ASSERT_EQ(blocks->SetVBuffer(buffer.get()), plat::S_OK);
        }
        EXPECT_THAT(blocks->AllocateBlocks(c.blockSize, c.count), IsHresult(c.expected));
        // A refused allocation leaves the object as it was before, with no blocks, so FirstBlock
        // answers S_FALSE just as it does on a fresh object.
        EXPECT_THAT(blocks->FirstBlock(), IsHresult(c.expected == plat::S_OK ? plat::S_OK : plat::S_FALSE));
        plat::LONGLONG size = 0;
        if (c.expected == plat::S_OK) {
            ASSERT_EQ(blocks->GetBlockSize(&size), plat::S_OK);
            EXPECT_EQ(size, c.blockSize);
        }
    }
}

// A buffer that was never divided carries no table. Iteration then answers S_FALSE, and every call
// that needs a current block answers E_UNEXPECTED, until AllocateBlocks divides the buffer in
// place.
TEST_F(RasterBlocksTest, ABufferNeverDividedAttachesWithoutBlocksUntilAllocated) {
    const ComPtr<IVBuffer> buffer = makeBuffer(1 << 16);
    const ComPtr<IRasterBlocks> blocks = attachBlocks(buffer.get());
    ASSERT_TRUE(blocks);
    plat::LONGLONG size = 0;
    void* view = nullptr;
    EXPECT_THAT(blocks->FirstBlock(), IsHresult(plat::S_FALSE));
    EXPECT_THAT(blocks->NextBlock(), IsHresult(plat::S_FALSE));
    EXPECT_THAT(blocks->GetBlockSize(&size), IsHresult(plat::E_UNEXPECTED));
    EXPECT_THAT(blocks->MapRange(0, 1, &view), IsHresult(plat::E_UNEXPECTED));
    EXPECT_THAT(blocks->SetDataLength(0), IsHresult(plat::E_UNEXPECTED));

    ComPtr<plat::IUnknown> attached;
    ASSERT_EQ(blocks->GetVBuffer(attached.out()), plat::S_OK);
    // Buffers are compared by their published name, because that name identifies the underlying
    // mapping.
    EXPECT_EQ(bufferName(*attached.get()), bufferName(*buffer.get()));
    ASSERT_EQ(blocks->AllocateBlocks(kBlockSize, kBlockCount), plat::S_OK);
    ASSERT_EQ(blocks->GetBlockSize(&size), plat::S_OK);
    EXPECT_EQ(size, kBlockSize);
    // The same buffer, now divided: the object did not make a new one.
    ASSERT_EQ(blocks->GetVBuffer(attached.out()), plat::S_OK);
    EXPECT_EQ(bufferName(*attached.get()), bufferName(*buffer.get()));
    // The fill and check helpers return an empty string on success and a description of the first
    // mismatch otherwise.
    EXPECT_EQ(fillBlocks(*blocks.get()), "");
    EXPECT_EQ(checkFilledBlocks(*blocks.get()), "");
}

TEST_F(RasterBlocksTest, MapRangeAndSetDataLengthStayInsideTheCurrentBlock) {
    const ComPtr<IRasterBlocks> blocks = create<IRasterBlocks>(CLSID_RasterBlocks);
    // After allocation the first block is current, so the NextBlock below makes the second of the
    // three 1000-byte blocks current.
    ASSERT_EQ(blocks->AllocateBlocks(1000, 3), plat::S_OK);
    ASSERT_EQ(blocks->NextBlock(), plat::S_OK);
    constexpr plat::LONGLONG kMax = std::numeric_limits<plat::LONGLONG>::max();
    struct Case {
        plat::LONGLONG offset, length;
        HRESULT expected;
    };
    // A range must lie wholly inside the 1000-byte block: offset >= 0, length >= 1, and offset +
    // length <= 1000. For example, 999 + 1 fits but 999 + 2 does not. The kMax cases show that the
    // sum is checked without overflowing.
    constexpr Case kRanges[] = {
        {0, 1000, plat::S_OK},         {999, 1, plat::S_OK},          {400, 600, plat::S_OK},
        {0, 1001, plat::E_INVALIDARG}, {1000, 1, plat::E_INVALIDARG}, {999, 2, plat::E_INVALIDARG},
        {0, 0, plat::E_INVALIDARG},    {-1, 2, plat::E_INVALIDARG},   {2, -1, plat::E_INVALIDARG},
        {kMax, 1, plat::E_INVALIDARG}, {1, kMax, plat::E_INVALIDARG}, {kMax, kMax, plat::E_INVALIDARG},
    };
    for (const Case& c : kRanges) {
        SCOPED_TRACE(testing::Message() << "range " << c.offset << " + " << c.length);
        // The view starts as a non-null sentinel so the test can see that a refused call clears
        // the out pointer.
        void* view = reinterpret_cast<void*>(1);
        EXPECT_THAT(blocks->MapRange(c.offset, c.length, &view), IsHresult(c.expected));
        if (c.expected != plat::S_OK) {
            EXPECT_EQ(view, nullptr);
            continue;
        }
        std::memset(view, 'r', static_cast<std::size_t>(c.length));
        EXPECT_EQ(blocks->UnmapRange(view), plat::S_OK);
        // A view is unmapped once only, and a second unmap of the same address is refused.
        EXPECT_THAT(blocks->UnmapRange(view), IsHresult(plat::E_INVALIDARG));
    }
    // The writes landed in the second block only: the neighbours stay zero.
    const auto byteAt = [&](plat::LONGLONG offset) {
        // If the map fails, the lambda returns '?' so the failure shows up as a byte mismatch
        // instead of a null dereference.
        void* view = nullptr;
        EXPECT_EQ(blocks->MapRange(offset, 1, &view), plat::S_OK);
        const char byte = view ? *static_cast<char*>(view) : '?';
        blocks->UnmapRange(view);
        return byte;
    };
    // Offsets 0 and 999 of the second block were both written with 'r' by the loop above, for
    // example by the 0 + 1000 case.
    EXPECT_EQ(byteAt(0), 'r');
    EXPECT_EQ(byteAt(999), 'r');
    // The block boundaries are checked by moving the cursor: the last byte of the first block and
    // the first byte of the third block must still be zero.
    ASSERT_EQ(blocks->FirstBlock(), plat::S_OK);
    EXPECT_EQ(byteAt(999), '\0');
    ASSERT_EQ(blocks->NextBlock(), plat::S_OK);
    ASSERT_EQ(blocks->NextBlock(), plat::S_OK);
    EXPECT_EQ(byteAt(0), '\0');

    constexpr std::pair<plat::LONGLONG, HRESULT> kLengths[] = {
        {0, plat::S_OK},
        {1000, plat::S_OK},
        {1001, plat::E_INVALIDARG},
        {-1, plat::E_INVALIDARG},
        {kMax, plat::E_INVALIDARG},
        {std::numeric_limits<plat::LONGLONG>::min(), plat::E_INVALIDARG},
    };
    for (const auto& [length, expected] : kLengths) {
        SCOPED_TRACE(testing::Message() << "length " << length);
        // The length is reset to 7 before each case so a refused SetDataLength shows up as an
        // unchanged 7. Accepted lengths run from 0 up to the block size, 1000.
        ASSERT_EQ(blocks->SetDataLength(7), plat::S_OK);
        EXPECT_THAT(blocks->SetDataLength(length), IsHresult(expected));
        plat::LONGLONG stored = 0;
        ASSERT_EQ(blocks->GetDataLength(&stored), plat::S_OK);
        EXPECT_EQ(stored, expected == plat::S_OK ? length : 7);
    }
}

// Shows that a range mapped through the blocks object stays writable after SetVBuffer(nullptr)
// detaches the buffer, up to its own UnmapRange.
TEST_F(RasterBlocksTest, ARangeStaysMappedUntilUnmappedWhateverTheObjectDoes) {
    const ComPtr<IRasterBlocks> blocks = create<IRasterBlocks>(CLSID_RasterBlocks);
    ASSERT_EQ(blocks->AllocateBlocks(4096, 1), plat::S_OK);
    ComPtr<plat::IUnknown> buffer;
    ASSERT_EQ(blocks->GetVBuffer(buffer.out()), plat::S_OK);
    ComPtr<IVBuffer> held;
    // held keeps a reference to the buffer as an IVBuffer past the detach, so its own Unmap can be
    // called at the end.
    ASSERT_EQ(buffer.as(held), plat::S_OK);
    void* view = nullptr;
    ASSERT_EQ(blocks->MapRange(0, 4096, &view), plat::S_OK);
    ASSERT_EQ(blocks->SetVBuffer(nullptr), plat::S_OK);
    // This writes the last byte of the view after the detach; it would fault if the detach had
    // dropped the mapping.
    static_cast<char*>(view)[4095] = 'v';
    EXPECT_EQ(blocks->UnmapRange(view), plat::S_OK);
    // The buffer's own Unmap does not take a view the blocks object made and gave back.
    EXPECT_THAT(held->Unmap(view), IsHresult(plat::E_INVALIDARG));
}

// Unit extra bytes are written into the table, so a second object attached to the same buffer
// reads 24. Front-stream data and metadata XML stay in the object that set them: the service sees
// an empty front stream and no XML.
TEST_F(RasterBlocksTest, UnitExtraBytesTravelWithTheTableAndStreamsStayInTheObject) {
    const ComPtr<IRasterBlocks> client = create<IRasterBlocks>(CLSID_RasterBlocks);
    ComPtr<IRasterBlocksSetup> setup;
    ComPtr<IRasterBlocksUnit> unit;
    ASSERT_EQ(client.as(setup), plat::S_OK);
    ASSERT_EQ(client.as(unit), plat::S_OK);
    plat::LONG extra = -1;
    ASSERT_EQ(unit->GetUnitExtraBytes(&extra), plat::S_OK);
    EXPECT_EQ(extra, 0);
    EXPECT_THAT(setup->SetUnitExtraBytes(-1), IsHresult(plat::E_INVALIDARG));
    EXPECT_THAT(unit->SetUnitSize(-1), IsHresult(plat::E_INVALIDARG));
    // The extra bytes are set before AllocateBlocks, which writes the table that the service later
    // reads.
    ASSERT_EQ(setup->SetUnitExtraBytes(24), plat::S_OK);
    ASSERT_EQ(client->AllocateBlocks(kBlockSize, kBlockCount), plat::S_OK);
    const plat::BYTE front[] = {1, 2, 3};
    ASSERT_EQ(client->SetFrontStreamData(front, 3), plat::S_OK);
    const plat::Bstr text(u"<Operation/>");
    ComPtr<IRasterBlockDescriptor> descriptor;
    ASSERT_EQ(client.as(descriptor), plat::S_OK);
    ASSERT_EQ(descriptor->SetMetaDataXML(text.get()), plat::S_OK);

    ComPtr<plat::IUnknown> attached;
    ASSERT_EQ(client->GetVBuffer(attached.out()), plat::S_OK);
    ComPtr<IVBuffer> buffer;
    ASSERT_EQ(attached.as(buffer), plat::S_OK);
    const ComPtr<IRasterBlocks> service = attachBlocks(buffer.get());
    ASSERT_TRUE(service);
    ComPtr<IRasterBlocksUnit> serviceUnit;
    ComPtr<IRasterBlocksSetup> serviceSetup;
    ASSERT_EQ(service.as(serviceUnit), plat::S_OK);
    ASSERT_EQ(service.as(serviceSetup), plat::S_OK);
    ASSERT_EQ(serviceUnit->GetUnitExtraBytes(&extra), plat::S_OK);
    EXPECT_EQ(extra, 24);
    ASSERT_EQ(serviceUnit->SetUnitSize(9000), plat::S_OK);

    const plat::BYTE* bytes = nullptr;
    plat::LONG count = -1;
    ASSERT_EQ(serviceSetup->GetFrontStreamData(&bytes, &count), plat::S_OK);
    EXPECT_EQ(count, 0);
    // The client still holds its own three front bytes. Its back stream was never set, so it reads
    // as empty.
    ASSERT_EQ(setup->GetFrontStreamData(&bytes, &count), plat::S_OK);
    EXPECT_EQ(std::vector<plat::BYTE>(bytes, bytes + count), std::vector<plat::BYTE>({1, 2, 3}));
    ASSERT_EQ(setup->GetBackStreamData(&bytes, &count), plat::S_OK);
    EXPECT_EQ(count, 0);
    ComPtr<IDescriptorMetaData> serviceText;
    ASSERT_EQ(service.as(serviceText), plat::S_OK);
    plat::Bstr none;
    // S_FALSE marks that this object has no metadata XML, even though the client set some on the
    // shared buffer.
    EXPECT_THAT(serviceText->GetMetaDataXML(none.out()), IsHresult(plat::S_FALSE));
    // A null pointer with a nonzero count gives E_POINTER, while a negative count gives
    // E_INVALIDARG.
    EXPECT_THAT(client->SetBackStreamData(nullptr, 1), IsHresult(plat::E_POINTER));
    EXPECT_THAT(client->SetBackStreamData(front, -1), IsHresult(plat::E_INVALIDARG));
}

// Four threads call one object at once. Each thread writes only its own 1000-byte slice of the
// first 4000-byte block, so writes never overlap. Each thread counts its failures in its own slot
// of failures. Data length and width are only checked for success, because their final values
// depend on how the threads interleave.
TEST_F(RasterBlocksTest, ThreadsOfOneProcessShareOneObject) {
    const ComPtr<IRasterBlocks> blocks = create<IRasterBlocks>(CLSID_RasterBlocks);
    ASSERT_EQ(blocks->AllocateBlocks(4000, 2), plat::S_OK);
    ComPtr<IRasterBlockDescriptor> descriptor;
    ASSERT_EQ(blocks.as(descriptor), plat::S_OK);
    constexpr int kThreads = 4;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                void* view = nullptr;
                plat::LONGLONG length = 0;
                plat::LONG width = 0;
                // Each comparison adds 1 to the count when a call does not return S_OK.
                failures[t] += blocks->MapRange(t * 1000, 1000, &view) != plat::S_OK;
                if (view) std::memset(view, 'a' + t, 1000);
                failures[t] += blocks->UnmapRange(view) != plat::S_OK;
                failures[t] += blocks->SetDataLength(i) != plat::S_OK;
                failures[t] += blocks->GetDataLength(&length) != plat::S_OK;
                failures[t] += descriptor->put_Width(i) != plat::S_OK;
                failures[t] += descriptor->get_Width(&width) != plat::S_OK;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    void* view = nullptr;
    // After the join, each slice's last byte must still hold its thread's letter, 'a' + t.
    ASSERT_EQ(blocks->MapRange(0, 4000, &view), plat::S_OK);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(static_cast<char*>(view)[t * 1000 + 999], 'a' + t);
    EXPECT_EQ(blocks->UnmapRange(view), plat::S_OK);
}

// A damaged or hostile table, written over a valid one of three 4096-byte blocks in 64 KiB.
struct Damage {
    // Labels the case in the trace.
    const char* what;
    std::uint64_t offset;  // into the buffer
    std::uint64_t value;
    int width;  // bytes written: 4 or 8
    // These are the expected results of four calls. attach is SetVBuffer on a new object, first is
    // FirstBlock, blockSize is also expected from MapRange and SetDataLength, and dataLength is
    // GetDataLength.
    HRESULT attach, first, blockSize, dataLength;
};

// Damage to the header fields fails every call, including the attach. Damage to the first entry's
// offset or capacity still lets the object attach and iterate, but it fails every call that
// touches the block. A bad data length fails only GetDataLength. The descriptor and session-level
// calls follow the FirstBlock result.
TEST_F(RasterBlocksTest, ADamagedTableFailsTheCallsThatReadItAndIsNeverReadOutside) {
    namespace at = membuffers::offsets;
    // The first entry starts directly after the header, so each entry field is addressed as
    // kEntry0 plus that field's offset.
    constexpr std::uint64_t kEntry0 = membuffers::kHeaderSize;
    constexpr HRESULT OK = plat::S_OK, FAIL = plat::E_FAIL;
    const Damage kCases[] = {
        {"wrong magic", at::kMagic, 0x12345678, 4, FAIL, FAIL, FAIL, FAIL},
        {"no magic, other fields set", at::kMagic, 0, 4, FAIL, FAIL, FAIL, FAIL},
        {"layout version 2", at::kVersion, 2, 4, FAIL, FAIL, FAIL, FAIL},
        {"header size", at::kHeaderSize, 32, 4, FAIL, FAIL, FAIL, FAIL},
        {"entry size", at::kEntrySize, 8, 4, FAIL, FAIL, FAIL, FAIL},
        {"huge count", at::kCount, 0xFFFFFFFF, 4, FAIL, FAIL, FAIL, FAIL},
        {"entries past the end", at::kCount, 512, 4, FAIL, FAIL, FAIL, FAIL},
        {"no blocks", at::kCount, 0, 4, FAIL, FAIL, FAIL, FAIL},
        {"block past the end", kEntry0 + at::kBlockOffset, 65536, 8, OK, OK, FAIL, FAIL},
        {"block ends past the end", kEntry0 + at::kBlockOffset, 65536 - 4095, 8, OK, OK, FAIL, FAIL},
        {"block inside the table", kEntry0 + at::kBlockOffset, 64, 8, OK, OK, FAIL, FAIL},
        {"offset that wraps", kEntry0 + at::kBlockOffset, ~std::uint64_t{0}, 8, OK, OK, FAIL, FAIL},
        {"capacity past the end", kEntry0 + at::kCapacity, 65536, 8, OK, OK, FAIL, FAIL},
        {"capacity that wraps", kEntry0 + at::kCapacity, ~std::uint64_t{0} - 100, 8, OK, OK, FAIL, FAIL},
        {"capacity 0", kEntry0 + at::kCapacity, 0, 8, OK, OK, FAIL, FAIL},
        {"length past the capacity", kEntry0 + at::kDataLength, 4097, 8, OK, OK, OK, FAIL},
        {"negative length", kEntry0 + at::kDataLength, ~std::uint64_t{0}, 8, OK, OK, OK, FAIL},
    };
    for (const Damage& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh 64 KiB buffer with a valid table, so the damage from one
        // case never carries into the next.
        const ComPtr<IVBuffer> buffer = makeBuffer(1 << 16);
        const ComPtr<IRasterBlocks> live = attachBlocks(buffer.get());
        ASSERT_TRUE(live);
        ASSERT_EQ(live->AllocateBlocks(kBlockSize, kBlockCount), plat::S_OK);
        void* view = nullptr;
        ASSERT_EQ(buffer->Map(0, 1 << 16, &view), plat::S_OK);
        // This copies the first width bytes of value's storage over the field, through a plain
        // view of the buffer that bypasses the blocks object.
        std::memcpy(static_cast<char*>(view) + c.offset, &c.value, static_cast<std::size_t>(c.width));

        // An object attached before the damage sees it at its next call.
        plat::LONGLONG size = 0, length = 0;
        void* range = nullptr;
        EXPECT_THAT(live->GetBlockSize(&size), IsHresult(c.blockSize));
        // The new object attaches after the damage, so SetVBuffer itself validates the table.
        const ComPtr<IRasterBlocks> blocks = create<IRasterBlocks>(CLSID_RasterBlocks);
        EXPECT_THAT(blocks->SetVBuffer(buffer.get()), IsHresult(c.attach));
        EXPECT_THAT(blocks->FirstBlock(), IsHresult(c.first));
        EXPECT_THAT(blocks->GetBlockSize(&size), IsHresult(c.blockSize));
        EXPECT_THAT(blocks->GetDataLength(&length), IsHresult(c.dataLength));
        const HRESULT mapped = blocks->MapRange(0, 1, &range);
        EXPECT_THAT(mapped, IsHresult(c.blockSize));
        // A refused MapRange leaves range null, so only a successful mapping is given back.
        if (range) blocks->UnmapRange(range);
        EXPECT_THAT(blocks->SetDataLength(1), IsHresult(c.blockSize));
        plat::LONG value = 0;
        ComPtr<IRasterBlockDescriptor> descriptor;
        ASSERT_EQ(blocks.as(descriptor), plat::S_OK);
        EXPECT_THAT(descriptor->get_Width(&value), IsHresult(c.first == OK ? OK : FAIL));
        EXPECT_THAT(blocks->SetSessionLevel(6), IsHresult(c.first == OK ? OK : FAIL));
        // Releases the whole-buffer view that was used to write the damage.
        buffer->Unmap(view);
    }
}

}  // namespace
