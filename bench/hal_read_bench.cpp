// A whole colour duplex job through the HAL service beside the same job through the driver library alone,
// both against one kdx-simd serving pre-rendered pages, interleaved in one run: each round runs one job of
// each kind (in turns, which goes first), so load on a shared machine falls on both alike, and the figure
// is the ratio of the pair's times, reported as the min and median over the rounds. The HAL job is read by
// a client process that created its raster and metadata buffers and named them to the service (code 20);
// it reads sheet by sheet through the RPC into raster blocks as kdx-hal-scan makes them, from the installed
// service under kdx-scmd with the real driver behind it. The driver-only job opens the same scanner from this
// process; each side locks the scanner around its job, outside the time taken. Cases: raw and JPEG, 1 and 4
// sheets, a raw sheet in several Reads as kdx-hal-scan takes it; the raw 4-sheet job into 64 blocks, a
// sheet a Read; and the raw 4-sheet job with the driver-only side landing its reads one after the other
// across as many bytes as the client's blocks hold, as the service lands them, instead of each at the start
// of one block's bytes, which stay in the processor's cache.
//   kdx_hal_read_bench [--pairs=N] [--cpus=R,D,C|--cpus=free] [benchmark options]
// (default: 12 rounds a case, on the first three CPUs this process may use)
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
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
#include "platform/files/prefix.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/process.h"
#include "platform/kernel/wait.h"
#include "platform/service/service_control.h"
#include "support/device_path_names.h"
#include "tests/testing/installed_service.h"
#include "tests/testing/sim_daemon.h"
#include "tools/kdx-hal-scan/sheet_buffers.h"
#include "tools/kdx-install/install_command.h"
#include "tools/kdx-scan/scan_settings.h"

namespace {

using plat::BYTE;
using plat::DWORD;

// The HAL client's blocks are as large as kdx-hal-scan's, and as many, or as many as a raw sheet needs
// to be one Read.
constexpr plat::LONG kBlockSize = SheetBuffers::kDefaultBlockSize;
constexpr plat::LONG kSheetBlockCount = 64;
constexpr plat::LONG kMetaSize = 2 * 1024 * 1024;
constexpr DWORD kLockTimeoutMs = 10000;
constexpr const char* kClientArgument = "--hal-client";
constexpr const char* kPairsOption = "--pairs=";
constexpr const char* kCpusOption = "--cpus=";
constexpr int kDefaultPairs = 12;

// Where the processes of a run are placed. Left to the scheduler, the driver's reads took a sixth longer in
// the service than in this process (medians of 223 and 191 µs), and in a calm spell the same on the same
// CPUs (210 and 207): on a virtual machine whose CPUs copy at speeds up to twice apart, where the reading
// thread lands beside kdx-simd moved the ratio by a tenth whatever the service does. So by default the
// reading side (this process, and the service manager with the service it starts) runs on one CPU, kdx-simd
// on a second and the HAL client on a third, for both kinds of job alike; the client's call still crosses
// to another CPU, as a client's does. Each process takes its CPU from the one that starts it.
struct Placement {
    std::optional<int> reader, device, client;  // none: the scheduler places it

    std::string describe() const {
        if (!reader) return "placement: left to the scheduler";
        return "placement: CPU " + std::to_string(*reader) +
               " reads (this process, kdx-scmd, the service), CPU " + std::to_string(*device) +
               " serves the scanner (kdx-simd), CPU " + std::to_string(*client) + " is the HAL client's";
    }
};
Placement g_placement;

// The first three CPUs this process may run on, or none when it has fewer.
Placement DefaultPlacement() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return {};
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 3; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    if (cpus.size() < 3) return {};
    return {cpus[0], cpus[1], cpus[2]};
}

