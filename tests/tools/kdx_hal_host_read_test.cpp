// IZRNHAL::Read end to end: kdx-hal-host started by activation with the real driver and kdx-simd, and a
// client process that creates its raster and metadata buffers, names them to the service and reads the
// job sheet by sheet into its raster blocks.
#include <gtest/gtest.h>
#include <unistd.h>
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
#include "platform/com/izrnhal.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/process.h"
#include "platform/kernel/wait.h"
#include "support/device_path_names.h"
#include "support/hal_definitions.h"
#include "support/meta_buffer_record.h"
#include "tests/lld/core/jpeg_codec.h"
#include "tests/testing/child_process.h"
#include "tests/testing/error_names.h"
#include "tests/testing/hal_host_setup.h"
#include "tests/testing/prefix_processes.h"
#include "tests/testing/read_file.h"
#include "tests/testing/scan_job.h"
#include "tests/testing/sim_daemon.h"
#include "tests/testing/temp_prefix.h"
#include "tools/kdx-scan/scan_settings.h"

namespace {

using kdx::testing::ChildProcess;
using kdx::testing::hresultHex;
// The service program whose processes the fixture awaits at tear-down. kClientRole is the name
// under which clientMain is registered as a child role.
const std::filesystem::path kHost = KDX_HAL_HOST_PATH;
constexpr const char* kClientRole = "hal-read-client";
// A client-made raster buffer holds 48 blocks of 1 MiB (1048576 × 48 = 50331648 bytes). The
// metadata buffer is 2 MiB and is mapped whole when a record is read.
constexpr plat::LONG kBlockSize = 1024 * 1024;
constexpr plat::LONG kBlockCount = 48;
constexpr plat::LONG kMetaSize = 2 * 1024 * 1024;
constexpr int kResolution = 200;

// The event is named per client, so the parent's step() releases only the client of that name.
std::u16string stepEventName(const std::string& client) {
    return plat::toUtf16("KdxHalHostReadStep-" + client);
}

// The document that code 20 sends to name a buffer, giving its name and the size asked for. For
// the metadata buffer the size is 2097152.
std::string mmfParameters(const std::u16string& name, plat::LONGLONG size) {
    return "<Parameters><MMFName>" + plat::toUtf8(name) + "</MMFName><ReqSize>" + std::to_string(size) +
           "</ReqSize></Parameters>";
}

// Appends, so the several blocks of one Read build up one file in the order they are written.
void writeBytes(const std::filesystem::path& path, const void* bytes, std::size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::app);
    file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// The client side of a transfer: its connection, its two buffers named to the service and its raster
// blocks, as a framework client holds them.
class ReadClient {
  public:
    explicit ReadClient(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Creates the service class of the first instance-table entry in a local server. The members
    // below reach the service through hal_, so they need this call to have succeeded.
    plat::HRESULT connect() {
        const plat::CLSID clsid = *plat::parseGuid(ZRNHALInstanceTable[0].HAL_CLSID);
        return plat::CoCreateInstance(clsid, nullptr, plat::CLSCTX_LOCAL_SERVER, plat::IID_IZRNHAL,
                                      hal_.outVoid());
    }
    // An empty xml is sent as a null string. The output variant is dropped, and the text answer is
    // handed back whatever the result.
    plat::HRESULT control(plat::LONG code, const std::string& xml = {}, plat::VARIANT in = {},
                          std::u16string* answer = nullptr) {
        const plat::Bstr text(plat::toUtf16(xml));
        plat::Bstr out;
        plat::VARIANT bufOut{};
        const plat::HRESULT hr =
            hal_->Control(code, xml.empty() ? nullptr : text.get(), out.out(), &in, &bufOut);
        if (answer) *answer = out.view();
        return hr;
    }
    // Sends code 35 with this process's id as a four-byte unsigned variant.
    plat::HRESULT setProcessId() {
        plat::VARIANT in{};
        in.vt = plat::VT_UI4;
        in.ulVal = plat::GetCurrentProcessId();
        return control(ZRNHAL_CC_SET_PROCESS_ID, {}, in);
    }
    // Only the HRESULT is returned; the status that LockScanner fills in is discarded.
    plat::HRESULT lock() {
        plat::LONG status = 0;
        return hal_->LockScanner(static_cast<plat::LONG>(plat::GetCurrentProcessId()), &status, 0);
    }
    plat::HRESULT unlock() {
        plat::LONG status = 0;
        return hal_->UnlockScanner(&status);
    }

    // The metadata buffer, named to the service with code 20, and the raster buffer divided into blocks:
    // the client's own, named the same way, or with `fromService` the one the service makes with code 16,
    // which the client opens by the name it answers.
    plat::HRESULT createBuffers(bool fromService) {
        // Both buffer objects and the blocks object are created before anything is named. The
        // first failure is returned as is.
        for (auto* object : {&raster_, &meta_})
            if (const plat::HRESULT hr = plat::CoCreateInstance(CLSID_VBuffer, nullptr, plat::CLSCTX_ALL,
                                                                IID_IVBuffer, object->outVoid());
                plat::FAILED(hr))
                return hr;
        if (const plat::HRESULT hr = plat::CoCreateInstance(CLSID_RasterBlocks, nullptr, plat::CLSCTX_ALL,
                                                            IID_IRasterBlocks, blocks_.outVoid());
            plat::FAILED(hr))
            return hr;
        // The process id in both names keeps apart the buffers of clients running at the same
        // time.
        const std::u16string suffix = plat::toUtf16(std::to_string(plat::GetCurrentProcessId()));
        plat::HRESULT hr = meta_->Create(kMetaSize, plat::Bstr(u"KdxReadMeta-" + suffix).get());
        if (plat::SUCCEEDED(hr)) hr = meta_->GetName(metaName_.out());
        // In both paths, the metadata buffer is named to the service before anything is done with
        // the raster buffer.
        if (plat::SUCCEEDED(hr))
            hr = control(ZRNHAL_CC_ALLOCATEVBUFF, mmfParameters(std::u16string(metaName_.view()), kMetaSize));
        if (plat::FAILED(hr)) return hr;
        if (fromService) {
            std::u16string answer;
            // Asks the service for 48 MiB in 1 MiB blocks. Its answer carries the buffer's name
            // between <Name> and </Name>.
            hr = control(ZRNHAL_CC_ALLOCATE_RBLOCKS,
                         "<Allocate><MemSize>" + std::to_string(kBlockSize * kBlockCount) +
                             "</MemSize><BlockSize>" + std::to_string(kBlockSize) + "</BlockSize></Allocate>",
                         {}, &answer);
            const std::size_t open = answer.find(u"<Name>"), close = answer.find(u"</Name>");
            // A failed call returns its own HRESULT. A success without both tags returns E_FAIL.
            if (plat::FAILED(hr) || open == std::u16string::npos || close == std::u16string::npos)
                return plat::FAILED(hr) ? hr : plat::E_FAIL;
            // 6 is the length of <Name>. For an answer …<Name>abc</Name>, open + 6 is the first
            // character of the name and close - open - 6 is its length, 3.
            rasterName_ = plat::Bstr(answer.substr(open + 6, close - open - 6));
            hr = raster_->Open(rasterName_.get());
            // Unlike the client-made path below, AllocateBlocks is not called on the opened
            // buffer.
            if (plat::SUCCEEDED(hr)) hr = blocks_->SetVBuffer(raster_.get());
            return hr;
        }
        // The buffer is 64 KiB larger than its blocks: 50331648 + 65536 = 50397184 bytes. That
        // whole size is what code 20 is told.
        const plat::LONG rasterSize = kBlockSize * kBlockCount + 65536;
        hr = raster_->Create(rasterSize, plat::Bstr(u"KdxReadRaster-" + suffix).get());
        // The buffer must be attached before AllocateBlocks divides it. Its name is read
        // afterwards, for code 20.
        if (plat::SUCCEEDED(hr)) hr = blocks_->SetVBuffer(raster_.get());
        if (plat::SUCCEEDED(hr)) hr = blocks_->AllocateBlocks(kBlockSize, kBlockCount);
        if (plat::SUCCEEDED(hr)) hr = raster_->GetName(rasterName_.out());
        if (plat::SUCCEEDED(hr))
            hr = control(ZRNHAL_CC_ALLOCATEVBUFF,
                         mmfParameters(std::u16string(rasterName_.view()), rasterSize));
        return hr;
    }

    // One Read up to the end of a sheet. Its blocks go to call-N.bin in order, and to call-N-side-S.bin by
    // the side each names; the record's document to call-N.xml. Answers "<hr> <level> <ErrorCode> <kind>"
    // and "S:WxL" for each side the blocks named, with its width and length.
    std::string read() {
        // Calls are numbered from 1, so a test's first Read writes the call-1 files.
        const int call = ++calls_;
        // Reads up to a page boundary into the raster blocks, with the record going to the
        // metadata buffer.
        const plat::HRESULT hr = hal_->Read(rasterName_.get(), metaName_.get(), ZRNHAL_BOUNDARY_PAGE);
        plat::ComPtr<IRasterBlockDescriptor> descriptor;
        // The descriptor gives side, dimensions, level and error for the block the walk is on.
        blocks_.as(descriptor);
        const std::string stem = "call-" + std::to_string(call);
        // These stay -1 and 0 when the walk visits no block at all.
        plat::LONG level = -1, error = 0;
        std::map<plat::LONG, std::pair<plat::LONG, plat::LONG>> sides;
        // Walks the blocks from the first; an answer other than S_OK from FirstBlock or NextBlock
        // ends the walk.
        if (blocks_->FirstBlock() == plat::S_OK) do {
                plat::LONG blockLevel = -1, blockError = 0;
                descriptor->get_SessionLevel(&blockLevel);
                descriptor->get_ErrorCode(&blockError);
                plat::LONGLONG length = 0;
                blocks_->GetDataLength(&length);
                // A failed first read leaves its block empty with the error and level on its descriptor.
                if (length != 0 || sides.empty()) {
                    level = blockLevel;
                    error = blockError;
                }
                // An empty block ends the walk, even if other blocks follow it.
                if (length == 0) break;
                plat::LONG side = -1, width = 0, lines = 0;
                descriptor->get_Side(&side);
                descriptor->get_Width(&width);
                descriptor->get_Length(&lines);
                // A later block of the same side overwrites the earlier dimensions. The map keeps
                // the sides in ascending order for the answer.
                sides[side] = {width, lines};
                void* view = nullptr;
                // Returns at once, leaving the metadata unread and no xml file written.
                if (blocks_->MapRange(0, length, &view) != plat::S_OK || !view) return "unmappable block";
                const std::size_t size = static_cast<std::size_t>(length);
                writeBytes(folder_ / (stem + ".bin"), view, size);
                writeBytes(folder_ / (stem + "-side-" + std::to_string(side) + ".bin"), view, size);
                blocks_->UnmapRange(view);
            } while (blocks_->NextBlock() == plat::S_OK);
        void* view = nullptr;
        std::string kind = "none";
        // The record is read from the start of the metadata buffer. Without a mapping or a record,
        // the kind stays none and no xml file is written.
        if (meta_->Map(0, kMetaSize, &view) == plat::S_OK) {
            const auto record = ReadMetaBufferRecord({static_cast<const plat::BYTE*>(view), kMetaSize});
            if (record) {
                const std::string xml = plat::toUtf8(record->xml);
                writeBytes(folder_ / (stem + ".xml"), xml.data(), xml.size());
                kind = std::to_string(record->sideKind);
            }
            meta_->Unmap(view);
        }
        // Level and error come from the last non-empty block, or from the first block when it is
        // empty. For example, the jam test's second call answers 0x80004005 6 8 2.
        std::string said =
            hresultHex(hr) + " " + std::to_string(level) + " " + std::to_string(error) + " " + kind;
        for (const auto& [side, size] : sides)
            said += " " + std::to_string(side) + ":" + std::to_string(size.first) + "x" +
                    std::to_string(size.second);
        return said;
    }

  private:
    std::filesystem::path folder_;
    plat::ComPtr<plat::IZRNHAL> hal_;
    plat::ComPtr<IVBuffer> raster_, meta_;
    plat::ComPtr<IRasterBlocks> blocks_;
    plat::Bstr rasterName_, metaName_;
    int calls_ = 0;
};

// A client: arguments name, folder, mode, duplex (0/1), JPEG (0/1), then its steps, each told to the parent
// as "<step> <answer>": "open" (35, 14, lock, the buffers and code 20, the settings with code 8), "open16"
// (the same with the raster blocks of code 16),
// "read", "35", "14", "unlock". A step "wait" waits for the parent's step event and tells nothing.
int clientMain(const std::vector<std::string>& args) {
    // Each client is its own process with a multithreaded apartment.
    plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED);
    const std::string name = args.at(0);
    // The event is auto-reset and starts unset. The parent's step() creates or opens the same
    // name, so each step releases one wait, whichever side made the event first.
    plat::UniqueHandle step(
        plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, stepEventName(name).c_str()));
    ReadClient client(args.at(1));
    // Arguments 2 to 4 are mode, duplex and JPEG; the resolution is fixed at 200.
    const ScanChoice choice{.mode = args.at(2),
                            .resolution = kResolution,
                            .duplex = args.at(3) == "1",
                            .jpeg = args.at(4) == "1"};
    const plat::HRESULT connected = client.connect();
    // The connect result is the first line told, before any step. A failed connect ends the child
    // with 1.
    kdx::testing::tellParent("connected " + hresultHex(connected));
    if (plat::FAILED(connected)) return 1;
    // The steps start after the five fixed arguments.
    for (std::size_t i = 5; i < args.size(); ++i) {
        const std::string& s = args[i];
        if (s == "wait") {
            plat::WaitForSingleObject(step.get(), plat::INFINITE);
            continue;
        }
        std::string answer;
        // Runs in a fixed order, each step only if the one before succeeded: process id (35), open
        // (14), lock, buffers, settings (8). The answer is the first failure, or success.
        if (s == "open" || s == "open16") {
            plat::HRESULT hr = client.setProcessId();
            if (plat::SUCCEEDED(hr)) hr = client.control(ZRNHAL_CC_OPEN_SCANNER);
            if (plat::SUCCEEDED(hr)) hr = client.lock();
            if (plat::SUCCEEDED(hr)) hr = client.createBuffers(s == "open16");
            if (plat::SUCCEEDED(hr))
                hr = client.control(ZRNHAL_CC_SET_CURRENT, plat::toUtf8(ScanSettingsDocument(choice)));
            answer = hresultHex(hr);
        } else if (s == "read") {
            answer = client.read();
        } else if (s == "35") {
            answer = hresultHex(client.setProcessId());
        } else if (s == "14") {
            answer = hresultHex(client.control(ZRNHAL_CC_OPEN_SCANNER));
        } else if (s == "unlock") {
            answer = hresultHex(client.unlock());
        }
        // An unknown step is told with an empty answer.
        kdx::testing::tellParent(s + " " + answer);
    }
    return 0;
}

