// The driver's scan path against the simulated scanner serving pre-rendered pages: a whole raw colour
// duplex job through the driver library's Control and Read, as the service calls them. Each job is
// followed by a plain memcpy of the same bytes; the ratio of the two rates is the figure, its min and
// median over the jobs (goal: at least 0.6). Every case sets up its own prefix and scanner each time the
// benchmark library runs it, all in one process. Each job also reports the peak resident memory of the
// process so far: the 4-sheet job runs first, so the 100-sheet job after it shows whether memory stays
// flat over a long job. A third case reports the share of the blocks' metadata documents, from the same
// job with them and without.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>
#include "lld/contract/command_words.h"
#include "lld/contract/driver_library.h"
#include "lld/contract/read_boundaries.h"
#include "lld/core/scanner_lld.h"
#include "platform/base/utf.h"
#include "platform/com/bstr.h"
#include "platform/devices/device_interface_path.h"
#include "platform/files/prefix.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "sim/in_process_scanner.h"
#include "sim/kdx_command_set.h"
#include "support/device_path_names.h"
#include "tools/kdx-install/install_command.h"
#include "tools/kdx-scan/scan_settings.h"

namespace {

using plat::BOOL;
using plat::BSTR;
using plat::BYTE;
using plat::DWORD;
using plat::TRUE;

constexpr int kSheets = 4;
constexpr int kLongJobSheets = 100;

// A prefix of its own with the scanner installed and the simulated scanner serving pre-rendered pages.
class Installed {
  public:
    Installed()
        : root_(std::filesystem::temp_directory_path() / ("kdx-bench-" + std::to_string(::getpid()))) {
        ok_ = plat::createPrefix(root_) == 0;
        ::setenv("KDX_PREFIX", root_.c_str(), 1);
        answers_ = std::make_shared<sim::KdxCommandSet>();
        answers_->update([](sim::Model& m) { m.scan.prerendered = true; });
        sim_ = std::make_unique<sim::InProcessScanner>(sim::Identity{}, answers_);
        const auto id = plat::parseDeviceInterfacePath(sim_->path());
        std::ostringstream out, err;
        const std::vector<std::string> args{"--instance", plat::toUtf8(id->instance), "--from",
                                            Driver().parent_path().string()};
        ok_ = ok_ && runKdxInstall(args, out, err) == 0;
        present_.reset(
            plat::CreateEventW(nullptr, TRUE, TRUE, devicePresentEventName(sim_->path())->c_str()));
    }
    ~Installed() {
        sim_.reset();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    bool ok() const { return ok_; }
    const std::u16string& path() const { return sim_->path(); }
    // The characters of the metadata documents the jobs have brought so far.
    std::size_t documentChars() const { return documentChars_; }
    static std::filesystem::path Driver() { return KDXJ_PATH; }
    static std::u16string Settings() {
        return ScanSettingsDocument({.mode = "color", .resolution = 300, .duplex = true});
    }

    // Loads `sheets` duplex sheets and reads one job through `read`, a Read call of the driver that
    // answers true when it succeeded; the bytes delivered, 0 on a failure. Counts the Read calls (each
    // brings one block and its metadata document) into `reads`.
    template <class ReadCall>
    std::size_t Job(std::vector<BYTE>& buffer, std::size_t& reads, int sheets, ReadCall read) {
        answers_->paper([sheets](sim::PaperStack& stack) { stack.load(sim::Feed::Adf, true, sheets); });
        std::size_t total = 0;
        for (DWORD boundary = 0; boundary != ZRNHAL_BOUNDARY_JOB; ++reads) {
            std::size_t size = buffer.size();
            plat::Bstr meta;
            if (!read(buffer.data(), &size, meta.out(), &boundary)) return 0;
            total += size;
            documentChars_ += meta.view().size();
        }
        return total;
    }

  private:
    std::filesystem::path root_;
    std::shared_ptr<sim::KdxCommandSet> answers_;
    std::unique_ptr<sim::InProcessScanner> sim_;
    plat::UniqueHandle present_;
    std::size_t documentChars_ = 0;
    bool ok_ = false;
};

// The driver library loaded as the service loads it, the scanner opened, locked and set up.
class Rig {
  public:
    Rig() {
        library_.emplace(plat::toUtf16(Installed::Driver().native()));
        ok_ = installed_.ok() && library_->Loaded() &&
              Call(nullptr, ZRNLLD_CMD_OPEN_SCANNER, installed_.path().c_str(), &handle_, sizeof handle_);
        DWORD timeout = 0;
        const std::u16string settings = Installed::Settings();
        ok_ = ok_ && CallIn(ZRNLLD_CMD_LOCK_SCANNER, &timeout, sizeof timeout) &&
              Call(handle_, ZRNLLD_CMD_SET_CURRENT, settings.c_str(), nullptr, 0);
    }
    ~Rig() {
        if (handle_) Call(handle_, ZRNLLD_CMD_CLOSE_SCANNER, nullptr, nullptr, 0);
    }
    bool ok() const { return ok_; }