// "free", or three CPU numbers "R,D,C"; nullopt when it is neither.
std::optional<Placement> ParsePlacement(const std::string& text) {
    if (text == "free") return Placement{};
    int cpus[3];
    char tail = 0;
    if (std::sscanf(text.c_str(), "%d,%d,%d%c", &cpus[0], &cpus[1], &cpus[2], &tail) != 3)
        return std::nullopt;
    for (const int cpu : cpus)
        if (cpu < 0 || cpu >= CPU_SETSIZE) return std::nullopt;
    return Placement{cpus[0], cpus[1], cpus[2]};
}

// Binds the calling thread, and so what it starts from now on, to `cpu`; nothing when none is given.
bool RunOn(std::optional<int> cpu) {
    if (!cpu) return true;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(*cpu, &one);
    return ::sched_setaffinity(0, sizeof one, &one) == 0;
}

// Runs `start` bound to `cpu`, so that the process it starts takes that CPU, then binds back to the reading
// CPU; false when `start` or a binding failed.
template <class Start>
bool StartOn(std::optional<int> cpu, Start start) {
    const bool started = RunOn(cpu) && start();
    return RunOn(g_placement.reader) && started;
}

ScanChoice JobChoice(bool jpeg) {
    return {.mode = "color", .resolution = 300, .duplex = true, .jpeg = jpeg};
}

// The client and the benchmark meet on named events of the prefix; the client leaves the time its last
// job took, in seconds, and the image bytes it brought, in a file of the prefix.
constexpr char16_t kReadyEvent[] = u"KdxHalBenchClientReady";
constexpr char16_t kJobEvent[] = u"KdxHalBenchJob";
constexpr char16_t kDoneEvent[] = u"KdxHalBenchJobDone";
constexpr char16_t kFailedEvent[] = u"KdxHalBenchJobFailed";
constexpr char16_t kQuitEvent[] = u"KdxHalBenchQuit";

std::filesystem::path JobTimeFile() {
    return plat::prefixRoot() / "hal-bench-job-seconds";
}

plat::UniqueHandle namedEvent(const char16_t* name) {
    return plat::UniqueHandle(plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, name));
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// One job as taken: how long it took and the image bytes it brought.
struct JobRun {
    double seconds = 0;
    std::uint64_t bytes = 0;
};

// `job`, a call that answers whether it succeeded and adds the bytes it brought to its argument, timed
// between `lock` and `unlock`; nullopt on a failure of any of them.
template <class Lock, class Job, class Unlock>
std::optional<JobRun> LockedJob(Lock lock, Job job, Unlock unlock) {
    if (!lock()) return std::nullopt;
    JobRun run;
    const auto started = std::chrono::steady_clock::now();
    const bool good = job(run.bytes);
    run.seconds = Seconds(std::chrono::steady_clock::now() - started);
    if (!unlock() || !good) return std::nullopt;
    return run;
}

// The client process: connects to class 0, opens the scanner, makes its buffers (its raster blocks as
// kdx-hal-scan makes them) and names them with code 20, sends the settings; then, each time the benchmark
// asks, locks the scanner, reads a job sheet by sheet, and unlocks it.
class HalClient {
  public:
    HalClient(bool jpeg, plat::LONG blockCount) : choice_(JobChoice(jpeg)), blockCount_(blockCount) {}