// Registered at static initialisation, before any test runs, under kClientRole.
const bool kRegistered = kdx::testing::registerChild(kClientRole, &clientMain);

// The bytes of each sheet of one job read through the driver library itself, as kdx-scan reads it; empty
// when the driver refused.
std::vector<std::string> directJob(const ScanChoice& choice, std::string& problem) {
    // Reads through the driver library at its installed path, without the service. These bytes are
    // what the Read tests compare against.
    DriverLibrary driver(u"C:\\Program Files\\Brantomel\\KDX\\KDXJ.dll");
    if (!driver.Loaded()) return {};
    // Wraps the driver's control entry and returns true on success. On failure it appends the
    // command word and the driver's message, if any, to problem.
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
    // The device list names the device path inside a CDATA section. 9 is the length of <![CDATA[,
    // so the path runs from cdata + 9 to the following ]]>.
    const auto cdata = listText.find(u"<![CDATA[");
    if (cdata == std::u16string::npos) return {};
    const std::u16string path = listText.substr(cdata + 9, listText.find(u"]]>", cdata) - cdata - 9);
    // Creates the device-present event for the path just found, manual-reset and already set, and
    // keeps it open for the whole job.
    const plat::UniqueHandle present(
        plat::CreateEventW(nullptr, plat::TRUE, plat::TRUE, devicePresentEventName(path)->c_str()));
    void* handle = nullptr;
    std::size_t handleSize = sizeof handle;
    // Handed by pointer and size as the lock command's input.
    plat::DWORD timeout = 10000;
    const std::u16string settings = ScanSettingsDocument(choice);
    std::vector<std::string> sheets;
    if (call(nullptr, ZRNLLD_CMD_OPEN_SCANNER, path.c_str(), nullptr, nullptr, 0, &handle, &handleSize) &&
        call(handle, ZRNLLD_CMD_LOCK_SCANNER, nullptr, nullptr, &timeout, sizeof timeout, nullptr, nullptr) &&
        call(handle, ZRNLLD_CMD_SET_CURRENT, settings.c_str(), nullptr, nullptr, 0, nullptr, nullptr)) {
        // Each driver Read fills at most this 1 MiB buffer, and size comes back as the number of
        // bytes delivered.
        std::vector<plat::BYTE> buffer(1 << 20);
        std::string sheet;
        // boundary starts at 0 and is set by each Read. The loop ends when a Read reports the
        // job's end.
        for (plat::DWORD boundary = 0; boundary != ZRNHAL_BOUNDARY_JOB;) {
            std::size_t size = buffer.size();
            plat::Bstr meta;
            // A failed Read discards every sheet so far, so a refused job returns empty.
            if (!driver.Read()(handle, buffer.data(), &size, meta.out(), &boundary)) {
                problem += "Read: " + (meta.get() ? plat::toUtf8(meta.get()) : std::string()) + "\n";
                sheets.clear();
                break;
            }
            sheet.append(reinterpret_cast<const char*>(buffer.data()), size);
            // Below a page boundary the Read was part of a sheet, so appending goes on. At a page
            // boundary or above, the sheet ends, and an empty one is not kept.
            if (boundary < ZRNHAL_BOUNDARY_PAGE) continue;
            if (!sheet.empty()) sheets.push_back(std::move(sheet));
            sheet.clear();
        }
    }
    // Unlocks and closes whenever open gave a handle, even after a failed lock, settings or Read.
    if (handle) {
        call(handle, ZRNLLD_CMD_UNLOCK_SCANNER, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
        call(handle, ZRNLLD_CMD_CLOSE_SCANNER, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    }
    return sheets;
}

// Each test gets a fresh prefix, the simulator daemon and the host prepared by prepareHalHost. Its
// clients write their files under folder_.
class KdxHalHostReadTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kdx::testing::prepareHalHost(daemon_, kHost));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        // The clients are released before the wait for the host to end after its last client,
        // which allows 20 seconds.
        clients_.clear();
        EXPECT_TRUE(
            kdx::testing::awaitProcessesOfPrefixEnded(kHost, prefix_.root(), std::chrono::seconds(20)))
            << "kdx-hal-host did not end after its last client";
    }
    void loadPaper(bool duplex, int sheets) { ASSERT_TRUE(kdx::testing::loadPaper(daemon_, duplex, sheets)); }
    // Prepends the five fixed arguments that clientMain reads: name, folder, mode, then duplex and
    // JPEG as 1 or 0.
    ChildProcess& client(const std::string& name, const ScanChoice& choice, std::vector<std::string> steps) {
        steps.insert(steps.begin(), {name, folder_.string(), choice.mode, choice.duplex ? "1" : "0",
                                     choice.jpeg ? "1" : "0"});
        clients_.push_back(std::make_unique<ChildProcess>(kClientRole, steps));
        return *clients_.back();
    }
    // Creates or opens the client's auto-reset step event and sets it, releasing one wait step of
    // that client.
    static void step(const std::string& name) {
        plat::UniqueHandle event(
            plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, stepEventName(name).c_str()));
        plat::SetEvent(event.get());
    }
    std::string file(const std::string& name) const { return kdx::testing::readFile(folder_ / name); }

    kdx::testing::TempPrefix prefix_;
    kdx::testing::SimDaemon daemon_;
    // Initialised after prefix_, which is declared first, so the root it builds on already exists.
    std::filesystem::path folder_ = prefix_.root() / "client-blocks";
    std::vector<std::unique_ptr<ChildProcess>> clients_;
};

