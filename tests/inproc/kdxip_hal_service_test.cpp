// A framework client through KDXIP end to end: KDXIP created in the client's process, the service
// (installed, under kdx-scmd) reached through it with the real driver and kdx-simd, sheets
// pulled with Produce into the client's raster blocks.
#include <gtest/gtest.h>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "framework/include/cancel_status.h"
#include "framework/include/raster_block_descriptor.h"
#include "framework/include/raster_blocks.h"
#include "framework/include/vbuffer.h"
#include "framework/include/zrn_mem_mgr.h"
#include "framework/include/zrn_module.h"
#include "hal/contract/hal_definitions.h"
#include "hal/contract/izrnhal.h"
#include "platform/base/hresult.h"
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/com/apartment.h"
#include "platform/com/class_objects.h"
#include "platform/com/com_ptr.h"
#include "platform/kernel/process.h"
#include "tests/testing/block_side_files.h"
#include "tests/testing/child_process.h"
#include "tests/testing/error_names.h"
#include "tests/testing/installed_service_clients.h"
#include "tests/testing/jpeg_sides.h"
#include "tests/testing/read_file.h"
#include "tests/testing/scan_job.h"
#include "tests/testing/sim_daemon.h"
#include "tests/testing/temp_prefix.h"
#include "tools/kdx-scan/scan_settings.h"

namespace {

using kdx::testing::appendToFile;
using kdx::testing::ChildProcess;
using kdx::testing::hresultHex;
constexpr const char* kClientRole = "kdxip-client";
constexpr plat::CLSID kInProcClass{
    0x8F2CE1EB, 0xEC4E, 0x493F, {0x9B, 0x51, 0x37, 0x36, 0xF7, 0x43, 0xE2, 0xDD}};
constexpr plat::LONG kBlockSize = 1024 * 1024;
constexpr plat::LONG kBlockCount = 48;
constexpr plat::LONG kRasterSize = kBlockSize * kBlockCount + 65536;
constexpr int kResolution = 200;

// The client as a framework pipeline holds it: the in-process object, its raster buffer with blocks as
// the payload, and the pipeline's cancel status.
class PipelineClient {
  public:
    explicit PipelineClient(std::filesystem::path folder) : folder_(std::move(folder)) {}

