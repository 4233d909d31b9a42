// The client's buffers through IZRNHAL::Control: raster blocks the service creates and a client opens by
// name (codes 16 and 17), and file mappings a client creates and the service keeps open (codes 20, 21).
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "framework/include/raster_blocks.h"
#include "framework/include/vbuffer.h"
#include "hal/contract/hal_definitions.h"
#include "platform/base/hresult.h"
#include "platform/base/last_error.h"
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/com/apartment.h"
#include "platform/com/class_objects.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/wait.h"
#include "platform/memory/file_mapping.h"
#include "tests/framework/mem_buffers/block_filling.h"
#include "tests/framework/mem_buffers/mem_buffers_fixture.h"
#include "tests/hal/scanner/control_fixture.h"
#include "tests/platform/com/com_test_support.h"
#include "tests/testing/child_process.h"
#include "tests/testing/temp_prefix.h"

namespace {

using namespace kdx::testing;
using Lines = std::vector<std::u16string>;

// Manual-reset event created by the fixture's go_ member; the mapping role holds its mapping until
// the event is set.
constexpr char16_t kGo[] = u"ControlBuffersGo";

bool WaitForGo() {
    plat::UniqueHandle go(plat::OpenEventW(plat::SYNCHRONIZE, plat::FALSE, kGo));
    // Answers false when the fixture's event cannot be opened, which makes the child exit with 1.
    return go && plat::WaitForSingleObject(go.get(), plat::INFINITE) == plat::WAIT_OBJECT_0;
}

// Creates the mapping named args[0] and holds it until the parent says go.
int MappingRole(const std::vector<std::string>& args) {
    const std::u16string name = plat::toUtf16(args.at(0));
    // A pagefile-backed mapping of 4096 bytes; its handle closes when the role returns, so after
    // that the name survives only through handles that other processes still hold.
    plat::UniqueHandle mapping(plat::CreateFileMappingW(plat::INVALID_HANDLE_VALUE, nullptr,
                                                        plat::PAGE_READWRITE, 0, 4096, name.c_str()));
    if (!mapping) return 1;
    tellParent("created");
    return WaitForGo() ? 0 : 1;
}

// Opens the raster buffer named args[0], as a client does with the name code 16 answers, and fills its
// blocks.
int FillRole(const std::vector<std::string>& args) {
    // The child needs its own apartment because opening the buffer goes through COM.
    plat::CoInitializeEx(nullptr, plat::COINIT_APARTMENTTHREADED);
    // "attach" stays the reported result if opening or attaching fails; fillBlocks answers an
    // empty string on success and a message otherwise.
    std::string result = "attach";
    {
        const plat::ComPtr<IVBuffer> buffer = openBuffer(args.at(0));
        const plat::ComPtr<IRasterBlocks> blocks = buffer ? attachBlocks(buffer.get()) : nullptr;
        if (blocks) result = fillBlocks(*blocks.get());
    }
    // The ComPtrs were released when the inner scope closed, before the libraries are freed and
    // COM is uninitialised.
    plat::CoFreeUnusedLibraries();
    plat::CoUninitialize();
    tellParent(result.empty() ? "filled" : result);
    return result.empty() ? 0 : 1;
}

// The second role is registered only if the first registration succeeds, because &&
// short-circuits.
const bool kRoles = registerChild("control-mapping", MappingRole) && registerChild("control-fill", FillRole);

class ControlBuffersTest : public BufferObjectsFixture {
  protected:
    static std::u16string Parameters(const std::u16string& inner) {
        return u"<Parameters>" + inner + u"</Parameters>";
    }

    // Manual reset, so one SetEvent releases the waiting child however late it starts to wait.
    plat::UniqueHandle go_{plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, kGo)};
};

