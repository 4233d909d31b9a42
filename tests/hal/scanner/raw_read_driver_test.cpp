// IZRNHAL::Read on the driver library itself against the simulated scanner: one duplex sheet into a
// client's raster blocks made by the real buffer objects.
#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "framework/include/raster_blocks.h"
#include "framework/include/vbuffer.h"
#include "hal/contract/hal_definitions.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "lld/contract/read_boundaries.h"
#include "platform/base/format.h"
#include "platform/base/hresult.h"
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/com/variant.h"
#include "platform/devices/device_interface_path.h"
#include "platform/files/environment.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "sim/in_process_scanner.h"
#include "sim/kdx_command_set.h"
#include "support/device_path_names.h"
#include "support/meta_buffer_record.h"
#include "tests/framework/mem_buffers/mem_buffers_fixture.h"
#include "tests/hal/scanner/driver_fixture.h"
#include "tests/hal/scanner/read_golden.h"
#include "tests/platform/com/com_test_support.h"
#include "tests/testing/temp_prefix.h"
#include "tools/kdx-install/install_command.h"
#include "tools/kdx-scan/scan_settings.h"

namespace {

using namespace kdx::testing;

// Sixty-four blocks of 256 KiB give the blocks 16 MiB of room. MakeBuffers creates the raster
// buffer 64 KiB larger than that.
constexpr plat::LONG kBlockSize = 256 * 1024;
constexpr plat::LONG kBlockCount = 64;
// This is the metadata buffer's size. MetaBytes copies exactly this many bytes back out of it.
constexpr plat::LONG kMetaSize = 2 * 1024 * 1024;

// The constructor registers the memory-buffer module so that createByClassId can make VBuffer and
// RasterBlocks objects. A failed registration is reported with EXPECT, so it does not stop the
// test by itself. The destructor asks COM to release libraries it no longer uses.
class RawReadDriverTest : public DriverFixture {
  protected:
    RawReadDriverTest() {
        const ToolRun run = kdxRegsvr({MEM_BUFFERS_MODULE});
        EXPECT_EQ(run.code, 0) << run.err;
    }
    ~RawReadDriverTest() override { plat::CoFreeUnusedLibraries(); }

    // An empty xml goes to the scanner as a null BSTR rather than an empty one. vIn_ and vOut_ are
    // the fixture's shared variants, so a caller sets vIn_ before the call, and its value stays in
    // place for later calls.
    plat::HRESULT Control(CZRNHALScanner& scanner, plat::LONG lCC, const std::u16string& xml = {}) {
        const plat::Bstr in(xml);
        plat::Bstr out;
        return scanner.raw_Control(lCC, xml.empty() ? nullptr : in.get(), out.out(), &vIn_, &vOut_);
    }