    plat::HRESULT create() {
        plat::HRESULT hr = plat::CoCreateInstance(kInProcClass, nullptr, plat::CLSCTX_INPROC_SERVER,
                                                  IID_IZRNModule, module_.outVoid());
        if (plat::SUCCEEDED(hr)) hr = module_.as(hal_);
        if (plat::SUCCEEDED(hr)) hr = module_.as(memory_);
        return hr;
    }
    // Code 14 with the service class of instance 0, then the lock.
    plat::HRESULT open() {
        const std::u16string document =
            u"<HAL_CLSID>\r\n\t" + std::u16string(ZRNHALInstanceTable[0].HAL_CLSID) + u"\r\n</HAL_CLSID>";
        plat::HRESULT hr = control(ZRNHAL_CC_OPEN_SCANNER, document);
        plat::LONG status = 0;
        if (plat::SUCCEEDED(hr))
            hr = hal_->LockScanner(static_cast<plat::LONG>(plat::GetCurrentProcessId()), &status, 10000);
        return hr;
    }
    // The settings and the cancel status to Configure, then the payload's buffer named with CreateMMFile.
    plat::HRESULT configure(const ScanChoice& choice) {
        plat::HRESULT hr = plat::CoCreateInstance(CLSID_CancelStatus, nullptr, plat::CLSCTX_ALL,
                                                  IID_ICancelStatus, cancel_.outVoid());
        if (plat::SUCCEEDED(hr))
            hr = module_->Configure(nullptr, nullptr, nullptr, cancel_.get(),
                                    plat::Bstr(ScanSettingsDocument(choice)).get());
        if (plat::SUCCEEDED(hr))
            hr = plat::CoCreateInstance(CLSID_VBuffer, nullptr, plat::CLSCTX_ALL, IID_IVBuffer,
                                        raster_.outVoid());
        if (plat::SUCCEEDED(hr))
            hr = plat::CoCreateInstance(CLSID_RasterBlocks, nullptr, plat::CLSCTX_ALL, IID_IRasterBlocks,
                                        blocks_.outVoid());
        if (plat::SUCCEEDED(hr)) hr = raster_->Create(kRasterSize, plat::Bstr(u"KdxipRaster").get());
        if (plat::SUCCEEDED(hr)) hr = blocks_->SetVBuffer(raster_.get());
        if (plat::SUCCEEDED(hr)) hr = blocks_->AllocateBlocks(kBlockSize, kBlockCount);
        if (plat::SUCCEEDED(hr)) hr = raster_->GetName(rasterName_.out());
        if (plat::SUCCEEDED(hr)) hr = memory_->CreateMMFile(rasterName_.get(), kRasterSize);
        return hr;
    }
    // One Produce. Its blocks go to call-N-side-S.bin by the side each names and the document the payload
    // received to call-N.xml. Answers "<hr> <level>" and "S:WxL" for each side, with its width and length.
    std::string produce() {
        const int call = ++calls_;
        const plat::HRESULT hr = module_->Produce(blocks_.get());
        plat::ComPtr<IDescriptorMetaData> metadata;
        plat::ComPtr<IRasterBlocksSetup> setup;
        blocks_.as(metadata);
        blocks_.as(setup);
        const std::string stem = "call-" + std::to_string(call);
        plat::LONG level = -1;
        setup->GetSessionLevel(&level);
        kdx::testing::BlockSideFiles sides(folder_, stem);
        if (!sides.keep(*blocks_.get())) return "unmappable block";
        plat::Bstr xml;
        if (metadata->GetMetaDataXML(xml.out()) == plat::S_OK) {
            const std::string text = plat::toUtf8(xml.view());
            appendToFile(folder_ / (stem + ".xml"), text.data(), text.size());
        }
        const plat::BYTE* bytes = nullptr;
        plat::LONG front = -1, back = -1;
        setup->GetFrontStreamData(&bytes, &front);
        setup->GetBackStreamData(&bytes, &back);
        return hresultHex(hr) + " " + std::to_string(level) + " front=" + std::to_string(front) +
               " back=" + std::to_string(back) + sides.sidesText();
    }
    plat::HRESULT cancel() {
        plat::ComPtr<ICancelControl> control;
        const plat::HRESULT hr = cancel_.as(control);
        return plat::SUCCEEDED(hr) ? control->Cancel() : hr;
    }
    // ReleaseMMFile, UnlockScanner and code 15; the first failure.
    plat::HRESULT close() {
        plat::HRESULT hr = memory_->ReleaseMMFile(rasterName_.get());
        plat::LONG status = 0;
        const plat::HRESULT unlocked = hal_->UnlockScanner(&status);
        const plat::HRESULT closed = control(ZRNHAL_CC_CLOSE_SCANNER);
        if (plat::SUCCEEDED(hr)) hr = unlocked;
        return plat::SUCCEEDED(hr) ? closed : hr;
    }

  private:
    plat::HRESULT control(plat::LONG code, const std::u16string& text = {}) {
        plat::Bstr in(text), out;
        plat::VARIANT bufIn{}, bufOut{};
        return hal_->Control(code, text.empty() ? nullptr : in.get(), out.out(), &bufIn, &bufOut);
    }

    std::filesystem::path folder_;
    plat::ComPtr<IZRNModule> module_;
    plat::ComPtr<plat::IZRNHAL> hal_;
    plat::ComPtr<IZRNMemMgr> memory_;
    plat::ComPtr<ICancelStatus> cancel_;
    plat::ComPtr<IVBuffer> raster_;
    plat::ComPtr<IRasterBlocks> blocks_;
    plat::Bstr rasterName_;
    int calls_ = 0;
};

// A client: arguments folder, mode, duplex (0/1), then its steps, each told to the parent as
// "<step> <answer>": "open" (create, 14, lock, Configure, CreateMMFile), "produce", "cancel", "close".
int clientMain(const std::vector<std::string>& args) {
    plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED);
    PipelineClient client(args.at(0));
    const ScanChoice choice{
        .mode = args.at(1), .resolution = kResolution, .duplex = args.at(2) == "1", .jpeg = true};
    for (std::size_t i = 3; i < args.size(); ++i) {
        const std::string& s = args[i];
        std::string answer;
        if (s == "open") {
            plat::HRESULT hr = client.create();
            if (plat::SUCCEEDED(hr)) hr = client.open();
            if (plat::SUCCEEDED(hr)) hr = client.configure(choice);
            answer = hresultHex(hr);
        } else if (s == "produce") {
            answer = client.produce();
        } else if (s == "cancel") {
            answer = hresultHex(client.cancel());
        } else if (s == "close") {
            answer = hresultHex(client.close());
        }
        kdx::testing::tellParent(s + " " + answer);
    }
    return 0;
}