    std::size_t Job(std::vector<BYTE>& buffer, std::size_t& reads, int sheets) {
        return installed_.Job(buffer, reads, sheets,
                              [this](BYTE* data, std::size_t* size, BSTR* meta, DWORD* boundary) {
                                  return library_->Read()(handle_, data, size, meta, boundary) != FALSE;
                              });
    }

  private:
    bool Call(void* device, DWORD word, const char16_t* text, void* out, std::size_t outSize) {
        plat::Bstr result;
        std::size_t size = outSize;
        return library_->Control()(device, word, text, nullptr, nullptr, 0, out, out ? &size : nullptr,
                                   result.out());
    }
    bool CallIn(DWORD word, void* in, std::size_t inSize) {
        plat::Bstr result;
        return library_->Control()(handle_, word, nullptr, nullptr, in, inSize, nullptr, nullptr,
                                   result.out());
    }

    Installed installed_;
    std::optional<DriverLibrary> library_;
    void* handle_ = nullptr;
    bool ok_ = false;
};

// The model's driver object built into this process, which can leave out the blocks' metadata documents.
class DirectDriver final : public CScannerLLD {
  public:
    using CScannerLLD::CScannerLLD;
    void BuildBlockDocuments(bool build) { m_bBuildBlockDocuments = build; }
};

// The driver object opened, locked and set up as through the library, called directly.
class DirectRig {
  public:
    DirectRig() : driver_(installed_.path()) {
        DWORD timeout = 0;
        const std::u16string settings = Installed::Settings();
        ok_ = installed_.ok() && driver_.OpenScanner() == 0 &&
              driver_.DoControlCode(ZRNLLD_CMD_LOCK_SCANNER, nullptr, nullptr, &timeout, sizeof timeout,
                                    nullptr, nullptr) == 0 &&
              driver_.DoControlCode(ZRNLLD_CMD_SET_CURRENT, settings.c_str(), nullptr, nullptr, 0, nullptr,
                                    nullptr) == 0;
    }
    ~DirectRig() { driver_.CloseScanner(); }
    bool ok() const { return ok_; }
    std::size_t documentChars() const { return installed_.documentChars(); }

    std::size_t Job(std::vector<BYTE>& buffer, std::size_t& reads, int sheets, bool documents) {
        driver_.BuildBlockDocuments(documents);
        return installed_.Job(buffer, reads, sheets,
                              [this](BYTE* data, std::size_t* size, BSTR* meta, DWORD* boundary) {
                                  return driver_.Read(data, size, meta, boundary) == 0;
                              });
    }