struct JobCase {
    const char* mode;
    bool duplex;
    bool jpeg;
    // With this set, the client opens with open16.
    bool serviceBlocks = false;  // the raster blocks of code 16
};

class KdxHalHostReadJobTest : public KdxHalHostReadTest, public testing::WithParamInterface<JobCase> {};

// Each sheet's Read brings exactly the bytes the driver delivers for it, in order; JPEG sides decode to
// the dimensions their metadata gives.
TEST_P(KdxHalHostReadJobTest, EachSheetReachesTheClientsBlocksAsTheDriverDeliversIt) {
    constexpr int kSheets = 2;
    const JobCase& c = GetParam();
    const ScanChoice choice{.mode = c.mode, .resolution = kResolution, .duplex = c.duplex, .jpeg = c.jpeg};
    loadPaper(c.duplex, kSheets);
    std::string problem;
    // The same two sheets are loaded twice: once for this direct driver read, which the client's
    // blocks must equal byte for byte, and again for the read through the service.
    const std::vector<std::string> direct = directJob(choice, problem);
    ASSERT_EQ(direct.size(), static_cast<std::size_t>(kSheets)) << problem;

    loadPaper(c.duplex, kSheets);
    const std::string open = c.serviceBlocks ? "open16" : "open";
    ChildProcess& reader = client("reader", choice, {open, "read", "read", "unlock"});
    ASSERT_EQ(reader.readLine(), "connected 0x00000000");
    ASSERT_EQ(reader.readLine(), open + " 0x00000000");
    // The record's expected side kind for each sheet: 2 for duplex, 0 for simplex.
    const std::string kind = c.duplex ? "2" : "0";
    for (int sheet = 1; sheet <= kSheets; ++sheet) {
        const std::string stem = "call-" + std::to_string(sheet);
        std::istringstream answer(reader.readLine());
        std::string word, hr, error, record;
        int level = 0;
        // The answer splits into step word, HRESULT, level, ErrorCode and kind, followed by the
        // side entries.
        answer >> word >> hr >> level >> error >> record;
        EXPECT_EQ(word + " " + hr + " " + error + " " + record, "read 0x00000000 0 " + kind)
            << "sheet " << sheet;
        // Each Read must end at a page boundary or later, a job end included.
        EXPECT_GE(level, ZRNHAL_BOUNDARY_PAGE);
        EXPECT_TRUE(file(stem + ".bin") == direct[sheet - 1]) << "sheet " << sheet;
        EXPECT_TRUE(file(stem + ".xml").starts_with("<Operation><Result>"));
        // Only JPEG sides are decoded. Each side file holds that side's blocks alone and must
        // decode to the width and length its descriptor gave.
        if (!c.jpeg) continue;
        std::vector<std::string> sides;
        for (std::string side; answer >> side;)
            sides.push_back(side);
        EXPECT_EQ(sides.size(), c.duplex ? 2u : 1u);
        for (const std::string& side : sides) {
            int number = -1, width = 0, length = 0;
            ASSERT_EQ(std::sscanf(side.c_str(), "%d:%dx%d", &number, &width, &length), 3) << side;
            const std::string jpeg = file(stem + "-side-" + std::to_string(number) + ".bin");
            std::string problem;
            const auto decoded = kdx::testing::DecodeJpeg(
                {reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()}, &problem);
            ASSERT_TRUE(decoded) << problem;
            EXPECT_EQ(decoded->width, width) << side;
            EXPECT_EQ(decoded->height, length) << side;
        }
    }
    EXPECT_EQ(reader.readLine(), "unlock 0x00000000");
    EXPECT_EQ(reader.wait(), 0);
}