TEST_F(ControlBuffersTest, MappingsOfAnotherProcessAreKeptOpenUntilReleased) {
    auto scanner = Make(false, false);
    ChildProcess owner("control-mapping", {"ClientBuffer"});
    // The scanner opens an existing mapping, so the child must report "created" before the first
    // allocate.
    ASSERT_EQ(owner.readLine(), "created");
    const std::u16string allocate = Parameters(u"<MMFName>ClientBuffer</MMFName><ReqSize>4096</ReqSize>");
    const std::u16string release = Parameters(u"<MMFName>ClientBuffer</MMFName>");

    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_ALLOCATEVBUFF, allocate.c_str()), plat::S_OK);
    // The first allocate opened the mapping and kept its handle under the name; a second allocate
    // with the same name fails and logs that the buffer already exists.
    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_ALLOCATEVBUFF, allocate.c_str()), plat::HRESULT_FROM_WIN32(80));
    // The owner goes: the mapping lives on in the handle the first call kept.
    plat::SetEvent(go_.get());
    ASSERT_EQ(owner.wait(), 0);
    // The owner has exited, so this open can only succeed through the handle the scanner kept. The
    // probe is reset at once so that, after the release, no handle from this test holds the name.
    plat::UniqueHandle probe(plat::OpenFileMappingW(plat::FILE_MAP_READ, plat::FALSE, u"ClientBuffer"));
    EXPECT_TRUE(probe);
    probe.reset();

    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_RELEASEVBUFF, release.c_str()), plat::S_OK);
    // Released: nobody holds the name any more.
    probe.reset(plat::OpenFileMappingW(plat::FILE_MAP_READ, plat::FALSE, u"ClientBuffer"));
    EXPECT_FALSE(probe);
    // The failed open leaves error 2, which is the same code that the later calls return wrapped
    // in an HRESULT.
    EXPECT_EQ(plat::GetLastError(), 2u);
    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_RELEASEVBUFF, release.c_str()), plat::HRESULT_FROM_WIN32(2));
    // Allocating again fails because no process holds the mapping now and the scanner only opens
    // one; the logged Result is that same HRESULT.
    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_ALLOCATEVBUFF, allocate.c_str()), plat::HRESULT_FROM_WIN32(2));

    // 0x14 and 0x15 are codes 20 and 21. Every call logs its standard line first, and only
    // failures add a detail line.
    const std::u16string standard20 = u"STANDARD CONTROL CODE: CC: 0x14, Flags: 0x00, Value: 0x0000";
    const std::u16string standard21 = u"STANDARD CONTROL CODE: CC: 0x15, Flags: 0x00, Value: 0x0000";
    EXPECT_EQ(
        Texts(),
        (Lines{standard20, standard20, u"ZRNHAL_CC_ALLOCATEVBUFF VBuffer already exists: \"ClientBuffer\"",
               standard21, standard21, u"ZRNHAL_CC_RELEASEVBUFF VBuffer not found: \"ClientBuffer\"",
               standard20,
               u"ZRNHAL_CC_ALLOCATEVBUFF Failed to create VBuffer: \"ClientBuffer\", Result=0x80070002"}));
}

TEST_F(ControlBuffersTest, BufferDocumentsWithoutTheirNamesAreRefused) {
    auto scanner = Make(false, false);
    struct Case {
        int cc;
        const char16_t* xmlIn;
        Lines lines;
    };
    // Code 20 needs both MMFName and ReqSize, and code 21 needs MMFName. A missing document or an
    // unparsable one is refused with E_INVALIDARG and logged with the input quoted, or with
    // "NULL".
    const Case kCases[] = {
        {20,
         u"<Parameters><ReqSize>4096</ReqSize></Parameters>",
         {u"ZRNHAL_CC_ALLOCATEVBUFF Unable to parse XMLIn: "
          u"\"<Parameters><ReqSize>4096</ReqSize></Parameters>\""}},
        {20,
         u"<Parameters><MMFName>A</MMFName></Parameters>",
         {u"ZRNHAL_CC_ALLOCATEVBUFF Unable to parse XMLIn: "
          u"\"<Parameters><MMFName>A</MMFName></Parameters>\""}},
        {20, nullptr, {u"ZRNHAL_CC_ALLOCATEVBUFF Unable to parse XMLIn: \"NULL\""}},
        {20, u"<Parameters>", {u"ZRNHAL_CC_ALLOCATEVBUFF Unable to parse XMLIn: \"<Parameters>\""}},
        {21,
         u"<Parameters><ReqSize>1</ReqSize></Parameters>",
         {u"ZRNHAL_CC_RELEASEVBUFF Unable to parse XMLIn: "
          u"\"<Parameters><ReqSize>1</ReqSize></Parameters>\""}},
        {21, nullptr, {u"ZRNHAL_CC_RELEASEVBUFF Unable to parse XMLIn: \"NULL\""}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message()
                     << "cc " << c.cc << " " << (c.xmlIn ? plat::toUtf8(c.xmlIn) : "null"));
        EXPECT_EQ(Control(*scanner, c.cc, c.xmlIn), plat::E_INVALIDARG);
        // %02X prints code 20 as 14 and code 21 as 15, matching the standard line.
        Lines expected{plat::FormatW(u"STANDARD CONTROL CODE: CC: 0x%02X, Flags: 0x00, Value: 0x0000", c.cc)};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(Texts(), expected);
        // The same scanner serves every case, so the lines are cleared between cases.
        Forget();
    }
}