  private:
    Installed installed_;
    DirectDriver driver_;
    bool ok_ = false;
};

// `bytes` of a page-sized `source` through memcpy into `target`, block by block as the driver hands them
// on: the yardstick, reading the same amount of memory the simulator's pages occupy.
void CopyInBlocks(std::span<const BYTE> source, std::span<BYTE> target, std::size_t bytes) {
    std::size_t at = 0;
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t block = std::min({target.size(), bytes - done, source.size() - at});
        std::memcpy(target.data(), source.data() + at, block);
        benchmark::DoNotOptimize(target.data());
        done += block;
        at = at + block == source.size() ? 0 : at + block;
    }
}

// One duplex sheet of the job as the simulator keeps it: two 300 dpi colour letter sides.
constexpr std::size_t kSheetBytes = std::size_t{2} * 7656 * 3328;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The most resident memory the process has had, in MB.
double PeakRssMb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// False, the case skipped, when the rig did not open the scanner; else a first job has rendered the pages.
template <class AnyRig, class... JobOptions>
bool Warm(benchmark::State& state, AnyRig& rig, std::vector<BYTE>& buffer, JobOptions... options) {
    if (!rig.ok()) {
        state.SkipWithError("the driver did not open the simulated scanner");
        return false;
    }
    std::size_t reads = 0;
    if (rig.Job(buffer, reads, kSheets, options...) != 0) return true;
    state.SkipWithError("a job failed");
    return false;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_DuplexColourJob(benchmark::State& state) {
    const int sheets = static_cast<int>(state.range(0));
    Rig rig;
    std::vector<BYTE> buffer(1 << 20);
    if (!Warm(state, rig, buffer)) return;
    std::vector<BYTE> source(kSheetBytes, 0x5A), target(buffer.size());
    CopyInBlocks(source, target, source.size());  // the pages are in memory already
    std::size_t reads = 0;
    std::size_t bytes = 0;
    // Each job is followed by a memcpy of its bytes, so both see the same load: the figure is the ratio
    // of the two rates, per job.
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const std::size_t job = rig.Job(buffer, reads, sheets);
        const double driverSeconds = Seconds(std::chrono::steady_clock::now() - started);
        if (job == 0) {
            state.SkipWithError("a job failed");
            return;
        }
        state.PauseTiming();
        const auto copyStarted = std::chrono::steady_clock::now();
        CopyInBlocks(source, target, job);
        const double copySeconds = Seconds(std::chrono::steady_clock::now() - copyStarted);
        state.ResumeTiming();
        if (driverSeconds > 0 && copySeconds > 0) ratios.push_back(copySeconds / driverSeconds);
        bytes += job;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["job_bytes"] = static_cast<double>(bytes) / iterations;
    state.counters["reads_per_job"] = static_cast<double>(reads) / iterations;
    if (!ratios.empty()) {
        state.counters["ratio_to_memcpy_min"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["ratio_to_memcpy_median"] = Median(ratios);
    }
    state.counters["peak_rss_mb"] = PeakRssMb();
}

// The share of the read path the blocks' metadata documents take: the same job through the driver object
// built into this process, alternately with the documents and without, in the same run.
void BM_MetadataShare(benchmark::State& state) {
    DirectRig rig;
    std::vector<BYTE> buffer(1 << 20);
    if (!Warm(state, rig, buffer, true)) return;
    std::size_t reads = 0;
    std::chrono::steady_clock::duration with{}, without{};
    std::size_t chars = 0;  // of the documents of the jobs with them: those without bring empty ones
    for (auto _ : state) {
        for (const bool documents : {true, false}) {
            const std::size_t before = rig.documentChars();
            const auto started = std::chrono::steady_clock::now();
            if (rig.Job(buffer, reads, kSheets, documents) == 0) {
                state.SkipWithError("a job failed");
                return;
            }
            (documents ? with : without) += std::chrono::steady_clock::now() - started;
            if (documents)
                chars += rig.documentChars() - before;
            else if (rig.documentChars() != before)
                state.SkipWithError("a job without documents had one");
        }
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["with_documents_ms"] = Seconds(with) * 1000 / iterations;
    state.counters["without_documents_ms"] = Seconds(without) * 1000 / iterations;
    state.counters["document_chars"] = static_cast<double>(chars) / (static_cast<double>(reads) / 2);
    state.counters["us_per_document"] = Seconds(with - without) * 1e6 / (static_cast<double>(reads) / 2);
    if (with.count() > 0) state.counters["metadata_share"] = Seconds(with - without) / Seconds(with);
}

// The same amount of data through memcpy, on its own.
void BM_MemcpyOfTheSameBytes(benchmark::State& state) {
    const std::size_t jobBytes = static_cast<std::size_t>(state.range(0));
    std::vector<BYTE> source(kSheetBytes, 0x5A), target(1 << 20);
    for (auto _ : state)
        CopyInBlocks(source, target, jobBytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(jobBytes) * state.iterations());
}

}  // namespace

BENCHMARK(BM_DuplexColourJob)->Arg(kSheets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuplexColourJob)->Arg(kLongJobSheets)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetadataShare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyOfTheSameBytes)
    ->Arg(std::int64_t{kSheets} * static_cast<std::int64_t>(kSheetBytes))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
