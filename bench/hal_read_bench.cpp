// A whole raw colour duplex job through the HAL service beside the same job through the driver library
// alone, both against one kdx-simd serving pre-rendered pages, in one run. The HAL job is read by a client
// process that created its raster and metadata buffers and named them to the service (code 20); it reads
// sheet by sheet through the RPC into its raster blocks, from the installed service under kdx-scmd with the
// real driver behind it. Goal: the HAL job takes at most 1.25 x the driver-only job's time.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
#include "platform/files/prefix.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/process.h"
#include "platform/kernel/wait.h"
#include "platform/service/service_control.h"
#include "support/device_path_names.h"
#include "support/hal_definitions.h"
#include "tests/testing/installed_service.h"
#include "tests/testing/sim_daemon.h"
#include "tools/kdx-install/install_command.h"
#include "tools/kdx-scan/scan_settings.h"

namespace {

using plat::BYTE;
using plat::DWORD;

constexpr int kSheets = 4;
constexpr plat::LONG kBlockSize = 2 * 1024 * 1024;
constexpr plat::LONG kBlockCount = 32;
constexpr plat::LONG kMetaSize = 2 * 1024 * 1024;
constexpr const char* kClientArgument = "--hal-client";
const ScanChoice kJob{.mode = "color", .resolution = 300, .duplex = true};

// The client and the benchmark meet on three named events of the prefix.
constexpr char16_t kReadyEvent[] = u"KdxHalBenchClientReady";
constexpr char16_t kJobEvent[] = u"KdxHalBenchJob";
constexpr char16_t kDoneEvent[] = u"KdxHalBenchJobDone";
constexpr char16_t kFailedEvent[] = u"KdxHalBenchJobFailed";
constexpr char16_t kQuitEvent[] = u"KdxHalBenchQuit";

plat::UniqueHandle namedEvent(const char16_t* name) {
    return plat::UniqueHandle(plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, name));
}

// The client process: connects to class 0, opens and locks the scanner, makes its buffers and names them
// with code 20, sends the settings; then reads a job, sheet by sheet, each time the benchmark asks.
class HalClient {
  public:
    bool prepare() {
        const plat::CLSID clsid = *plat::parseGuid(ZRNHALInstanceTable[0].HAL_CLSID);
        if (plat::FAILED(plat::CoCreateInstance(clsid, nullptr, plat::CLSCTX_LOCAL_SERVER, plat::IID_IZRNHAL,
                                                hal_.outVoid())))
            return false;
        plat::VARIANT pid{};
        pid.vt = plat::VT_UI4;
        pid.ulVal = plat::GetCurrentProcessId();
        plat::LONG status = 0;
        if (!control(ZRNHAL_CC_SET_PROCESS_ID, {}, pid) || !control(ZRNHAL_CC_OPEN_SCANNER) ||
            plat::FAILED(
                hal_->LockScanner(static_cast<plat::LONG>(plat::GetCurrentProcessId()), &status, 5000)))
            return false;
        if (plat::FAILED(plat::CoCreateInstance(CLSID_VBuffer, nullptr, plat::CLSCTX_ALL, IID_IVBuffer,
                                                raster_.outVoid())) ||
            plat::FAILED(plat::CoCreateInstance(CLSID_VBuffer, nullptr, plat::CLSCTX_ALL, IID_IVBuffer,
                                                meta_.outVoid())) ||
            plat::FAILED(plat::CoCreateInstance(CLSID_RasterBlocks, nullptr, plat::CLSCTX_ALL,
                                                IID_IRasterBlocks, blocks_.outVoid())))
            return false;
        const plat::LONG rasterSize = kBlockSize * kBlockCount + 65536;
        if (plat::FAILED(raster_->Create(rasterSize, plat::Bstr(u"KdxBenchRaster").get())) ||
            plat::FAILED(meta_->Create(kMetaSize, plat::Bstr(u"KdxBenchMeta").get())) ||
            plat::FAILED(blocks_->SetVBuffer(raster_.get())) ||
            plat::FAILED(blocks_->AllocateBlocks(kBlockSize, kBlockCount)) ||
            plat::FAILED(raster_->GetName(rasterName_.out())) ||
            plat::FAILED(meta_->GetName(metaName_.out())))
            return false;
        return name(rasterName_, rasterSize) && name(metaName_, kMetaSize) &&
               control(ZRNHAL_CC_SET_CURRENT, ScanSettingsDocument(kJob));
    }

    // Reads sheets until the job ends; false on a failed Read.
    bool job() {
        plat::ComPtr<IRasterBlockDescriptor> descriptor;
        if (plat::FAILED(blocks_.as(descriptor))) return false;
        for (int sheet = 0; sheet < 1000; ++sheet) {
            if (hal_->Read(rasterName_.get(), metaName_.get(), ZRNHAL_BOUNDARY_PAGE) != plat::S_OK)
                return false;
            // The level of the last block that holds data, or of the first when the call brought none.
            plat::LONG level = 0;
            bool first = true;
            if (blocks_->FirstBlock() == plat::S_OK) do {
                    plat::LONGLONG length = 0;
                    blocks_->GetDataLength(&length);
                    if (length != 0 || first) descriptor->get_SessionLevel(&level);
                    first = false;
                    if (length == 0) break;
                } while (blocks_->NextBlock() == plat::S_OK);
            if (level >= static_cast<plat::LONG>(ZRNHAL_BOUNDARY_JOB)) return true;
        }
        return false;
    }