// Twelve cases: every mode raw in simplex and duplex, color and gray JPEG in both, and two with
// the service's blocks. Their names read like colorDuplexRawServiceBlocks.
INSTANTIATE_TEST_SUITE_P(Jobs, KdxHalHostReadJobTest,
                         testing::Values(JobCase{"color", false, false}, JobCase{"color", true, false},
                                         JobCase{"gray", false, false}, JobCase{"gray", true, false},
                                         JobCase{"lineart", false, false}, JobCase{"lineart", true, false},
                                         JobCase{"color", false, true}, JobCase{"color", true, true},
                                         JobCase{"gray", false, true}, JobCase{"gray", true, true},
                                         JobCase{"color", true, false, true},
                                         JobCase{"gray", false, true, true}),
                         [](const testing::TestParamInfo<JobCase>& info) {
                             return std::string(info.param.mode) +
                                    (info.param.duplex ? "Duplex" : "Simplex") +
                                    (info.param.jpeg ? "Jpeg" : "Raw") +
                                    (info.param.serviceBlocks ? "ServiceBlocks" : "");
                         });

// A jam on sheet 2 of 3: the first Read brings sheet 1 whole, the second fails with the driver's error
// document in its record and its block's ErrorCode set.
TEST_F(KdxHalHostReadTest, AJamOnTheSecondSheetDeliversTheFirstWholeThenFails) {
    const ScanChoice choice{.mode = "gray", .resolution = kResolution, .duplex = true};
    // The direct read takes one duplex sheet, the reference for the first sheet of the jammed job.
    loadPaper(true, 1);
    std::string problem;
    const std::vector<std::string> direct = directJob(choice, problem);
    ASSERT_EQ(direct.size(), 1u) << problem;

    loadPaper(true, 3);
    // The daemon is told to jam the second of the three sheets.
    ASSERT_EQ(daemon_.command("jam 2"), "ok");
    ChildProcess& reader = client("reader", choice, {"open", "read", "read", "unlock"});
    ASSERT_EQ(reader.readLine(), "connected 0x00000000");
    ASSERT_EQ(reader.readLine(), "open 0x00000000");
    // The first Read succeeds at level 3 with no error and duplex kind 2.
    EXPECT_TRUE(reader.readLine().starts_with("read 0x00000000 3 0 2"));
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
TEST_F(KdxHalHostReadTest, TheScanSessionMakesAnotherClientsOpenBusyUntilTheOwnerUnlocks) {
    const ScanChoice choice{.mode = "gray", .resolution = kResolution};
    loadPaper(false, 2);
    // The owner waits before its read and before its unlock. The other only sets its process id
    // before waiting, so each of its opens (14) is timed against the owner's steps.
    ChildProcess& owner = client("owner", choice, {"open", "wait", "read", "wait", "unlock"});
    ASSERT_EQ(owner.readLine(), "connected 0x00000000");
    ASSERT_EQ(owner.readLine(), "open 0x00000000");
    ChildProcess& other = client("other", choice, {"35", "wait", "14", "wait", "14", "wait", "14"});
    ASSERT_EQ(other.readLine(), "connected 0x00000000");
    ASSERT_EQ(other.readLine(), "35 0x00000000");
    step("other");
    // Before the owner reads, another client's open succeeds even though the owner holds the lock.
    EXPECT_EQ(other.readLine(), "14 0x00000000");
    step("owner");
    EXPECT_TRUE(owner.readLine().starts_with("read 0x00000000 3 0 0"));
    step("other");
    // After the owner's Read, the other client's open answers 0x000000AA.
    EXPECT_EQ(other.readLine(), "14 0x000000AA");
    step("owner");
    EXPECT_EQ(owner.readLine(), "unlock 0x00000000");
    step("other");
    // Once the owner has unlocked, the same open succeeds again.
    EXPECT_EQ(other.readLine(), "14 0x00000000");
    EXPECT_EQ(owner.wait(), 0);
    EXPECT_EQ(other.wait(), 0);
}

}  // namespace
