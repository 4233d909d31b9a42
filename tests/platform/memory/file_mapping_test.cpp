/*
 * Tests the pagefile-backed named file mappings of plat against the Linux process they run in.
 * Views are mapped and unmapped through MapViewOfFile and UnmapViewOfFile, and a child process
 * running kKernelObjectCommands reads the same memory by name. /proc/self/maps and mincore are
 * used to check the regions and pages that views leave behind. Further tests cover prefaulting a
 * view in place and on a thread, the range, access and name checks with the error each one sets,
 * and refusal across accounts. Each test makes a TempPrefix first, so its object names stay apart
 * from those of other tests.
 */
#include "platform/memory/file_mapping.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/process.h"
#include "platform/kernel/wait.h"
#include "tests/platform/kernel/kernel_object_commands.h"
#include "tests/testing/child_process.h"
#include "tests/testing/error_names.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::ChildProcess;
using kdx::testing::kKernelObjectCommands;
using kdx::testing::TempPrefix;
using plat::FALSE;
using plat::TRUE;
using plat::UniqueHandle;

// Creates a read-write mapping backed by no file (INVALID_HANDLE_VALUE), with the high size word
// 0, so `size` is the whole size. On failure the returned handle is empty and the last error tells
// why.
UniqueHandle makeMapping(const char16_t* name, plat::DWORD size) {
    return UniqueHandle(
        plat::CreateFileMappingW(plat::INVALID_HANDLE_VALUE, nullptr, plat::PAGE_READWRITE, 0, size, name));
}

// The permissions of the region of this process that holds `address` as the kernel lists them ("rw-s"), or
// empty when nothing is mapped there.
std::string regionPermissions(const void* address) {
    // Scans each "start-end perms ..." line of the maps file. For "7f00-7f10 rw-s ...", the hex
    // reads give start 0x7f00 and end 0x7f10, `dash` takes the '-', and `permissions` takes
    // "rw-s". An address counts as inside when start <= at < end, because end is exclusive.
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::string permissions;
        fields >> std::hex >> start >> dash >> end >> permissions;
        if (at >= start && at < end) return permissions;
    }
    return {};
}

TEST(FileMapping, WrittenByOneProcessAndReadByAnother) {
    TempPrefix prefix;
    UniqueHandle mapping = makeMapping(u"Global\\Raster {1}", 100000);
    ASSERT_TRUE(mapping);
    // ERROR_SUCCESS here, rather than ERROR_ALREADY_EXISTS, shows that the mapping was newly
    // created.
    EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(plat::ERROR_SUCCESS));
    // Views at offsets that are not page-aligned, as raster blocks are; the reader maps the same way.
    char* view = static_cast<char*>(plat::MapViewOfFile(mapping.get(), plat::FILE_MAP_WRITE, 0, 4099, 5000));
    ASSERT_NE(view, nullptr);
    const std::string text = "image bytes";
    std::memcpy(view, text.data(), text.size());
    // An offset of 0 with a length of 0 maps the whole mapping, so the write through `view` must
    // show at whole + 4099.
    char* whole = static_cast<char*>(plat::MapViewOfFile(mapping.get(), plat::FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::string(whole + 4099, text.size()), text);
    // The child is given a command, the name, an offset and the text it should find there. An exit
    // code of 0 means it read that text.
    ChildProcess reader(kKernelObjectCommands, {"map-read", "Raster {1}", "4099", text});
    EXPECT_EQ(reader.wait(), 0);
    plat::ULONGLONG size = 0;
    // The size reported is the one given at creation, not the length of either view.
    ASSERT_TRUE(plat::fileMappingSize(mapping.get(), size));
    EXPECT_EQ(size, 100000u);
    EXPECT_TRUE(plat::UnmapViewOfFile(view));
    EXPECT_TRUE(plat::UnmapViewOfFile(whole));
    // Unmapping an address a second time fails, because its view is already gone.
    EXPECT_FALSE(plat::UnmapViewOfFile(whole));
    EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(plat::ERROR_INVALID_ADDRESS));
}

