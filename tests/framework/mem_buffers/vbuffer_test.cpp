/*
 * Tests a named shared-memory buffer. Create publishes the name "<base>.<process id>.<n>", where n
 * grows by one with each Create in the process, and Open attaches to the same memory by that name.
 * Before a Create or Open, the object answers E_UNEXPECTED, and after either it refuses a second
 * one. Map hands out views bounded by the real size of the mapping. Unmap takes only the views
 * that this object made, and each of them only once. Releasing the last reference unmaps any views
 * that are left.
 */
#include "framework/include/vbuffer.h"

#include <gtest/gtest.h>
#include <limits>
#include "platform/base/last_error.h"
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/com/bstr.h"
#include "platform/kernel/handle.h"
#include "platform/memory/file_mapping.h"
#include "tests/framework/mem_buffers/block_filling.h"
#include "tests/framework/mem_buffers/mem_buffers_fixture.h"

namespace {

using namespace kdx::testing;
using plat::ComPtr;

using VBufferTest = MemBuffers;

TEST_F(VBufferTest, CreatePublishesAUniqueNameThatOpenFinds) {
    const ComPtr<IVBuffer> first = create<IVBuffer>(CLSID_VBuffer);
    const ComPtr<IVBuffer> second = create<IVBuffer>(CLSID_VBuffer);
    const plat::Bstr name(u"Meta");
    ASSERT_EQ(first->Create(0x200000, name.get()), plat::S_OK);
    // The size does not affect the name: the second Create still takes the next number.
    ASSERT_EQ(second->Create(100, name.get()), plat::S_OK);
    const std::string prefix = "Meta." + std::to_string(plat::GetCurrentProcessId()) + ".";
    const std::string firstName = bufferName(*first.get());
    const std::string secondName = bufferName(*second.get());
    EXPECT_EQ(firstName.substr(0, prefix.size()), prefix);
    EXPECT_EQ(secondName.substr(0, prefix.size()), prefix);
    EXPECT_EQ(std::stoull(secondName.substr(prefix.size())),
              std::stoull(firstName.substr(prefix.size())) + 1);

    // Both name interfaces answer the published name; Open takes it as it is.
    plat::Bstr direct;
    ASSERT_EQ(first->GetName(direct.out()), plat::S_OK);
    EXPECT_EQ(plat::toUtf8(direct.view()), firstName);
    const ComPtr<IVBuffer> opened = openBuffer(firstName);
    ASSERT_TRUE(opened);
    plat::LONGLONG size = 0;
    ASSERT_EQ(opened->GetSize(&size), plat::S_OK);
    // The opened object reports the size the creator asked for, not the size of its own mapping.
    EXPECT_EQ(size, 0x200000);
    void* written = nullptr;
    void* read = nullptr;
    ASSERT_EQ(first->Map(0, 0x200000, &written), plat::S_OK);
    // Sixteen bytes of the opened view are enough to see the byte written at offset 7 through the
    // creator's view.
    ASSERT_EQ(opened->Map(0, 16, &read), plat::S_OK);
    static_cast<char*>(written)[7] = 'M';
    EXPECT_EQ(static_cast<char*>(read)[7], 'M');
    EXPECT_EQ(first->Unmap(written), plat::S_OK);
    EXPECT_EQ(opened->Unmap(read), plat::S_OK);
}

TEST_F(VBufferTest, RefusesBadArgumentsAndCallsOutOfOrder) {
    const ComPtr<IVBuffer> buffer = create<IVBuffer>(CLSID_VBuffer);
    const plat::Bstr missing(u"Missing");
    const plat::Bstr name(u"Raster");
    const plat::Bstr empty(u"");
    void* view = nullptr;
    plat::LONGLONG size = 0;
    plat::Bstr text;
    // An unknown name comes back as the Win32 file-not-found code wrapped in an HRESULT, while a
    // null or empty name is E_INVALIDARG.
    EXPECT_THAT(buffer->Open(missing.get()), IsHresult(plat::HRESULT_FROM_WIN32(plat::ERROR_FILE_NOT_FOUND)));
    EXPECT_THAT(buffer->Open(empty.get()), IsHresult(plat::E_INVALIDARG));
    EXPECT_THAT(buffer->Open(nullptr), IsHresult(plat::E_INVALIDARG));
    // With neither Create nor Open done yet, every call that needs a mapping answers E_UNEXPECTED.
    EXPECT_THAT(buffer->Map(0, 1, &view), IsHresult(plat::E_UNEXPECTED));
    EXPECT_THAT(buffer->GetSize(&size), IsHresult(plat::E_UNEXPECTED));
    EXPECT_THAT(buffer->GetName(text.out()), IsHresult(plat::E_UNEXPECTED));
    EXPECT_THAT(buffer->Create(0, name.get()), IsHresult(plat::E_INVALIDARG));
    EXPECT_THAT(buffer->Create(-5, name.get()), IsHresult(plat::E_INVALIDARG));
    EXPECT_THAT(buffer->Create(10, nullptr), IsHresult(plat::E_INVALIDARG));
    ASSERT_EQ(buffer->Create(10, name.get()), plat::S_OK);
    EXPECT_THAT(buffer->Create(10, name.get()), IsHresult(plat::E_UNEXPECTED));
    EXPECT_THAT(buffer->Open(name.get()), IsHresult(plat::E_UNEXPECTED));
    EXPECT_THAT(buffer->GetSize(nullptr), IsHresult(plat::E_POINTER));
    EXPECT_THAT(buffer->Map(0, 1, nullptr), IsHresult(plat::E_POINTER));
    // A null view is treated as a bad argument and gives E_INVALIDARG, not E_POINTER.
    EXPECT_THAT(buffer->Unmap(nullptr), IsHresult(plat::E_INVALIDARG));
}

TEST_F(VBufferTest, MapIsBoundedByTheMappingsRealSize) {
    const ComPtr<IVBuffer> buffer = create<IVBuffer>(CLSID_VBuffer);
    const plat::Bstr name(u"Raster");
    ASSERT_EQ(buffer->Create(4096, name.get()), plat::S_OK);
    constexpr plat::LONGLONG kMax = std::numeric_limits<plat::LONGLONG>::max();
    struct Case {
        plat::LONGLONG offset, size;
        plat::HRESULT expected;
    };
    // A range must satisfy offset >= 0, size >= 1 and offset + size <= 4096. For example, 4095 + 1
    // fits and 4095 + 2 does not. The kMax cases check that the sum does not overflow.
    constexpr Case kCases[] = {
        {0, 4096, plat::S_OK},         {4095, 1, plat::S_OK},
        {100, 3996, plat::S_OK},       {0, 4097, plat::E_INVALIDARG},
        {4096, 1, plat::E_INVALIDARG}, {4095, 2, plat::E_INVALIDARG},
        {0, 0, plat::E_INVALIDARG},    {0, -1, plat::E_INVALIDARG},
        {-1, 1, plat::E_INVALIDARG},   {kMax, kMax, plat::E_INVALIDARG},
        {1, kMax, plat::E_INVALIDARG}, {kMax, 1, plat::E_INVALIDARG},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "offset=" << c.offset << " size=" << c.size);
        // A non-null sentinel, so the test can see that a refused Map clears the out pointer.
        void* view = reinterpret_cast<void*>(1);
        EXPECT_THAT(buffer->Map(c.offset, c.size, &view), IsHresult(c.expected));
        if (c.expected != plat::S_OK) {
            EXPECT_EQ(view, nullptr);
            continue;
        }
        static_cast<char*>(view)[c.size - 1] = 'x';  // the last byte of the range is writable
        EXPECT_EQ(buffer->Unmap(view), plat::S_OK);
        EXPECT_THAT(buffer->Unmap(view), IsHresult(plat::E_INVALIDARG));  // once only
    }
}