// A scanner whose kept mappings a test can put a null handle among.
class MappingScanner : public CZRNHALScanner {
  public:
    using CZRNHALScanner::CZRNHALScanner;
    void AddMMFile(const std::u16string& name, plat::HANDLE handle) {
        // operator[] creates the entry when it is absent, and reset stores the null handle; no
        // allocate call produces such an entry.
        m_mapMMFiles[name].hMapping.reset(handle);
    }
};

TEST_F(ControlBuffersTest, ReleasingANullMappingOnlyWarns) {
    auto scanner = Make<MappingScanner>(false, false);
    scanner->AddMMFile(u"Empty", nullptr);
    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_RELEASEVBUFF, u"<Parameters><MMFName>Empty</MMFName></Parameters>"),
              plat::S_OK);
    EXPECT_EQ(Texts(), (Lines{u"STANDARD CONTROL CODE: CC: 0x15, Flags: 0x00, Value: 0x0000",
                              u"ZRNHAL_CC_RELEASEVBUFF NULL VBuffer found: \"Empty\""}));
    // The first release removed the null entry after warning, so this release finds nothing and
    // returns HRESULT_FROM_WIN32(2).
    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_RELEASEVBUFF, u"<Parameters><MMFName>Empty</MMFName></Parameters>"),
              plat::HRESULT_FROM_WIN32(2));
}

TEST_F(ControlBuffersTest, RasterBlocksAreNamedForTheClientThatOpensThemByName) {
    auto scanner = Make(false, false);
    const std::u16string allocate =
        plat::FormatW(u"<Allocate><MemSize>%d</MemSize><BlockSize>%d</BlockSize></Allocate>",
                      kBlockSize * kBlockCount, kBlockSize);
    // Seeding the output with "old" shows that a successful allocate replaces it with the buffer
    // document.
    SetOutText(u"old");
    ASSERT_EQ(Control(*scanner, ZRNHAL_CC_ALLOCATE_RBLOCKS, allocate.c_str()), plat::S_OK);
    const std::u16string prefix =
        plat::FormatW(u"<Buffer><Name>RasterBlocks.%u.", static_cast<unsigned>(plat::GetCurrentProcessId()));
    const std::u16string document = OutText();
    ASSERT_TRUE(document.starts_with(prefix)) << plat::toUtf8(document);
    ASSERT_TRUE(document.ends_with(u"</Name></Buffer>")) << plat::toUtf8(document);
    // 14 is the length of "<Buffer><Name>" and 16 is the length of "</Name></Buffer>", so the
    // substring is just the name.
    const std::u16string name = document.substr(14, document.size() - 14 - 16);

    // The child opens the buffer by that name in a separate process and fills its blocks, as a
    // client would.
    ChildProcess client("control-fill", {plat::toUtf8(name)});
    EXPECT_EQ(client.readLine(), "filled");
    ASSERT_EQ(client.wait(), 0);
    // What the client wrote is in the service's blocks.
    {
        // Opened again here while the scanner still holds the buffer, so the child's writes can be
        // read back; checkFilledBlocks answers empty on a match.
        const plat::ComPtr<IVBuffer> buffer = openBuffer(plat::toUtf8(name));
        ASSERT_TRUE(buffer);
        const plat::ComPtr<IRasterBlocks> blocks = attachBlocks(buffer.get());
        ASSERT_TRUE(blocks);
        EXPECT_EQ(checkFilledBlocks(*blocks.get()), "");
    }
    // Releasing the blocks gives the buffer up: its name no longer opens.
    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_RELEASE_RBLOCKS), plat::S_OK);
    // A fresh buffer object is needed to try the name; its Open failing with HRESULT_FROM_WIN32(2)
    // shows the release dropped the last holder.
    const plat::ComPtr<IVBuffer> gone = createByClassId<IVBuffer>(CLSID_VBuffer);
    ASSERT_TRUE(gone);
    const plat::Bstr bstrName(name);
    EXPECT_EQ(gone->Open(bstrName.get()), plat::HRESULT_FROM_WIN32(2));
}