  private:
    bool control(plat::LONG code, const std::u16string& xml = {}, plat::VARIANT in = {}) {
        const plat::Bstr text(xml);
        plat::Bstr out;
        plat::VARIANT bufOut{};
        return plat::SUCCEEDED(
            hal_->Control(code, xml.empty() ? nullptr : text.get(), out.out(), &in, &bufOut));
    }
    bool name(const plat::Bstr& buffer, plat::LONG size) {
        return control(ZRNHAL_CC_ALLOCATEVBUFF,
                       u"<Parameters><MMFName>" + std::u16string(buffer.view()) + u"</MMFName><ReqSize>" +
                           plat::toUtf16(std::to_string(size)) + u"</ReqSize></Parameters>");
    }

    plat::ComPtr<plat::IZRNHAL> hal_;
    plat::ComPtr<IVBuffer> raster_, meta_;
    plat::ComPtr<IRasterBlocks> blocks_;
    plat::Bstr rasterName_, metaName_;
};

int clientMain() {
    plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED);
    const plat::UniqueHandle ready = namedEvent(kReadyEvent), job = namedEvent(kJobEvent),
                             done = namedEvent(kDoneEvent), failed = namedEvent(kFailedEvent),
                             quit = namedEvent(kQuitEvent);
    int code = 1;
    {
        HalClient client;
        if (client.prepare()) {
            code = 0;
            plat::SetEvent(ready.get());
            const plat::HANDLE waits[] = {job.get(), quit.get()};
            while (plat::WaitForMultipleObjects(2, waits, plat::FALSE, plat::INFINITE) == plat::WAIT_OBJECT_0)
                plat::SetEvent(client.job() ? done.get() : failed.get());
        } else {
            plat::SetEvent(failed.get());
        }
    }
    plat::CoUninitialize();
    return code;
}

