// Two processes on one buffer: what one writes into the blocks the other reads, whichever divided it.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "framework/include/raster_blocks.h"
#include "framework/include/vbuffer.h"
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/com/apartment.h"
#include "platform/com/bstr.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/wait.h"
#include "tests/framework/mem_buffers/block_filling.h"
#include "tests/framework/mem_buffers/mem_buffers_fixture.h"
#include "tests/testing/child_process.h"

namespace {

using namespace kdx::testing;
using plat::ComPtr;
using plat::HRESULT;

// This is the name of the event the parent creates and the child roles open. Setting it is the
// only signal that lets a child finish.
constexpr char16_t kGo[] = u"Go";

// A child role's apartment; the modules it loaded are given back before it leaves.
class RoleApartment final {
  public:
    RoleApartment() { plat::CoInitializeEx(nullptr, plat::COINIT_APARTMENTTHREADED); }
    RoleApartment(const RoleApartment&) = delete;
    RoleApartment& operator=(const RoleApartment&) = delete;
    ~RoleApartment() {
        // Unused modules are freed while the apartment is still initialized, and only then is it
        // closed.
        plat::CoFreeUnusedLibraries();
        plat::CoUninitialize();
    }
};

// Returns false if the event cannot be opened or the wait fails. Otherwise it blocks until the
// parent sets the event.
bool waitForGo() {
    plat::UniqueHandle go(plat::OpenEventW(plat::SYNCHRONIZE, plat::FALSE, kGo));
    return go && plat::WaitForSingleObject(go.get(), plat::INFINITE) == plat::WAIT_OBJECT_0;
}

// Opens the buffer named in args[0], attaches blocks and fills them.
int fillRole(const std::vector<std::string>& args) {
    // Declared first so it is destroyed last, after the interface pointers below have released
    // their objects.
    const RoleApartment apartment;
    const ComPtr<IVBuffer> buffer = openBuffer(args.at(0));
    const ComPtr<IRasterBlocks> blocks = attachBlocks(buffer.get());
    // "attach" tells the parent that the attach, and not the fill, failed.
    const std::string result = blocks ? fillBlocks(*blocks.get()) : "attach";
    tellParent(result.empty() ? "filled" : result);
    return result.empty() ? 0 : 1;
}

// Allocates blocks without a buffer, tells their buffer's name, and checks them once the parent has
// filled them.
int allocateRole(const std::vector<std::string>&) {
    const RoleApartment apartment;
    const ComPtr<IRasterBlocks> blocks = createByClassId<IRasterBlocks>(CLSID_RasterBlocks);
    // Failures exit with 1 before anything is sent to the parent, so the parent's name check
    // fails.
    if (!blocks || blocks->AllocateBlocks(kBlockSize, kBlockCount) != plat::S_OK) return 1;
    ComPtr<plat::IUnknown> buffer;
    if (blocks->GetVBuffer(buffer.out()) != plat::S_OK || !buffer) return 1;
    tellParent(bufferName(*buffer.get()));
    if (!waitForGo()) return 1;
    const std::string result = checkFilledBlocks(*blocks.get());
    tellParent(result.empty() ? "checked" : result);
    return result.empty() ? 0 : 1;
}

// Creates a buffer named "Meta", tells its name and keeps it until the parent is done.
int metaRole(const std::vector<std::string>&) {
    const RoleApartment apartment;
    const ComPtr<IVBuffer> buffer = createByClassId<IVBuffer>(CLSID_VBuffer);
    const plat::Bstr name(u"Meta");
    if (!buffer || buffer->Create(4096, name.get()) != plat::S_OK) return 1;
    tellParent(bufferName(*buffer.get()));
    return waitForGo() ? 0 : 1;
}

// The roles are registered during static initialization, before any test runs. The && chain stops
// at the first registration that fails.
const bool kRoles = registerChild("fill", fillRole) && registerChild("allocate", allocateRole) &&
                    registerChild("meta", metaRole);

class SharedBlocks : public MemBuffers {
  protected:
    // A manual-reset event, created unsignalled. Once it is set it stays set for every waiter.
    plat::UniqueHandle go_{plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, kGo)};
};