TEST_F(ControlBuffersTest, AllocateDocumentsAreCheckedBeforeAnyBlockIsAllocated) {
    struct Case {
        const char* what;
        const char16_t* xmlIn;
        plat::HRESULT expected;
        // Most cases log only the standard line, so the extra lines default to none.
        Lines lines = {};
    };
    // A missing size is accepted, while a zero or negative size, a memory size under one block, or
    // sizes above the maximum are refused. Only an unreadable or missing document adds a log line,
    // and in every case the output stays "old".
    const Case kCases[] = {
        {"no block size", u"<Allocate><MemSize>4096</MemSize></Allocate>", plat::S_OK},
        {"no memory size", u"<Allocate><BlockSize>4096</BlockSize></Allocate>", plat::S_OK},
        {"block size 0", u"<Allocate><MemSize>4096</MemSize><BlockSize>0</BlockSize></Allocate>",
         plat::E_INVALIDARG},
        {"negative block size", u"<Allocate><MemSize>4096</MemSize><BlockSize>-2</BlockSize></Allocate>",
         plat::E_INVALIDARG},
        {"negative memory size", u"<Allocate><MemSize>-4096</MemSize><BlockSize>16</BlockSize></Allocate>",
         plat::E_INVALIDARG},
        {"fewer bytes than a block", u"<Allocate><MemSize>15</MemSize><BlockSize>16</BlockSize></Allocate>",
         plat::E_INVALIDARG},
        {"above the buffers' maximum",
         u"<Allocate><MemSize>2000000000</MemSize><BlockSize>1000000000</BlockSize></Allocate>",
         plat::E_INVALIDARG},
        {"unreadable",
         u"<Allocate>",
         plat::E_INVALIDARG,
         {u"ZRNHAL_CC_ALLOCATE_RBLOCKS problem with strXMLIn"}},
        {"no document", nullptr, plat::E_INVALIDARG, {u"ZRNHAL_CC_ALLOCATE_RBLOCKS problem with strXMLIn"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new scanner, so an accepted case cannot affect the next one.
        auto scanner = Make(false, false);
        SetOutText(u"old");
        EXPECT_EQ(Control(*scanner, ZRNHAL_CC_ALLOCATE_RBLOCKS, c.xmlIn), c.expected);
        EXPECT_EQ(OutText(), u"old");
        Lines expected{u"STANDARD CONTROL CODE: CC: 0x10, Flags: 0x00, Value: 0x0000"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(Texts(), expected);
    }
    // Without the buffer objects registered, creating them fails the call with their answer.
    plat::CoFreeUnusedLibraries();
    const kdx::testing::ToolRun run = kdxRegsvr({"-u", MEM_BUFFERS_MODULE});
    ASSERT_EQ(run.code, 0) << run.err;
    auto scanner = Make(false, false);
    // An <Allocate/> document with no sizes passes the checks, as the first cases show, so this
    // failure can only come from creating the buffer objects; the class-not-registered result is
    // passed through unchanged.
    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_ALLOCATE_RBLOCKS, u"<Allocate/>"), plat::REGDB_E_CLASSNOTREG);
}

}  // namespace