// A prefix of its own with kdx-simd serving pre-rendered pages and the scanner installed with its service,
// which runs once the HAL job starts kdx-scmd (the driver-only job runs without it, as kdx-scan does).
class Rig {
  public:
    Rig() : root_(std::filesystem::temp_directory_path() / ("kdx-hal-bench-" + std::to_string(::getpid()))) {
        ok_ = plat::createPrefix(root_) == 0;
        ::setenv("KDX_PREFIX", root_.c_str(), 1);
        daemon_.emplace();
        ok_ = ok_ && daemon_->ready() && daemon_->command("prerendered on") == "ok";
        std::ostringstream out, err;
        const std::filesystem::path driver = KDXJ_PATH;
        const std::vector<std::string> install{"--instance", "sim&1", "--from",
                                               driver.parent_path().string()};
        ok_ = ok_ && runKdxInstall(install, out, err) == 0;
    }
    ~Rig() {
        manager_.reset();
        daemon_.reset();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    bool ok() const { return ok_; }
    bool startService() {
        return (manager_ && kdx::testing::installedServiceStatus().state == plat::SERVICE_RUNNING) ||
               kdx::testing::startManagerWithService(manager_);
    }
    bool load(int sheets) { return daemon_->command("paper adf duplex " + std::to_string(sheets)) == "ok"; }

  private:
    std::filesystem::path root_;
    std::optional<kdx::testing::SimDaemon> daemon_;
    std::optional<kdx::testing::ScmDaemon> manager_;
    bool ok_ = false;
};

Rig& rig() {
    static Rig r;
    return r;
}

// The driver library opened on the daemon's scanner, as kdx-scan opens it while no service runs.
class DirectDriver {
  public:
    DirectDriver() : library_(u"C:\\Program Files\\Brantomel\\KDX\\KDXJ.dll") {
        plat::Bstr list;
        if (!library_.Loaded() ||
            !call(nullptr, ZRNLLD_CMD_GET_DEVICE_LIST, nullptr, list.out(), nullptr, 0, nullptr, nullptr))
            return;
        const std::u16string text(list.view());
        const auto cdata = text.find(u"<![CDATA[");
        if (cdata == std::u16string::npos) return;
        const std::u16string path = text.substr(cdata + 9, text.find(u"]]>", cdata) - cdata - 9);
        present_.reset(
            plat::CreateEventW(nullptr, plat::TRUE, plat::TRUE, devicePresentEventName(path)->c_str()));
        std::size_t handleSize = sizeof handle_;
        DWORD timeout = 10000;
        const std::u16string settings = ScanSettingsDocument(kJob);
        ok_ = call(nullptr, ZRNLLD_CMD_OPEN_SCANNER, path.c_str(), nullptr, nullptr, 0, &handle_,
                   &handleSize) &&
              call(handle_, ZRNLLD_CMD_LOCK_SCANNER, nullptr, nullptr, &timeout, sizeof timeout, nullptr,
                   nullptr) &&
              call(handle_, ZRNLLD_CMD_SET_CURRENT, settings.c_str(), nullptr, nullptr, 0, nullptr, nullptr);
    }
    ~DirectDriver() {
        if (!handle_) return;
        call(handle_, ZRNLLD_CMD_UNLOCK_SCANNER, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
        call(handle_, ZRNLLD_CMD_CLOSE_SCANNER, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    }
    bool ok() const { return ok_; }

    // The bytes of one job, 0 on a failure.
    std::size_t job(std::vector<BYTE>& buffer) {
        std::size_t total = 0;
        for (DWORD boundary = 0; boundary != ZRNHAL_BOUNDARY_JOB;) {
            std::size_t size = buffer.size();
            plat::Bstr meta;
            if (!library_.Read()(handle_, buffer.data(), &size, meta.out(), &boundary)) return 0;
            total += size;
        }
        return total;
    }

  private:
    bool call(void* device, DWORD word, const char16_t* text, plat::BSTR* out, void* in, std::size_t inSize,
              void* outBuffer, std::size_t* outSize) {
        plat::Bstr result;
        return library_.Control()(device, word, text, out, in, inSize, outBuffer, outSize, result.out()) != 0;
    }

    DriverLibrary library_;
    plat::UniqueHandle present_;
    void* handle_ = nullptr;
    bool ok_ = false;
};

double g_driverSeconds = 0;  // per job, from the driver-only benchmark
double g_halSeconds = 0;     // per job, from the HAL benchmark

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_DriverOnlyJob(benchmark::State& state) {
    if (!rig().ok()) {
        state.SkipWithError("the prefix, kdx-simd or the installation failed");
        return;
    }
    DirectDriver driver;
    if (!driver.ok()) {
        state.SkipWithError("the driver did not open the simulated scanner");
        return;
    }
    std::vector<BYTE> buffer(1 << 20);
    rig().load(kSheets);
    driver.job(buffer);  // renders the pages once
    double seconds = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        rig().load(kSheets);
        const auto started = std::chrono::steady_clock::now();
        const std::size_t job = driver.job(buffer);
        const double took = Seconds(std::chrono::steady_clock::now() - started);
        state.SetIterationTime(took);
        if (job == 0) {
            state.SkipWithError("a job failed");
            return;
        }
        seconds += took;
        bytes += job;
    }
    g_driverSeconds = seconds / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_HalJob(benchmark::State& state) {
    if (!rig().ok()) {
        state.SkipWithError("the prefix, kdx-simd or the installation failed");
        return;
    }
    if (!rig().startService()) {
        state.SkipWithError("kdx-scmd or the service did not start");
        return;
    }
    const plat::UniqueHandle ready = namedEvent(kReadyEvent), job = namedEvent(kJobEvent),
                             done = namedEvent(kDoneEvent), failed = namedEvent(kFailedEvent),
                             quit = namedEvent(kQuitEvent);
    plat::Process client;
    const std::vector<std::string> args{kClientArgument};
    if (plat::Process::start("/proc/self/exe", args, client) != 0) {
        state.SkipWithError("the client process did not start");
        return;
    }
    const plat::HANDLE prepared[] = {ready.get(), failed.get()};
    if (plat::WaitForMultipleObjects(2, prepared, plat::FALSE, 60000) != plat::WAIT_OBJECT_0) {
        state.SkipWithError("the client did not connect, lock and name its buffers");
        client.kill(9);
        return;
    }
    const plat::HANDLE ended[] = {done.get(), failed.get()};
    const auto runJob = [&] {
        plat::SetEvent(job.get());
        return plat::WaitForMultipleObjects(2, ended, plat::FALSE, 120000) == plat::WAIT_OBJECT_0;
    };
    rig().load(kSheets);
    bool good = runJob();  // renders the pages once, as the driver-only job did
    double seconds = 0;
    for (auto _ : state) {
        if (!good) break;
        rig().load(kSheets);
        const auto started = std::chrono::steady_clock::now();
        good = runJob();
        const double took = Seconds(std::chrono::steady_clock::now() - started);
        state.SetIterationTime(took);
        seconds += took;
    }
    plat::SetEvent(quit.get());
    client.wait(30000);
    if (!good) {
        state.SkipWithError("a job through the HAL failed");
        return;
    }
    g_halSeconds = seconds / static_cast<double>(state.iterations());
    if (g_driverSeconds > 0) state.counters["ratio_to_driver"] = g_halSeconds / g_driverSeconds;
}

}  // namespace

BENCHMARK(BM_DriverOnlyJob)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalJob)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == kClientArgument) return clientMain();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_driverSeconds > 0 && g_halSeconds > 0)
        std::printf("driver-only job %.1f ms, HAL job %.1f ms, ratio %.3f (goal: at most 1.25)\n",
                    g_driverSeconds * 1000, g_halSeconds * 1000, g_halSeconds / g_driverSeconds);
    return 0;
}