    // The scanner opened on the simulated scanner, locked and set up for `choice`.
    void Open(CZRNHALScanner& scanner, const ScanChoice& choice) {
        // The order matters here. The process id is sent as VT_UI4 before the scanner is opened.
        // vIn_ is then reset to VT_EMPTY so that later controls carry no input. The lock uses the
        // same process id, and SET_CURRENT sends the settings document built from `choice`.
        ASSERT_TRUE(scanner.DriverLoaded());
        vIn_.vt = plat::VT_UI4;
        vIn_.ulVal = plat::GetCurrentProcessId();
        ASSERT_EQ(Control(scanner, ZRNHAL_CC_SET_PROCESS_ID), plat::S_OK);
        vIn_.vt = plat::VT_EMPTY;
        ASSERT_EQ(Control(scanner, ZRNHAL_CC_OPEN_SCANNER), plat::S_OK);
        plat::LONG status = 0;
        ASSERT_EQ(scanner.raw_LockScanner(static_cast<plat::LONG>(plat::GetCurrentProcessId()), &status, 0),
                  plat::S_OK);
        ASSERT_EQ(Control(scanner, ZRNHAL_CC_SET_CURRENT, ScanSettingsDocument(choice)), plat::S_OK);
    }
    // The client's raster blocks and metadata buffer.
    void MakeBuffers() {
        // SetVBuffer has to precede AllocateBlocks, because the blocks are laid over the raster
        // VBuffer. The names read back at the end are what raw_Read receives to open the same
        // memory.
        raster_ = createByClassId<IVBuffer>(CLSID_VBuffer);
        ASSERT_EQ(raster_->Create(kBlockSize * kBlockCount + 65536, plat::Bstr(u"Raster").get()), plat::S_OK);
        blocks_ = createByClassId<IRasterBlocks>(CLSID_RasterBlocks);
        ASSERT_EQ(blocks_->SetVBuffer(raster_.get()), plat::S_OK);
        ASSERT_EQ(blocks_->AllocateBlocks(kBlockSize, kBlockCount), plat::S_OK);
        meta_ = createByClassId<IVBuffer>(CLSID_VBuffer);
        ASSERT_EQ(meta_->Create(kMetaSize, plat::Bstr(u"Meta").get()), plat::S_OK);
        raster_->GetName(rasterName_.out());
        meta_->GetName(metaName_.out());
    }
    // If Map fails, the vector comes back all zero and kMetaSize long. A failed mapping therefore
    // looks like an empty buffer rather than an error.
    std::vector<plat::BYTE> MetaBytes() {
        std::vector<plat::BYTE> bytes(kMetaSize);
        void* view = nullptr;
        if (meta_->Map(0, kMetaSize, &view) == plat::S_OK) {
            std::memcpy(bytes.data(), view, bytes.size());
            meta_->Unmap(view);
        }
        return bytes;
    }