// A process holding one name through several handles keeps it open to itself and to others whichever
// handle it closes first.
TEST(FileMapping, TheNameStaysOpenWhileAnyHandleOfTheProcessHoldsIt) {
    enum class Closed { Creator, LaterOpener };
    // Runs once for each of the two handles to be closed first. Each pass makes a fresh
    // TempPrefix, so the name is new again.
    for (const Closed closed : {Closed::Creator, Closed::LaterOpener}) {
        SCOPED_TRACE(closed == Closed::Creator ? "creator closed" : "later opener closed");
        TempPrefix prefix;
        UniqueHandle creator = makeMapping(u"Global\\Meta {2}", 4096);
        ASSERT_TRUE(creator);
        char* view = static_cast<char*>(plat::MapViewOfFile(creator.get(), plat::FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_NE(view, nullptr);
        const std::string text = "record";
        std::memcpy(view + 8, text.data(), text.size());
        UniqueHandle opener(plat::OpenFileMappingW(plat::FILE_MAP_ALL_ACCESS, FALSE, u"Global\\Meta {2}"));
        ASSERT_TRUE(opener);
        (closed == Closed::Creator ? creator : opener).reset();

        UniqueHandle again(plat::OpenFileMappingW(plat::FILE_MAP_ALL_ACCESS, FALSE, u"Global\\Meta {2}"));
        ASSERT_TRUE(again) << plat::GetLastError();
        const char* seen =
            static_cast<const char*>(plat::MapViewOfFile(again.get(), plat::FILE_MAP_READ, 0, 0, 0));
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(std::string(seen + 8, text.size()), text);
        ChildProcess reader(kKernelObjectCommands, {"map-read", "Meta {2}", "8", text});
        EXPECT_EQ(reader.wait(), 0);
        EXPECT_TRUE(plat::UnmapViewOfFile(seen));
        EXPECT_TRUE(plat::UnmapViewOfFile(view));
    }
}

TEST(FileMapping, ACreatorCannotShrinkAMappedBufferAndTheReaderKeepsRunning) {
    TempPrefix prefix;
    // Manual-reset event, created unsignalled, which the child signals once its buffer exists.
    UniqueHandle ready(plat::CreateEventW(nullptr, TRUE, FALSE, u"Ready"));
    // The child creates "Client buffer", writes "meta data" into it, sets Ready and waits for Go
    // before trying to shrink the buffer.
    ChildProcess creator(kKernelObjectCommands, {"map-create", "Client buffer", "meta data", "Ready", "Go"});
    // The wait gives up after 30 seconds, so a child that never sets Ready fails the test instead
    // of hanging it.
    ASSERT_EQ(plat::WaitForSingleObject(ready.get(), 30000), plat::WAIT_OBJECT_0);
    // As the service does for a client's buffer: open it by name and keep a view.
    UniqueHandle mapping(plat::OpenFileMappingW(plat::FILE_MAP_ALL_ACCESS, FALSE, u"Client buffer"));
    ASSERT_TRUE(mapping);
    char* view = static_cast<char*>(plat::MapViewOfFile(mapping.get(), plat::FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    UniqueHandle go(plat::OpenEventW(plat::EVENT_MODIFY_STATE, FALSE, u"Go"));
    // Go is opened only with EVENT_MODIFY_STATE, which is all SetEvent needs.
    ASSERT_TRUE(plat::SetEvent(go.get()));
    EXPECT_EQ(creator.wait(), 0);  // its shrink was refused, and it has ended
    // The whole view is still backed: touching its last byte does not fault.
    view[(1 << 20) - 1] = 'x';
    EXPECT_EQ(std::string(view, 9), "meta data");
    EXPECT_TRUE(plat::UnmapViewOfFile(view));
    // The service's handle keeps the name after its creator is gone.
    UniqueHandle again(plat::OpenFileMappingW(plat::FILE_MAP_ALL_ACCESS, FALSE, u"Client buffer"));
    EXPECT_TRUE(again);
}

// A service maps a client's buffer, fills it and unmaps it sheet after sheet: a view of a range it mapped
// before gets the same region back, over the same memory, while a handle holds the mapping; a view with
// other access never gets it, and no region outlives the last handle.
TEST(FileMapping, AViewOfARangeMappedBeforeReusesItsRegionWhileAHandleHoldsTheMapping) {
    TempPrefix prefix;
    // 3 * 65536 = 196608 bytes. The views below, at offset 70000 for 5000 bytes, lie inside the
    // second 64 KiB block.
    UniqueHandle mapping = makeMapping(u"Raster {2}", 3 * 65536);
    ASSERT_TRUE(mapping);
    UniqueHandle opened(plat::OpenFileMappingW(plat::FILE_MAP_ALL_ACCESS, FALSE, u"Raster {2}"));
    ASSERT_TRUE(opened);
    char* sheet1 =
        static_cast<char*>(plat::MapViewOfFile(mapping.get(), plat::FILE_MAP_WRITE, 0, 70000, 5000));
    ASSERT_NE(sheet1, nullptr);
    std::memcpy(sheet1, "sheet 1", 7);
    ASSERT_TRUE(plat::UnmapViewOfFile(sheet1));

    char* sheet2 =
        static_cast<char*>(plat::MapViewOfFile(opened.get(), plat::FILE_MAP_WRITE, 0, 70000, 5000));
    // The same range with the same access, even through the other handle, gives back the address
    // of the earlier unmapped view, with its bytes intact.
    EXPECT_EQ(sheet2, sheet1);
    EXPECT_EQ(std::string(sheet2, 7), "sheet 1");
    std::memcpy(sheet2, "sheet 2", 7);
    char* whole = static_cast<char*>(plat::MapViewOfFile(mapping.get(), plat::FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::string(whole + 70000, 7), "sheet 2");
    ASSERT_TRUE(plat::UnmapViewOfFile(sheet2));
    ASSERT_TRUE(plat::UnmapViewOfFile(whole));

    // The same range read-only is a region of its own that cannot be written.
    char* reader =
        static_cast<char*>(plat::MapViewOfFile(mapping.get(), plat::FILE_MAP_READ, 0, 70000, 5000));
    ASSERT_NE(reader, nullptr);
    // Read access gives a region of its own even over the same range.
    EXPECT_NE(reader, sheet1);
    EXPECT_EQ(regionPermissions(reader), "r--s");
    EXPECT_EQ(std::string(reader, 7), "sheet 2");
    ASSERT_TRUE(plat::UnmapViewOfFile(reader));
    EXPECT_FALSE(plat::UnmapViewOfFile(sheet1));  // a kept region is no view
    EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(plat::ERROR_INVALID_ADDRESS));

    // With one handle left, the kept write region is still mapped with its permissions unchanged.
    mapping.reset();
    EXPECT_EQ(regionPermissions(sheet1), "rw-s");  // the other handle still holds the memory
    opened.reset();
    // Closing the last handle removes both the kept write region and the read region.
    EXPECT_EQ(regionPermissions(sheet1), "");
    EXPECT_EQ(regionPermissions(reader), "");
}

// How many pages of `bytes` from the page-aligned `address` are in memory.
std::size_t residentPages(const void* address, std::size_t bytes) {
    // One mincore entry per page, rounded up: 16 pages of 4096 bytes give 16 entries. If mincore
    // fails the count is 0. Only bit 0 of each entry tells whether the page is resident.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> present((bytes + page - 1) / page);
    if (::mincore(const_cast<void*>(address), bytes, present.data()) != 0) return 0;
    std::size_t count = 0;
    for (const unsigned char flags : present)
        count += flags & 1;
    return count;
}

TEST(FileMapping, AViewToFillIsPrefaultedWithItsBytesKept) {
    TempPrefix prefix;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t size = 16 * page;
    UniqueHandle mapping = makeMapping(u"Fresh", static_cast<plat::DWORD>(size));
    ASSERT_TRUE(mapping);
    // The writer maps only the first page, and the memcpy touches that page alone, making it
    // resident in the shared memory.
    char* writer = static_cast<char*>(plat::MapViewOfFile(mapping.get(), plat::FILE_MAP_WRITE, 0, 0, page));
    ASSERT_NE(writer, nullptr);
    std::memcpy(writer + 100, "kept", 4);

    char* view = static_cast<char*>(plat::MapViewOfFile(mapping.get(), plat::FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    // The whole-mapping view sees only the page the writer touched, so mapping by itself brings no
    // pages in.
    EXPECT_EQ(residentPages(view, size), 1u);
    ASSERT_TRUE(plat::prefaultView(view));
    EXPECT_EQ(residentPages(view, size), 16u);
    EXPECT_EQ(std::string(view + 100, 4), "kept");
    // The last page, which nothing wrote, reads zero after prefaulting.
    EXPECT_EQ(view[page * 15], 0);

    char* reader = static_cast<char*>(plat::MapViewOfFile(mapping.get(), plat::FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(reader, nullptr);
    // A read-only view cannot be prefaulted. An address that is not the start of a view is refused
    // with ERROR_INVALID_ADDRESS.
    EXPECT_FALSE(plat::prefaultView(reader));
    EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(plat::ERROR_ACCESS_DENIED));
    EXPECT_FALSE(plat::prefaultView(view + 1));
    EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(plat::ERROR_INVALID_ADDRESS));
    for (char* mapped : {writer, view, reader})
        EXPECT_TRUE(plat::UnmapViewOfFile(mapped));
}

// The prefault on its own thread makes the same pages present with the bytes kept, starts nothing where
// the plain one is refused, and may outlive the view and every handle of it: the thread keeps the memory
// mapped until it has finished.
TEST(FileMapping, ABackgroundPrefaultFillsInTheViewAndMayOutliveIt) {
    TempPrefix prefix;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t size = 16 * page;
    UniqueHandle mapping = makeMapping(u"Aside", static_cast<plat::DWORD>(size));
    ASSERT_TRUE(mapping);
    char* view = static_cast<char*>(plat::MapViewOfFile(mapping.get(), plat::FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    std::memcpy(view + 100, "kept", 4);
    // The prefault thread starts when the object is built. running() stays true until wait() has
    // seen it finish.
    plat::BackgroundPrefault prefault(view);
    EXPECT_TRUE(prefault.running());
    prefault.wait();
    EXPECT_FALSE(prefault.running());
    EXPECT_EQ(residentPages(view, size), 16u);
    EXPECT_EQ(std::string(view + 100, 4), "kept");

    char* reader = static_cast<char*>(plat::MapViewOfFile(mapping.get(), plat::FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(reader, nullptr);
    for (const void* refused : {static_cast<const void*>(reader), static_cast<const void*>(view + 1)})
        EXPECT_FALSE(plat::BackgroundPrefault(refused).running());
    for (char* mapped : {view, reader})
        EXPECT_TRUE(plat::UnmapViewOfFile(mapped));

    // A large view, let go of while its prefault has hardly begun.
    constexpr plat::DWORD kLarge = 256u << 20;
    UniqueHandle large = makeMapping(u"Large", kLarge);
    ASSERT_TRUE(large);
    void* whole = plat::MapViewOfFile(large.get(), plat::FILE_MAP_WRITE, 0, 0, 0);
    ASSERT_NE(whole, nullptr);
    plat::BackgroundPrefault outliving(whole);
    // The view is unmapped and its only handle closed before wait(). wait() must still return, and
    // the thread must not fault on the memory.
    EXPECT_TRUE(plat::UnmapViewOfFile(whole));
    large.reset();
    outliving.wait();
}

TEST(FileMapping, RangesAccessAndNamesAreChecked) {
    TempPrefix prefix;
    UniqueHandle mapping = makeMapping(u"Meta", 8192);
    UniqueHandle event(plat::CreateEventW(nullptr, TRUE, FALSE, u"Event"));
    // "Local\\Meta" finds the "Meta" mapping made above, so an unprefixed name lands in the Local
    // namespace. The handle is still returned, with ERROR_ALREADY_EXISTS set, and the requested
    // 100 bytes are ignored.
    UniqueHandle again = makeMapping(u"Local\\Meta", 100);
    ASSERT_TRUE(again);
    EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(plat::ERROR_ALREADY_EXISTS));
    plat::ULONGLONG size = 0;
    ASSERT_TRUE(plat::fileMappingSize(again.get(), size));
    EXPECT_EQ(size, 8192u);  // the existing mapping keeps its size

    struct MapCase {
        const char* what;
        plat::HANDLE handle;
        plat::DWORD offset;
        std::size_t bytes;
        plat::DWORD error;  // 0: maps
    };
    // Offset plus length must stay within the 8192 bytes, and a length of 0 means up to the end.
    // So offset 8191 with length 2 and offset 8192 with length 0 are refused, while the unaligned
    // offset 3 maps.
    const MapCase maps[] = {
        {"last byte", mapping.get(), 8191, 1, 0},
        {"to the end from an odd offset", mapping.get(), 3, 0, 0},
        {"one byte past the end", mapping.get(), 8191, 2, plat::ERROR_ACCESS_DENIED},
        {"offset at the end", mapping.get(), 8192, 0, plat::ERROR_ACCESS_DENIED},
        {"an event", event.get(), 0, 0, plat::ERROR_INVALID_HANDLE},
    };
    for (const MapCase& c : maps) {
        SCOPED_TRACE(c.what);
        // The error is cleared first so that each successful case can check that MapViewOfFile
        // leaves it at 0.
        plat::SetLastError(0);
        void* view = plat::MapViewOfFile(c.handle, plat::FILE_MAP_WRITE, 0, c.offset, c.bytes);
        EXPECT_EQ(view != nullptr, c.error == 0);
        EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(c.error));
        if (view) {
            EXPECT_TRUE(plat::UnmapViewOfFile(view));
        }
    }

    struct OpenCase {
        const char* what;
        const char16_t* name;
        plat::DWORD error;
    };
    // An event's name is the wrong kind of object. A backslash after the namespace is refused as a
    // path, and a namespace with nothing after it is not a valid name.
    const OpenCase opens[] = {
        {"never created", u"Nobody", plat::ERROR_FILE_NOT_FOUND},
        {"an event's name", u"Event", plat::ERROR_INVALID_HANDLE},
        {"a further backslash", u"Global\\a\\b", plat::ERROR_PATH_NOT_FOUND},
        {"only a namespace", u"Local\\", plat::ERROR_INVALID_NAME},
    };
    for (const OpenCase& c : opens) {
        SCOPED_TRACE(c.what);
        UniqueHandle h(plat::OpenFileMappingW(plat::FILE_MAP_ALL_ACCESS, FALSE, c.name));
        EXPECT_FALSE(h);
        EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(c.error));
    }
    // Creating a mapping under a name an event already holds fails instead of opening the event.
    UniqueHandle clash(
        plat::CreateFileMappingW(plat::INVALID_HANDLE_VALUE, nullptr, plat::PAGE_READWRITE, 0, 10, u"Event"));
    EXPECT_FALSE(clash);
    EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(plat::ERROR_INVALID_HANDLE));
    // A mapping backed by no file cannot have size 0.
    UniqueHandle empty(
        plat::CreateFileMappingW(plat::INVALID_HANDLE_VALUE, nullptr, plat::PAGE_READWRITE, 0, 0, u"Empty"));
    EXPECT_FALSE(empty);
    EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(plat::ERROR_INVALID_PARAMETER));

    UniqueHandle readOnly(plat::OpenFileMappingW(plat::FILE_MAP_READ, FALSE, u"Meta"));
    ASSERT_TRUE(readOnly);
    // A handle opened with FILE_MAP_READ cannot give a write view, whatever access the mapping was
    // created with.
    EXPECT_EQ(plat::MapViewOfFile(readOnly.get(), plat::FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(plat::ERROR_ACCESS_DENIED));
    // A mapping cannot be waited on.
    EXPECT_EQ(plat::WaitForSingleObject(mapping.get(), 0), plat::WAIT_FAILED);
    EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(plat::ERROR_INVALID_HANDLE));
}

TEST(FileMapping, AnotherAccountIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child under another account";
    TempPrefix prefix;
    // Mode 0711 lets the other account pass through the prefix directory without listing it, so
    // the child can reach the name.
    ASSERT_EQ(::chmod(prefix.root().c_str(), 0711), 0);
    UniqueHandle mapping = makeMapping(u"Private", 4096);
    // The child switches to user id 65534 before it runs map-read.
    ChildProcess other(kKernelObjectCommands, {"as-user", "65534", "map-read", "Private", "0", "x"});
    // The child exits with the error its open or map got, so ERROR_ACCESS_DENIED shows the refusal
    // was for access.
    EXPECT_EQ(other.wait(), static_cast<int>(plat::ERROR_ACCESS_DENIED));
}

}  // namespace