const bool kRegistered = kdx::testing::registerChild(kClientRole, &clientMain);

class KdxipHalServiceTest : public kdx::testing::InstalledServiceClientsFixture {
  protected:
    void SetUp() override {
        InstalledServiceClientsFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(startManager());
    }
    // A client of this file's own role, which reaches the service through KDXIP.
    ChildProcess& client(const std::string& mode, bool duplex, std::vector<std::string> steps) {
        steps.insert(steps.begin(), {folder_.string(), mode, duplex ? "1" : "0"});
        clients_.push_back(std::make_unique<ChildProcess>(kClientRole, steps));
        return *clients_.back();
    }
    // Each side named in a "produce" answer decodes to the width and length its block gave.
    void expectSidesDecode(const std::string& answer, int call, std::size_t sides) {
        std::istringstream words(answer);
        std::string word, hr, level, front, back;
        words >> word >> hr >> level >> front >> back;
        SCOPED_TRACE(answer);
        kdx::testing::ExpectSidesDecode(words, folder_, "call-" + std::to_string(call), sides);
    }
};

TEST_F(KdxipHalServiceTest, ADuplexColourAndASimplexGreySheetReachThePayloadThroughKdxip) {
    struct Case {
        const char* mode;
        bool duplex;
        std::size_t sides;
        const char* produced;  // result, session level and the stream data each side received
    };
    // The sheet's background line: a duplex record (side kind 2) split in halves between the sides, a
    // simplex front one (side kind 0) all to the front.
    for (const Case& c : {Case{"color", true, 2, "produce 0x00000000 6 front=7656 back=7656 "},
                          Case{"gray", false, 1, "produce 0x00000000 6 front=2552 back=0 "}}) {
        SCOPED_TRACE(c.mode);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        loadPaper(c.duplex, 1);
        ChildProcess& pipeline = client(c.mode, c.duplex, {"open", "produce", "close"});
        ASSERT_EQ(pipeline.readLine(), "open 0x00000000");
        const std::string produced = pipeline.readLine();
        EXPECT_TRUE(produced.starts_with(c.produced)) << produced;
        expectSidesDecode(produced, 1, c.sides);
        EXPECT_TRUE(file("call-1.xml").starts_with("<Operation><Result>")) << file("call-1.xml");
        EXPECT_EQ(pipeline.readLine(), "close 0x00000000");
        EXPECT_EQ(pipeline.wait(), 0);
    }
}

TEST_F(KdxipHalServiceTest, ACancelledJobAbortsProduceAndLeavesTheScannerFreeForTheNextRun) {
    loadPaper(false, 3);
    ChildProcess& first = client("gray", false, {"open", "produce", "cancel", "produce", "close"});
    ASSERT_EQ(first.readLine(), "open 0x00000000");
    EXPECT_TRUE(first.readLine().starts_with("produce 0x00000000 "));
    EXPECT_EQ(first.readLine(), "cancel 0x00000000");
    const std::string aborted = first.readLine();
    EXPECT_TRUE(aborted.starts_with("produce 0x80004004 6")) << aborted;
    EXPECT_EQ(first.readLine(), "close 0x00000000");
    EXPECT_EQ(first.wait(), 0);

    loadPaper(false, 1);
    ChildProcess& next = client("gray", false, {"open", "produce", "close"});
    ASSERT_EQ(next.readLine(), "open 0x00000000");
    EXPECT_TRUE(next.readLine().starts_with("produce 0x00000000 "));
    EXPECT_EQ(next.readLine(), "close 0x00000000");
    EXPECT_EQ(next.wait(), 0);
}

}  // namespace