TEST_F(SharedBlocks, AnotherProcessFillsTheBlocksOfTheClientsBuffer) {
    const ComPtr<IVBuffer> buffer = create<IVBuffer>(CLSID_VBuffer);
    const plat::Bstr base(u"Raster");
    ASSERT_EQ(buffer->Create(1 << 16, base.get()), plat::S_OK);
    const ComPtr<IRasterBlocks> blocks = attachBlocks(buffer.get());
    ASSERT_TRUE(blocks);
    ASSERT_EQ(blocks->AllocateBlocks(kBlockSize, kBlockCount), plat::S_OK);

    // The child opens the buffer by its published name and fills the blocks through its own blocks
    // object.
    ChildProcess filler("fill", std::vector<std::string>{bufferName(*buffer.get())});
    EXPECT_EQ(filler.readLine(), "filled");
    // The exit code is checked before the blocks are, so the child has finished its writes before
    // the check reads them.
    ASSERT_EQ(filler.wait(), 0);

    EXPECT_EQ(checkFilledBlocks(*blocks.get()), "");
    // Attaching the buffer again, to a new object or to the same one, reads the table as it stands.
    const ComPtr<IRasterBlocks> again = attachBlocks(buffer.get());
    ASSERT_TRUE(again);
    EXPECT_EQ(checkFilledBlocks(*again.get()), "");
    // Calling SetVBuffer again with the same buffer makes the existing object re-read the table.
    ASSERT_EQ(blocks->SetVBuffer(buffer.get()), plat::S_OK);
    EXPECT_EQ(checkFilledBlocks(*blocks.get()), "");
}

TEST_F(SharedBlocks, BlocksAllocatedWithoutABufferAreUsedByNameInAnotherProcess) {
    ChildProcess allocator("allocate", std::vector<std::string>{});
    const std::string name = allocator.readLine();
    // A buffer made by AllocateBlocks has the base name RasterBlocks. Being the first buffer in a
    // new process, it takes that process's id and the number 1.
    EXPECT_EQ(name, "RasterBlocks." + std::to_string(allocator.pid()) + ".1");
    const ComPtr<IVBuffer> buffer = openBuffer(name);
    ASSERT_TRUE(buffer);
    plat::LONGLONG size = 0;
    ASSERT_EQ(buffer->GetSize(&size), plat::S_OK);
    // GE rather than EQ, because the buffer also holds the table alongside the blocks.
    EXPECT_GE(size, kBlockSize * kBlockCount);
    const ComPtr<IRasterBlocks> blocks = attachBlocks(buffer.get());
    ASSERT_TRUE(blocks);
    EXPECT_EQ(fillBlocks(*blocks.get()), "");
    // Go is set only after the fill, so the child checks blocks that are already filled.
    plat::SetEvent(go_.get());
    EXPECT_EQ(allocator.readLine(), "checked");
    EXPECT_EQ(allocator.wait(), 0);
}

// Each process puts its own id into the names it creates, so the same base name "Meta" yields two
// separate buffers.
TEST_F(SharedBlocks, TwoProcessesCreatingMetaGetTwoBuffers) {
    ChildProcess other("meta", std::vector<std::string>{});
    const std::string otherName = other.readLine();
    EXPECT_EQ(otherName, "Meta." + std::to_string(other.pid()) + ".1");

    const ComPtr<IVBuffer> own = create<IVBuffer>(CLSID_VBuffer);
    const plat::Bstr base(u"Meta");
    ASSERT_EQ(own->Create(4096, base.get()), plat::S_OK);
    const std::string ownName = bufferName(*own.get());
    const std::string ownPrefix = "Meta." + std::to_string(plat::GetCurrentProcessId()) + ".";
    // Only the prefix is compared, because the number that follows depends on how many buffers
    // this process has already created.
    EXPECT_EQ(ownName.substr(0, ownPrefix.size()), ownPrefix);

    // A record written into the other's buffer does not reach this one.
    const ComPtr<IVBuffer> theirs = openBuffer(otherName);
    ASSERT_TRUE(theirs);
    void* theirView = nullptr;
    void* ownView = nullptr;
    ASSERT_EQ(theirs->Map(0, 4096, &theirView), plat::S_OK);
    ASSERT_EQ(own->Map(0, 4096, &ownView), plat::S_OK);
    static_cast<char*>(theirView)[0] = 'X';
    EXPECT_EQ(static_cast<char*>(ownView)[0], '\0');
    // Setting go lets the child release its buffer and exit with 0.
    plat::SetEvent(go_.get());
    EXPECT_EQ(other.wait(), 0);
}

}  // namespace