TEST_F(VBufferTest, UnmapTakesOnlyViewsOfItsOwn) {
    const ComPtr<IVBuffer> buffer = create<IVBuffer>(CLSID_VBuffer);
    const plat::Bstr name(u"Raster");
    ASSERT_EQ(buffer->Create(4096, name.get()), plat::S_OK);
    // A second object, opened by name, over the same mapping. Each object keeps track of its own
    // views.
    const ComPtr<IVBuffer> other = openBuffer(bufferName(*buffer.get()));
    ASSERT_TRUE(other);
    void* view = nullptr;
    ASSERT_EQ(other->Map(0, 4096, &view), plat::S_OK);
    EXPECT_THAT(buffer->Unmap(view), IsHresult(plat::E_INVALIDARG));
    static_cast<char*>(view)[4095] = 'x';  // still mapped
    EXPECT_EQ(other->Unmap(view), plat::S_OK);
}

TEST_F(VBufferTest, TheFinalReleaseUnmapsTheViewsLeft) {
    const ComPtr<IVBuffer> keeper = create<IVBuffer>(CLSID_VBuffer);
    const plat::Bstr name(u"Raster");
    ASSERT_EQ(keeper->Create(4096, name.get()), plat::S_OK);
    void* view = nullptr;
    {
        // keeper holds the mapping open, so the view is dropped only when this inner object is
        // released at the end of the block.
        const ComPtr<IVBuffer> buffer = openBuffer(bufferName(*keeper.get()));
        ASSERT_TRUE(buffer);
        // The view is left mapped on purpose; the release at the end of the block is what must
        // unmap it.
        ASSERT_EQ(buffer->Map(0, 4096, &view), plat::S_OK);
    }
    // The platform no longer knows the address as a view.
    EXPECT_FALSE(plat::UnmapViewOfFile(view));
    EXPECT_THAT(plat::GetLastError(), IsError(plat::ERROR_INVALID_ADDRESS));
}

}  // namespace
