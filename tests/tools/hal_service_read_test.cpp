// IZRNHAL::Read end to end: the installed service under kdx-scmd with the real driver and kdx-simd, and a
// client process that creates its raster and metadata buffers, names them to the service and reads the
// job sheet by sheet into its raster blocks.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include "framework/include/raster_block_descriptor.h"
#include "framework/include/raster_blocks.h"
#include "framework/include/vbuffer.h"
#include "hal/contract/hal_definitions.h"
#include "hal/contract/izrnhal.h"
#include "lld/contract/command_words.h"
#include "lld/contract/driver_library.h"
#include "lld/contract/read_boundaries.h"
#include "platform/base/hresult.h"
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/com/apartment.h"
#include "platform/com/class_objects.h"
#include "platform/com/com_ptr.h"
#include "platform/com/guid.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/wait.h"
#include "support/device_path_names.h"
#include "support/meta_buffer_record.h"
#include "tests/testing/child_process.h"
#include "tests/testing/hal_read_client.h"
#include "tests/testing/installed_service.h"
#include "tests/testing/installed_service_clients.h"
#include "tests/testing/jpeg_sides.h"
#include "tests/testing/read_file.h"
#include "tests/testing/scan_job.h"
#include "tools/kdx-scan/scan_settings.h"

namespace {

using kdx::testing::ChildProcess;
// Every scan choice in this file uses this resolution, so the direct read and the service read
// describe the same job.
constexpr int kResolution = 200;

// Initialised during static initialisation, so the reader role is registered before any test
// starts a child; the bool itself is never read.
const bool kRegistered =
    kdx::testing::registerChild(kdx::testing::kHalReadClientRole, &kdx::testing::halReadClientMain);

// The bytes of each sheet of one job read through the driver library itself, as kdx-scan reads it, before
// the service runs (this process announces the device for the job); empty when the driver refused.
std::vector<std::string> directJob(const ScanChoice& choice, std::string& problem) {
    // If the library cannot be loaded the function returns no sheets and leaves problem untouched,
    // so the caller's size assertion fails with an empty message.
    DriverLibrary driver(u"C:\\Program Files\\Brantomel\\KDX\\KDXJ.dll");
    if (!driver.Loaded()) return {};
    // Wraps the driver's control entry point: a failed call appends its command word and the
    // driver's result text, if any, as one line of problem, so a refused command shows up in the
    // test's failure message.
    const auto call = [&](void* device, plat::DWORD word, const char16_t* text, plat::BSTR* out, void* in,
                          std::size_t inSize, void* outBuffer, std::size_t* outSize) {
        plat::Bstr result;
        if (driver.Control()(device, word, text, out, in, inSize, outBuffer, outSize, result.out()))
            return true;
        problem += std::to_string(word) + ": " + (result.get() ? plat::toUtf8(result.get()) : "") + "\n";
        return false;
    };
    plat::Bstr list;
    if (!call(nullptr, ZRNLLD_CMD_GET_DEVICE_LIST, nullptr, list.out(), nullptr, 0, nullptr, nullptr))
        return {};
    const std::u16string listText(list.view());
    // The device list carries the device path inside a CDATA section, and only the first one is
    // used; 9 is the length of the opening marker, so for "<![CDATA[dev1]]>" the substring starts
    // after the marker and stops at "]]>", giving "dev1".
    const auto cdata = listText.find(u"<![CDATA[");
    if (cdata == std::u16string::npos) return {};
    const std::u16string path = listText.substr(cdata + 9, listText.find(u"]]>", cdata) - cdata - 9);
    // The event is manual-reset and created already signalled under a name derived from the device
    // path; it is held for the whole direct read.
    const plat::UniqueHandle present(
        plat::CreateEventW(nullptr, plat::TRUE, plat::TRUE, devicePresentEventName(path)->c_str()));
    void* handle = nullptr;
    // The driver writes the opened device handle into this out buffer, and handleSize tells it
    // there is room for exactly one pointer.
    std::size_t handleSize = sizeof handle;
    plat::DWORD timeout = 10000;
    const std::u16string settings = ScanSettingsDocument(choice);
    std::vector<std::string> sheets;
    // The && chain stops at the first refusal, so a failed open, lock or settings call leaves
    // sheets empty.
    if (call(nullptr, ZRNLLD_CMD_OPEN_SCANNER, path.c_str(), nullptr, nullptr, 0, &handle, &handleSize) &&
        call(handle, ZRNLLD_CMD_LOCK_SCANNER, nullptr, nullptr, &timeout, sizeof timeout, nullptr, nullptr) &&
        call(handle, ZRNLLD_CMD_SET_CURRENT, settings.c_str(), nullptr, nullptr, 0, nullptr, nullptr)) {
        // One buffer is reused for every Read, and size is reset before each call because the
        // driver writes back how many bytes it filled.
        std::vector<plat::BYTE> buffer(1 << 20);
        std::string sheet;
        // boundary starts at 0, so at least one Read happens, and the loop ends only when the
        // driver reports the job boundary. Bytes gather in sheet across Reads and are pushed as
        // one sheet once a Read reports a page-level boundary or higher.
        for (plat::DWORD boundary = 0; boundary != ZRNHAL_BOUNDARY_JOB;) {
            std::size_t size = buffer.size();
            plat::Bstr meta;
            if (!driver.Read()(handle, buffer.data(), &size, meta.out(), &boundary)) {
                problem += "Read: " + (meta.get() ? plat::toUtf8(meta.get()) : std::string()) + "\n";
                // A failed Read throws away every sheet read so far, so the caller gets zero
                // sheets and the driver's metadata text in problem.
                sheets.clear();
                break;
            }
            sheet.append(reinterpret_cast<const char*>(buffer.data()), size);
            if (boundary < ZRNHAL_BOUNDARY_PAGE) continue;
            // A page boundary reported with no bytes since the last one adds no empty sheet.
            if (!sheet.empty()) sheets.push_back(std::move(sheet));
            sheet.clear();
        }
    }
    // Unlock and close are tried whenever open produced a handle, even if lock or settings failed,
    // and their failures are added to problem too.
    if (handle) {
        call(handle, ZRNLLD_CMD_UNLOCK_SCANNER, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
        call(handle, ZRNLLD_CMD_CLOSE_SCANNER, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    }
    return sheets;
}

// Each test reads its job through the driver alone first, then starts the manager and with it the service.
class HalServiceReadTest : public kdx::testing::InstalledServiceClientsFixture {
  protected:
    // The tests call this between reads to let a named client past its next "wait" script entry,
    // which fixes the order of the two clients' calls.
    static void step(const std::string& name) { kdx::testing::stepHalReadClient(name); }
};

struct JobCase {
    const char* mode;
    bool duplex;
    bool jpeg;
    bool serviceBlocks = false;  // the raster blocks of code 16
};

class HalServiceReadJobTest : public HalServiceReadTest, public testing::WithParamInterface<JobCase> {};

// Each sheet's Read brings exactly the bytes the driver delivers for it, in order; JPEG sides decode to
// the dimensions their metadata gives.
TEST_P(HalServiceReadJobTest, EachSheetReachesTheClientsBlocksAsTheDriverDeliversIt) {
    constexpr int kSheets = 2;
    const JobCase& c = GetParam();
    const ScanChoice choice{.mode = c.mode, .resolution = kResolution, .duplex = c.duplex, .jpeg = c.jpeg};
    loadPaper(c.duplex, kSheets);
    std::string problem;
    const std::vector<std::string> direct = directJob(choice, problem);
    ASSERT_EQ(direct.size(), static_cast<std::size_t>(kSheets)) << problem;
    // The manager, and with it the service, starts only after the direct read, so the driver is
    // used by this process alone first.
    ASSERT_NO_FATAL_FAILURE(startManager());

    // Paper is loaded again so the service job gets the same sheets the direct read used.
    loadPaper(c.duplex, kSheets);
    // The client echoes each command word in its reply, so the expected open line follows the
    // serviceBlocks choice.
    const std::string open = c.serviceBlocks ? "open16" : "open";
    ChildProcess& reader = client("reader", choice, {open, "read", "read", "unlock"});
    ASSERT_EQ(reader.readLine(), "connected 0x00000000");
    ASSERT_EQ(reader.readLine(), open + " 0x00000000");
    // The record field each sheet's reply is expected to carry: "2" for duplex jobs, "0" for
    // simplex.
    const std::string kind = c.duplex ? "2" : "0";
    for (int sheet = 1; sheet <= kSheets; ++sheet) {
        const std::string stem = "call-" + std::to_string(sheet);
        std::istringstream answer(reader.readLine());
        std::string word, hr, error, record;
        int level = 0;
        // Each reply reads as word, HRESULT, boundary level, error code and record. The level is
        // parsed as an int so it can be compared as at least a page boundary, and the rest is
        // joined, giving for example "read 0x00000000 0 2" for a duplex sheet.
        answer >> word >> hr >> level >> error >> record;
        EXPECT_EQ(word + " " + hr + " " + error + " " + record, "read 0x00000000 0 " + kind)
            << "sheet " << sheet;
        EXPECT_GE(level, ZRNHAL_BOUNDARY_PAGE);
        // call-N.bin holds what the client's N-th Read put in its blocks, compared byte for byte
        // with the N-th sheet read directly.
        EXPECT_TRUE(file(stem + ".bin") == direct[sheet - 1]) << "sheet " << sheet;
        EXPECT_TRUE(file(stem + ".xml").starts_with("<Operation><Result>"));
        // For JPEG jobs the fields still left in answer go to the side check, with two sides
        // expected for duplex and one for simplex.
        if (c.jpeg) kdx::testing::ExpectSidesDecode(answer, folder_, stem, c.duplex ? 2u : 1u);
    }
    EXPECT_EQ(reader.readLine(), "unlock 0x00000000");
    EXPECT_EQ(reader.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Jobs, HalServiceReadJobTest,
                         testing::Values(JobCase{"color", false, false}, JobCase{"color", true, false},
                                         JobCase{"gray", false, false}, JobCase{"gray", true, false},
                                         JobCase{"lineart", false, false}, JobCase{"lineart", true, false},
                                         JobCase{"color", false, true}, JobCase{"color", true, true},
                                         JobCase{"gray", false, true}, JobCase{"gray", true, true},
                                         JobCase{"color", true, false, true},
                                         JobCase{"gray", false, true, true}),
                         [](const testing::TestParamInfo<JobCase>& info) {
                             // Builds names such as "grayDuplexRaw" or
                             // "colorDuplexRawServiceBlocks", so every case in the list gets a
                             // distinct test name.
                             return std::string(info.param.mode) +
                                    (info.param.duplex ? "Duplex" : "Simplex") +
                                    (info.param.jpeg ? "Jpeg" : "Raw") +
                                    (info.param.serviceBlocks ? "ServiceBlocks" : "");
                         });

// A jam on sheet 2 of 3: the first Read brings sheet 1 whole, the second fails with the driver's error
// document in its record and its block's ErrorCode set.
TEST_F(HalServiceReadTest, AJamOnTheSecondSheetDeliversTheFirstWholeThenFails) {
    const ScanChoice choice{.mode = "gray", .resolution = kResolution, .duplex = true};
    // The direct read needs only one sheet, the reference for sheet 1, while the service job below
    // gets three sheets with a jam set on the second.
    loadPaper(true, 1);
    std::string problem;
    const std::vector<std::string> direct = directJob(choice, problem);
    ASSERT_EQ(direct.size(), 1u) << problem;
    ASSERT_NO_FATAL_FAILURE(startManager());

    loadPaper(true, 3);
    ASSERT_EQ(daemon_.command("jam 2"), "ok");
    ChildProcess& reader = client("reader", choice, {"open", "read", "read", "unlock"});
    ASSERT_EQ(reader.readLine(), "connected 0x00000000");
    ASSERT_EQ(reader.readLine(), "open 0x00000000");
    // Only the start of the line is compared, so anything after the record field is not checked.
    EXPECT_TRUE(reader.readLine().starts_with("read 0x00000000 3 0 2"));
    // The sheet before the jam must still match the direct read byte for byte.
    EXPECT_TRUE(file("call-1.bin") == direct[0]);
    const std::string failed = reader.readLine();
    // The driver ends the job with the jam: level 6, its code on the block.
    EXPECT_EQ(failed, "read 0x80004005 6 8 2");
    EXPECT_EQ(file("call-2.xml"),
              "<Operation><Result><ErrorCode>8</ErrorCode><Description>An item is jammed in "
              "the scanner.</Description></Result></Operation>");
    EXPECT_EQ(reader.readLine(), "unlock 0x00000000");
    EXPECT_EQ(reader.wait(), 0);
}

// Once the owner has read, the scan session is marked: another client's open answers busy until the owner
// unlocks.
TEST_F(HalServiceReadTest, TheScanSessionMakesAnotherClientsOpenBusyUntilTheOwnerUnlocks) {
    const ScanChoice choice{.mode = "gray", .resolution = kResolution};
    ASSERT_NO_FATAL_FAILURE(startManager());
    loadPaper(false, 2);
    // The owner's "wait" entries let the test hold it between open, read and unlock while the
    // other client runs.
    ChildProcess& owner = client("owner", choice, {"open", "wait", "read", "wait", "unlock"});
    ASSERT_EQ(owner.readLine(), "connected 0x00000000");
    ASSERT_EQ(owner.readLine(), "open 0x00000000");
    // The other client sends the same numeric command three times, checked before the owner reads,
    // while the owner holds the session, and after the owner unlocks; the middle reply is the busy
    // answer.
    ChildProcess& other = client("other", choice, {"35", "wait", "14", "wait", "14", "wait", "14"});
    ASSERT_EQ(other.readLine(), "connected 0x00000000");
    ASSERT_EQ(other.readLine(), "35 0x00000000");
    step("other");
    EXPECT_EQ(other.readLine(), "14 0x00000000");
    step("owner");
    // The owner reads only one of the two loaded sheets before it unlocks.
    EXPECT_TRUE(owner.readLine().starts_with("read 0x00000000 3 0 0"));
    step("other");
    EXPECT_EQ(other.readLine(), "14 0x000000AA");
    step("owner");
    EXPECT_EQ(owner.readLine(), "unlock 0x00000000");
    step("other");
    EXPECT_EQ(other.readLine(), "14 0x00000000");
    EXPECT_EQ(owner.wait(), 0);
    EXPECT_EQ(other.wait(), 0);
}

}  // namespace