    bool prepare() {
        const plat::CLSID clsid = *plat::parseGuid(ZRNHALInstanceTable[0].HAL_CLSID);
        if (plat::FAILED(plat::CoCreateInstance(clsid, nullptr, plat::CLSCTX_LOCAL_SERVER, plat::IID_IZRNHAL,
                                                hal_.outVoid())))
            return false;
        plat::VARIANT pid{};
        pid.vt = plat::VT_UI4;
        pid.ulVal = plat::GetCurrentProcessId();
        if (!control(ZRNHAL_CC_SET_PROCESS_ID, {}, pid) || !control(ZRNHAL_CC_OPEN_SCANNER) || !lock())
            return false;
        if (plat::FAILED(plat::CoCreateInstance(CLSID_VBuffer, nullptr, plat::CLSCTX_ALL, IID_IVBuffer,
                                                meta_.outVoid())) ||
            plat::FAILED(meta_->Create(kMetaSize, plat::Bstr(u"KdxBenchMeta").get())) ||
            plat::FAILED(meta_->GetName(metaName_.out())) ||
            plat::FAILED(buffers_.create(kBlockSize, blockCount_)))
            return false;
        rasterName_ = plat::Bstr(buffers_.rasterName());
        return name(rasterName_, static_cast<plat::LONG>(buffers_.rasterSize())) &&
               name(metaName_, kMetaSize) && control(ZRNHAL_CC_SET_CURRENT, ScanSettingsDocument(choice_)) &&
               unlock();
    }

    // One job, the scanner locked around it; nullopt on a failure.
    std::optional<JobRun> lockedJob() {
        return LockedJob([this] { return lock(); }, [this](std::uint64_t& bytes) { return job(bytes); },
                         [this] { return unlock(); });
    }

  private:
    // Reads the job's sheets until it ends, counting the bytes of the blocks; false on a failed Read.
    bool job(std::uint64_t& bytes) {
        IRasterBlocks& blocks = buffers_.payload();
        for (int read = 0; read < 1000; ++read) {
            // A Read sets the lengths of the blocks it reaches; one that ends early leaves the rest as an
            // earlier Read filled them.
            if (plat::FAILED(buffers_.clear())) return false;
            if (hal_->Read(rasterName_.get(), metaName_.get(), ZRNHAL_BOUNDARY_PAGE) != plat::S_OK)
                return false;
            if (blocks.FirstBlock() == plat::S_OK) do {
                    plat::LONGLONG length = 0;
                    blocks.GetDataLength(&length);
                    if (length == 0) break;
                    bytes += static_cast<std::uint64_t>(length);
                } while (blocks.NextBlock() == plat::S_OK);
            plat::LONG level = 0;
            if (plat::FAILED(buffers_.sessionLevel(level))) return false;
            if (level >= static_cast<plat::LONG>(ZRNHAL_BOUNDARY_JOB)) return true;
        }
        return false;
    }
    bool lock() {
        plat::LONG status = 0;
        return plat::SUCCEEDED(
            hal_->LockScanner(static_cast<plat::LONG>(plat::GetCurrentProcessId()), &status, kLockTimeoutMs));
    }
    bool unlock() {
        plat::LONG status = 0;
        return plat::SUCCEEDED(hal_->UnlockScanner(&status));
    }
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

    ScanChoice choice_;
    plat::LONG blockCount_;
    plat::ComPtr<plat::IZRNHAL> hal_;
    SheetBuffers buffers_;  // the raster blocks, as kdx-hal-scan makes them
    plat::ComPtr<IVBuffer> meta_;
    plat::Bstr rasterName_, metaName_;
};

int clientMain(bool jpeg, plat::LONG blockCount) {
    plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED);
    const plat::UniqueHandle ready = namedEvent(kReadyEvent), job = namedEvent(kJobEvent),
                             done = namedEvent(kDoneEvent), failed = namedEvent(kFailedEvent),
                             quit = namedEvent(kQuitEvent);
    int code = 1;
    {
        HalClient client(jpeg, blockCount);
        if (client.prepare()) {
            code = 0;
            plat::SetEvent(ready.get());
            const plat::HANDLE waits[] = {job.get(), quit.get()};
            while (plat::WaitForMultipleObjects(2, waits, plat::FALSE, plat::INFINITE) ==
                   plat::WAIT_OBJECT_0) {
                const std::optional<JobRun> took = client.lockedJob();
                if (took)
                    std::ofstream(JobTimeFile(), std::ios::trunc)
                        << took->seconds << ' ' << took->bytes << '\n';
                plat::SetEvent(took ? done.get() : failed.get());
            }
        } else {
            plat::SetEvent(failed.get());
        }
    }
    plat::CoUninitialize();
    return code;
}