    ApartmentScope apartment_;
    plat::VARIANT vIn_{};
    plat::VARIANT vOut_{};
    plat::ComPtr<IVBuffer> raster_, meta_;
    plat::ComPtr<IRasterBlocks> blocks_;
    plat::Bstr rasterName_, metaName_;
};

TEST_F(RawReadDriverTest, ADuplexSheetReachesTheClientsBlocks) {
    // One duplex gray sheet at 200 dpi is fed from the ADF and read up to session boundary 3.
    CZRNHALScanner scanner(nullptr, sim_.path(), u"KDXJ.dll", u"", false);
    Open(scanner, {.mode = "gray", .resolution = 200, .duplex = true});
    answers_->paper([](sim::PaperStack& stack) { stack.load(sim::Feed::Adf, true, 1); });
    MakeBuffers();

    ASSERT_EQ(scanner.raw_Read(rasterName_.get(), metaName_.get(), 3), plat::S_OK);

    // The driver interleaves the two sides in bands of lines ("Both"); every block holds whole lines, as
    // many as its descriptor counts, and the last one ends the sheet.
    plat::ComPtr<IRasterBlockDescriptor> descriptor;
    ASSERT_EQ(blocks_.as(descriptor), plat::S_OK);
    plat::LONGLONG bytes[3] = {};
    plat::LONGLONG lines[3] = {};
    plat::LONG level = 0;
    plat::LONG bytesPerLine = 0;
    std::vector<plat::LONG> sides;
    // The walk stops at the first block with no data, because the blocks after it are unused.
    // Consecutive equal sides are collapsed, so {2} means every used block carries side 2.
    // bytesPerLine and level keep the last used block's values, so the level check applies to the
    // block that ends the read.
    ASSERT_EQ(blocks_->FirstBlock(), plat::S_OK);
    do {
        plat::LONGLONG length = 0;
        blocks_->GetDataLength(&length);
        if (length == 0) break;
        plat::LONG side = -1, count = 0;
        descriptor->get_Side(&side);
        descriptor->get_NumberOfLines(&count);
        descriptor->get_BytesPerLine(&bytesPerLine);
        descriptor->get_SessionLevel(&level);
        ASSERT_TRUE(side >= 0 && side <= 2) << side;
        if (sides.empty() || sides.back() != side) sides.push_back(side);
        bytes[side] += length;
        lines[side] += count;
    } while (blocks_->NextBlock() == plat::S_OK);
    EXPECT_EQ(sides, std::vector<plat::LONG>{2});
    EXPECT_GT(bytes[2], 0);
    // Each used block holds whole lines only. For example, 10 lines of 1600 bytes must add up to
    // exactly 16000 bytes.
    EXPECT_EQ(bytes[2], lines[2] * bytesPerLine);
    EXPECT_GE(level, 3);

    void* view = nullptr;
    ASSERT_EQ(meta_->Map(0, kMetaSize, &view), plat::S_OK);
    // The record is parsed from the whole mapped buffer. Its side kind must match the interleaved
    // blocks, and its XML wraps the driver's Result in an Operation.
    const auto record = ReadMetaBufferRecord({static_cast<const plat::BYTE*>(view), kMetaSize});
    ASSERT_TRUE(record);
    EXPECT_EQ(record->sideKind, kMetaSideBoth);
    EXPECT_TRUE(record->xml.starts_with(u"<Operation><Result>")) << plat::toUtf8(record->xml.substr(0, 200));
    meta_->Unmap(view);
    plat::LONG status = 0;
    // The lock taken in Open is released, and the release is checked.
    EXPECT_EQ(scanner.raw_UnlockScanner(&status), plat::S_OK);
}

// A job of one sheet in every mode, read sheet by sheet: every block, descriptor and record of every call
// exactly as recorded.
TEST_F(RawReadDriverTest, EveryModeLeavesTheRecordedBlocksAndRecords) {
    // Six one-sheet configurations, all at 200 dpi, covering color, gray and lineart, simplex and
    // duplex, and raw and JPEG.
    const ScanChoice kModes[] = {
        {.mode = "color", .resolution = 200},
        {.mode = "color", .resolution = 200, .duplex = true},
        {.mode = "gray", .resolution = 200, .duplex = true},
        {.mode = "lineart", .resolution = 200, .duplex = true},
        {.mode = "color", .resolution = 200, .duplex = true, .jpeg = true},
        {.mode = "gray", .resolution = 200, .jpeg = true},
    };
    std::string text;
    // Each mode gets a freshly opened scanner and one loaded sheet, whose duplex flag follows the
    // mode's.
    for (const ScanChoice& mode : kModes) {
        CZRNHALScanner scanner(nullptr, sim_.path(), u"KDXJ.dll", u"", false);
        Open(scanner, mode);
        answers_->paper([&](sim::PaperStack& stack) { stack.load(sim::Feed::Adf, mode.duplex, 1); });
        text += "== " + mode.mode + " " + std::to_string(mode.resolution) +
                (mode.duplex ? " duplex" : " simplex") + (mode.jpeg ? " jpeg" : " raw") + "\n";
        // Each mode makes at most four page-boundary reads, each with new buffers. The loop stops
        // on a failed read or when the blocks' session level cannot be obtained. It also stops
        // once that level reaches ZRNHAL_BOUNDARY_JOB, so a sheet that ends the job on its first
        // call yields a single entry.
        for (int call = 0; call < 4; ++call) {
            MakeBuffers();
            const plat::HRESULT hr = scanner.raw_Read(rasterName_.get(), metaName_.get(),
                                                      static_cast<plat::LONG>(ZRNHAL_BOUNDARY_PAGE));
            // Each call adds its hr as eight hex digits, followed by the description of its blocks
            // and its record. The whole text is compared with driver_reads.txt at the end.
            text += "call " + std::to_string(call) + plat::toUtf8(plat::FormatW(u" hr 0x%08X\n", hr)) +
                    DescribeBlocks(*blocks_.get()) + DescribeRecord(MetaBytes());
            plat::LONG level = 0;
            plat::ComPtr<IRasterBlocksSetup> setup;
            if (plat::FAILED(hr) || plat::FAILED(blocks_.as(setup)) ||
                plat::FAILED(setup->GetSessionLevel(&level)) ||
                level >= static_cast<plat::LONG>(ZRNHAL_BOUNDARY_JOB))
                break;
        }
        plat::LONG status = 0;
        EXPECT_EQ(scanner.raw_UnlockScanner(&status), plat::S_OK);
    }
    ExpectGolden("driver_reads.txt", text);
}

}  // namespace