// A prefix of its own with kdx-simd serving pre-rendered pages and the scanner installed with its service,
// running under kdx-scmd for the whole run.
class Rig {
  public:
    Rig() : root_(std::filesystem::temp_directory_path() / ("kdx-hal-bench-" + std::to_string(::getpid()))) {
        ok_ = plat::createPrefix(root_) == 0;
        ::setenv("KDX_PREFIX", root_.c_str(), 1);
        ok_ = ok_ && StartOn(g_placement.device, [this] { return daemon_.emplace().ready(); }) &&
              daemon_->command("prerendered on") == "ok";
        std::ostringstream out, err;
        const std::filesystem::path driver = KDXJ_PATH;
        const std::vector<std::string> install{"--instance", "sim&1", "--from",
                                               driver.parent_path().string()};
        ok_ = ok_ && runKdxInstall(install, out, err) == 0 && kdx::testing::startManagerWithService(manager_);
    }
    ~Rig() {
        manager_.reset();
        daemon_.reset();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    bool ok() const { return ok_; }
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

// The driver library opened on the daemon's scanner in this process, as kdx-scan opens it.
class DirectDriver {
  public:
    explicit DirectDriver(bool jpeg) : library_(u"C:\\Program Files\\Brantomel\\KDX\\KDXJ.dll") {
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
        const std::u16string settings = ScanSettingsDocument(JobChoice(jpeg));
        ok_ =
            call(nullptr, ZRNLLD_CMD_OPEN_SCANNER, path.c_str(), nullptr, nullptr, 0, &handle_,
                 &handleSize) &&
            lock() &&
            call(handle_, ZRNLLD_CMD_SET_CURRENT, settings.c_str(), nullptr, nullptr, 0, nullptr, nullptr) &&
            unlock();
    }
    ~DirectDriver() {
        if (handle_) call(handle_, ZRNLLD_CMD_CLOSE_SCANNER, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    }
    bool ok() const { return ok_; }

    // One job into `buffer`, the scanner locked around it; nullopt on a failure.
    std::optional<JobRun> lockedJob(std::vector<BYTE>& buffer) {
        return LockedJob([this] { return lock(); },
                         [this, &buffer](std::uint64_t& bytes) { return job(buffer, bytes); },
                         [this] { return unlock(); });
    }

  private:
    // Each read is offered a block's room and lands after the one before while that much of `buffer` is
    // left, else at its start: in a buffer of one block, every read lands at its start.
    bool job(std::vector<BYTE>& buffer, std::uint64_t& bytes) {
        constexpr auto kRoom = static_cast<std::size_t>(kBlockSize);
        std::size_t at = 0;
        for (DWORD boundary = 0; boundary != ZRNHAL_BOUNDARY_JOB;) {
            if (buffer.size() - at < kRoom) at = 0;
            std::size_t size = kRoom;
            plat::Bstr meta;
            if (!library_.Read()(handle_, buffer.data() + at, &size, meta.out(), &boundary)) return false;
            bytes += size;
            at += size;
        }
        return true;
    }
    bool lock() {
        DWORD timeout = kLockTimeoutMs;
        return call(handle_, ZRNLLD_CMD_LOCK_SCANNER, nullptr, nullptr, &timeout, sizeof timeout, nullptr,
                    nullptr);
    }
    bool unlock() {
        return call(handle_, ZRNLLD_CMD_UNLOCK_SCANNER, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    }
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

// The HAL client process of one case, started and prepared; asked for one job at a time.
class ClientProcess {
  public:
    ClientProcess(bool jpeg, plat::LONG blockCount)
        : ready_(namedEvent(kReadyEvent)),
          job_(namedEvent(kJobEvent)),
          done_(namedEvent(kDoneEvent)),
          failed_(namedEvent(kFailedEvent)),
          quit_(namedEvent(kQuitEvent)) {
        const std::vector<std::string> args{kClientArgument, jpeg ? "jpeg" : "raw",
                                            std::to_string(blockCount)};
        const bool placed = StartOn(g_placement.client, [&] {
            started_ = plat::Process::start("/proc/self/exe", args, process_) == 0;
            return started_;
        });
        if (!placed) return;
        const plat::HANDLE prepared[] = {ready_.get(), failed_.get()};
        ok_ = plat::WaitForMultipleObjects(2, prepared, plat::FALSE, 60000) == plat::WAIT_OBJECT_0;
    }
    ~ClientProcess() {
        if (!started_) return;
        plat::SetEvent(quit_.get());
        if (!process_.wait(30000)) process_.kill(9);
    }
    bool ok() const { return ok_; }

    std::optional<JobRun> lockedJob() {
        plat::SetEvent(job_.get());
        const plat::HANDLE ended[] = {done_.get(), failed_.get()};
        if (plat::WaitForMultipleObjects(2, ended, plat::FALSE, 120000) != plat::WAIT_OBJECT_0)
            return std::nullopt;
        JobRun run;
        if (!(std::ifstream(JobTimeFile()) >> run.seconds >> run.bytes)) return std::nullopt;
        return run;
    }

  private:
    plat::UniqueHandle ready_, job_, done_, failed_, quit_;
    plat::Process process_;
    bool started_ = false;
    bool ok_ = false;
};

int g_pairs = kDefaultPairs;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Summary {
    std::string name;
    int pairs = 0;
    double driverMs = 0, halMs = 0, ratioMin = 0, ratioMedian = 0;
    double calmRatio = 0;  // of the fastest HAL job to the fastest driver-only job
};
std::vector<Summary> g_summaries;

// A case: the job, the HAL client's blocks, and whether the driver-only job lands its reads across as
// many bytes as those blocks hold.
struct Case {
    bool jpeg = false;
    int sheets = 1;
    plat::LONG blockCount = SheetBuffers::kDefaultBlockCount;
    bool driverAcrossBlocks = false;

    std::string name() const {
        std::string name = std::string(jpeg ? "jpeg" : "raw") + "/" + std::to_string(sheets);
        if (blockCount != SheetBuffers::kDefaultBlockCount)
            name += "/" + std::to_string(blockCount) + "-blocks";
        if (driverAcrossBlocks) name += "/driver-across";
        return name;
    }
};

// `g_pairs` rounds of one driver-only and one HAL job, in turns which goes first.
void BM_HalAgainstDriver(benchmark::State& state, const Case& c) {
    if (!rig().ok()) {
        state.SkipWithError("the prefix, kdx-simd, the installation or the service failed");
        return;
    }
    DirectDriver driver(c.jpeg);
    if (!driver.ok()) {
        state.SkipWithError("the driver did not open the simulated scanner");
        return;
    }
    ClientProcess client(c.jpeg, c.blockCount);
    if (!client.ok()) {
        state.SkipWithError("the client did not connect, open and name its buffers");
        return;
    }
    std::vector<BYTE> buffer(static_cast<std::size_t>(kBlockSize) *
                             static_cast<std::size_t>(c.driverAcrossBlocks ? c.blockCount : 1));
    // One job of each renders the pages and warms both paths.
    if (!rig().load(c.sheets) || !driver.lockedJob(buffer) || !rig().load(c.sheets) || !client.lockedJob()) {
        state.SkipWithError("a first job failed");
        return;
    }
    std::vector<double> driverTimes, halTimes, ratios;
    for (auto _ : state) {
        JobRun runs[2];  // driver-only, HAL
        for (int turn = 0; turn < 2; ++turn) {
            const bool hal = (turn == 0) == (ratios.size() % 2 == 1);
            std::optional<JobRun> took;
            if (rig().load(c.sheets)) took = hal ? client.lockedJob() : driver.lockedJob(buffer);
            if (!took) {
                state.SkipWithError(hal ? "a job through the HAL failed" : "a driver-only job failed");
                return;
            }
            runs[hal ? 1 : 0] = *took;
        }
        // A pair counts only when both jobs brought the same image bytes.
        if (runs[0].bytes != runs[1].bytes || runs[0].bytes == 0) {
            const std::string what = "the HAL job brought " + std::to_string(runs[1].bytes) +
                                     " bytes, the driver-only job " + std::to_string(runs[0].bytes);
            state.SkipWithError(what.c_str());
            return;
        }
        const double times[2] = {runs[0].seconds, runs[1].seconds};
        state.SetIterationTime(times[0] + times[1]);
        driverTimes.push_back(times[0]);
        halTimes.push_back(times[1]);
        ratios.push_back(times[1] / times[0]);
    }
    Summary summary{.name = c.name(),
                    .pairs = static_cast<int>(ratios.size()),
                    .driverMs = Median(driverTimes) * 1000,
                    .halMs = Median(halTimes) * 1000,
                    .ratioMin = *std::min_element(ratios.begin(), ratios.end()),
                    .ratioMedian = Median(ratios),
                    .calmRatio = *std::min_element(halTimes.begin(), halTimes.end()) /
                                 *std::min_element(driverTimes.begin(), driverTimes.end())};
    state.counters["driver_ms"] = summary.driverMs;
    state.counters["hal_ms"] = summary.halMs;
    state.counters["ratio_min"] = summary.ratioMin;
    state.counters["ratio_median"] = summary.ratioMedian;
    state.counters["calm_ratio"] = summary.calmRatio;
    g_summaries.push_back(summary);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == kClientArgument)
        return clientMain(std::string(argv[2]) == "jpeg", std::atoi(argv[3]));
    // --pairs=N and --cpus= are this benchmark's own; the rest go to the benchmark library.
    g_placement = DefaultPlacement();
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i > 0 && arg.rfind(kPairsOption, 0) == 0) {
            g_pairs = std::max(1, std::atoi(arg.c_str() + std::char_traits<char>::length(kPairsOption)));
        } else if (i > 0 && arg.rfind(kCpusOption, 0) == 0) {
            const std::optional<Placement> placement =
                ParsePlacement(arg.substr(std::char_traits<char>::length(kCpusOption)));
            if (!placement) {
                std::fprintf(stderr, "kdx_hal_read_bench: --cpus takes three CPU numbers R,D,C or free\n");
                return 1;
            }
            g_placement = *placement;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    const Case cases[] = {{.sheets = 1},
                          {.sheets = 4},
                          {.sheets = 4, .blockCount = kSheetBlockCount},
                          {.sheets = 4, .driverAcrossBlocks = true},
                          {.jpeg = true, .sheets = 1},
                          {.jpeg = true, .sheets = 4}};
    for (const Case& c : cases)
        benchmark::RegisterBenchmark(("BM_HalAgainstDriver/" + c.name()).c_str(),
                                     [c](benchmark::State& state) { BM_HalAgainstDriver(state, c); })
            ->UseManualTime()
            ->Iterations(g_pairs)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
    std::printf("%s\n", g_placement.describe().c_str());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Times are medians; the calm ratio is of the fastest job of each kind.
    std::printf("%-20s %6s %12s %10s %10s %13s %11s\n", "job", "pairs", "driver ms", "HAL ms", "ratio min",
                "ratio median", "calm ratio");
    for (const Summary& s : g_summaries)
        std::printf("%-20s %6d %12.1f %10.1f %10.3f %13.3f %11.3f\n", s.name.c_str(), s.pairs, s.driverMs,
                    s.halMs, s.ratioMin, s.ratioMedian, s.calmRatio);
    return 0;
}
