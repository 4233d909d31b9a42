/*
 * Tests the diagnostics runtime: starting and stopping it per module, loading the configured
 * emitter library, feature levels read from the configuration and changed at run time, and swaps
 * or stops while several threads log. The test emitter libraries call back into TestEmitterLine
 * and TestEmitterUnloaded, exported from this executable. These collect lines and unload counts by
 * tag under one mutex and wake WaitForReports through a condition variable. DiagModule loads a
 * separately built library with its own copy of the support code, so two modules share one
 * process. Records reads back the log file after asking the real emitter to flush.
 */
#include "support/diagnostics.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include "platform/base/mutex.h"
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/files/virtual_path.h"
#include "support/diag_change_event.h"
#include "support/diag_config.h"
#include "support/logging_mixin.h"
#include "support/traced_call.h"
#include "tests/testing/read_file.h"
#include "tests/testing/temp_prefix.h"
#include "tools/kdx-emitter/log_record.h"

// What the test emitters report, by tag ("A", "B").
namespace {

// One line as a test emitter passed it to TestEmitterLine; defaulted equality lets tests compare
// whole lines.
struct EmittedLine {
    std::u16string application;
    DWORD level;
    std::u16string feature;
    std::u16string text;
    bool operator==(const EmittedLine&) const = default;
};

// Keyed by emitter tag. operator[] on a tag not yet seen adds an empty entry, so wait conditions
// read zero or empty for it, which is why done takes a non-const Reported.
struct Reported {
    std::map<std::string, std::vector<EmittedLine>> lines;
    std::map<std::string, int> unloads;
};

struct EmitterReports {
    plat::Mutex lock;
    plat::CondVar changed;
    // Read and written only with lock held; changed is signaled after each update.
    Reported reported PLAT_GUARDED_BY(lock);
};

// Never destroyed: an emitter that stays loaded reports its unloading at the very end of the process.
EmitterReports& Reports() {
    static EmitterReports* reports = new EmitterReports;
    return *reports;
}

}  // namespace

// Called by a test emitter for each line it receives. The lock is released before notifying, so
// woken waiters do not block on it at once.
extern "C" [[gnu::visibility("default")]] void TestEmitterLine(const char* tag, const char16_t* application,
                                                               DWORD level, const char16_t* feature,
                                                               const char16_t* text) {
    EmitterReports& r = Reports();
    {
        const plat::MutexLock guard(r.lock);
        // The emitter's pointers are copied into owned strings, so they need not outlive the call.
        r.reported.lines[tag].push_back({application, level, feature, text});
    }
    r.changed.notifyAll();
}

extern "C" [[gnu::visibility("default")]] void TestEmitterUnloaded(const char* tag) {
    EmitterReports& r = Reports();
    {
        const plat::MutexLock guard(r.lock);
        ++r.reported.unloads[tag];
    }
    r.changed.notifyAll();
}

namespace {

using kdx::diag::LogRecord;
using namespace std::chrono_literals;

constexpr const char16_t* kMakerFolder = u"C:\\Program Files\\Common Files\\Brantomel\\";

// Waits (on the reports' condition) until `done` holds; false after 20 s.
bool WaitForReports(const std::function<bool(Reported&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    EmitterReports& r = Reports();
    plat::MutexLock lock(r.lock);
    while (!done(r.reported))
        if (!r.changed.waitUntil(lock, deadline)) return done(r.reported);
    return true;
}

std::vector<EmittedLine> LinesFrom(const std::string& tag) {
    EmitterReports& r = Reports();
    const plat::MutexLock guard(r.lock);
    // Returns a copy taken under the lock, so callers can read it while emitters keep appending.
    return r.reported.lines[tag];
}

std::size_t LinesOf(const std::string& tag) {
    return LinesFrom(tag).size();
}

int UnloadsOf(const std::string& tag) {
    EmitterReports& r = Reports();
    const plat::MutexLock guard(r.lock);
    return r.reported.unloads[tag];
}

// Waits until `done` holds for state that no report announces (a level another thread sets).
bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Spins with yield instead of waiting, because nothing signals these changes. Callers may log
    // inside done so each retry also sends a new line.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// The stand-in driver library, loaded for one test.
class DiagModule {
  public:
    // RTLD_LOCAL keeps the library's symbols, and so its diagnostics state, apart from this
    // program's copy. RTLD_NOW makes an unresolved symbol fail the open at once. A failed open is
    // reported and leaves every entry point null, which loaded() detects.
    DiagModule() : handle_(::dlopen(DIAG_MODULE, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) {
            ADD_FAILURE() << ::dlerror();
            return;
        }
        start = reinterpret_cast<void (*)(const char16_t*, const char16_t*)>(::dlsym(handle_, "DiagStart"));
        stop = reinterpret_cast<void (*)()>(::dlsym(handle_, "DiagStop"));
        log = reinterpret_cast<void (*)(DWORD, const char16_t*)>(::dlsym(handle_, "DiagLog"));
        level = reinterpret_cast<DWORD (*)()>(::dlsym(handle_, "DiagLevel"));
    }
    DiagModule(const DiagModule&) = delete;
    DiagModule& operator=(const DiagModule&) = delete;
    ~DiagModule() {
        if (handle_) ::dlclose(handle_);
    }
    bool loaded() const { return handle_ && start && stop && log && level; }
    // Unloads now and clears the handle so the destructor does not close it again. The entry
    // points stay set but are only callable while something else keeps the library loaded.
    void close() { ::dlclose(std::exchange(handle_, nullptr)); }
    static bool IsLoaded() {
        // RTLD_NOLOAD only finds a library that is already loaded and never loads it; the extra
        // reference it takes is dropped at once.
        void* again = ::dlopen(DIAG_MODULE, RTLD_NOW | RTLD_NOLOAD);
        if (again) ::dlclose(again);
        return again != nullptr;
    }

    void (*start)(const char16_t*, const char16_t*) = nullptr;
    void (*stop)() = nullptr;
    void (*log)(DWORD, const char16_t*) = nullptr;
    DWORD (*level)() = nullptr;

  private:
    void* handle_;
};

// Logs through a logging object of this program's own support copy.
void LogHere(LoggingMixin& log, DWORD level, const char16_t* text) {
    // Does what the library's DiagLog does, for this program's copy, but only for errors and
    // warnings.
    if (!(log._getFeatureFlag() & level) || !log.GetLogObject()) return;
    if (level == LOG_ERROR) log._LogFmtError(u"%s", text);
    if (level == LOG_WARNING) log._LogFmtWarn(u"%s", text);
}

class Diagnostics : public testing::Test {
  public:
    void SetUp() override {
        EmitterReports& r = Reports();
        const plat::MutexLock guard(r.lock);
        // The reports outlive each test, so what earlier emitters reported is cleared here.
        r.reported = {};
    }
    // Stops this program's diagnostics after every test, including one that failed part way.
    void TearDown() override { StopDiagnostics(); }

    // Copies a built library into the prefix; returns its virtual path.
    std::u16string install(const char* built, const std::u16string& virtualPath) {
        // The virtual path must map into the prefix, since the optional is dereferenced without a
        // check.
        const auto native = plat::nativePath(virtualPath);
        std::filesystem::create_directories(native->parent_path());
        std::filesystem::copy_file(built, *native, std::filesystem::copy_options::overwrite_existing);
        return virtualPath;
    }
    std::u16string installInMakerFolder(const char* built, const char16_t* name) {
        return install(built, kMakerFolder + std::u16string(name));
    }

    static void SetLevel(const char16_t* module, const char16_t* feature, DWORD level) {
        ASSERT_EQ(WriteDiagFeatureLevel(u"Brantomel", module, feature, level), 0);
    }
    static void SetEmitter(const std::u16string& path) { ASSERT_EQ(WriteDiagEmitterPath(path), 0); }

    // The records of the diagnostics log, once kdx-emitter has written everything it was given.
    std::vector<LogRecord> Records() {
        // With RTLD_NOLOAD the emitter is found only if diagnostics loaded it, and
        // weakly_canonical names the file by its resolved path. Flush is called when the library
        // exports it, so the file holds every line before it is parsed.
        const auto emitter = plat::nativePath(kMakerFolder + std::u16string(u"kdx-emitter.dll"));
        if (void* loaded =
                ::dlopen(std::filesystem::weakly_canonical(*emitter).c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            if (auto flush = reinterpret_cast<void (*)()>(::dlsym(loaded, "Flush"))) flush();
            ::dlclose(loaded);
        }
        return kdx::diag::ParseLogRecords(kdx::testing::readFile(*plat::nativePath(kdx::diag::kLogFile)));
    }

    kdx::testing::TempPrefix prefix_;
};

// What a test compares of a record: all but the time stamp.
struct Seen {
    std::u16string application;
    DWORD processId, threadId, level;
    std::u16string feature, text;
    bool operator==(const Seen&) const = default;
};
std::vector<Seen> Summaries(const std::vector<LogRecord>& records) {
    std::vector<Seen> out;
    for (const LogRecord& r : records)
        out.push_back({r.application, r.processId, r.threadId, r.level, r.feature, r.text});
    return out;
}
// Lets gtest print a Seen in failure messages.
void PrintTo(const Seen& s, std::ostream* os) {
    *os << plat::toUtf8(s.application) << ' ' << s.processId << ' ' << s.threadId << ' ' << s.level << ' '
        << plat::toUtf8(s.feature) << ' ' << plat::toUtf8(s.text);
}

TEST_F(Diagnostics, WithoutAConfigurationNothingIsLogged) {
    StopDiagnostics();  // before any start: only the names are cleared
    installInMakerFolder(KDX_EMITTER, u"kdx-emitter.dll");
    DiagModule driver;
    ASSERT_TRUE(driver.loaded());

    StartDiagnostics(u"Brantomel", u"KDXHAL");
    driver.start(u"Brantomel", u"KDX");
    // No emitter is configured, so no logger is installed and the probe's level reads as 0.
    EXPECT_EQ(GetLogObjectHolder()->m_pLogger.load(), nullptr);
    LoggingMixin probe(u"ModuleProbe");
    LogHere(probe, LOG_ERROR, u"never");
    driver.log(LOG_ERROR, u"never");
    EXPECT_EQ(probe._getFeatureFlag(), 0u);
    // Neither the log file nor its folder is created when nothing is configured.
    EXPECT_FALSE(std::filesystem::exists(*plat::nativePath(kdx::diag::kLogFile)));
    EXPECT_FALSE(std::filesystem::exists(*plat::nativePath(kdx::diag::kLogFolder)));
    driver.stop();
}

TEST_F(Diagnostics, TwoModulesOfOneProcessReachTheLogWithTheirNamesAndLevels) {
    // The real emitter writes the log file that Records parses.
    SetEmitter(installInMakerFolder(KDX_EMITTER, u"kdx-emitter.dll"));
    SetLevel(u"KDXHAL", u"ModuleProbe", LOG_ERROR);
    SetLevel(u"KDX", u"ModuleProbe", LOG_ERROR | LOG_WARNING);
    DiagModule driver;
    ASSERT_TRUE(driver.loaded());

    StartDiagnostics(u"Brantomel", u"KDXHAL");
    StartDiagnostics(u"Other", u"NOTUSED");  // running already: changes nothing
    driver.start(u"Brantomel", u"KDX");
    ASSERT_NE(GetLogObjectHolder()->m_pLogger.load(), nullptr);
    LoggingMixin probe(u"ModuleProbe");
    LogHere(probe, LOG_ERROR, u"service error");
    LogHere(probe, LOG_WARNING, u"service warning, switched off");
    driver.log(LOG_ERROR, u"driver error");
    driver.log(LOG_WARNING, u"driver warning");

    const DWORD pid = plat::GetCurrentProcessId(), tid = plat::GetCurrentThreadId();
    // Levels 1 and 2 are those of the error and warning lines. Each feature is prefixed with the
    // module name passed to start. The service warning is absent because KDXHAL allows errors
    // only.
    std::vector<Seen> expected = {
        {u"Brantomel", pid, tid, 1, u"KDXHAL.ModuleProbe", u"service error"},
        {u"Brantomel", pid, tid, 1, u"KDX.ModuleProbe", u"driver error"},
        {u"Brantomel", pid, tid, 2, u"KDX.ModuleProbe", u"driver warning"},
    };
    EXPECT_EQ(Summaries(Records()), expected);

    // A level changed at run time takes effect for the next line, in that module only.
    SetLevel(u"KDXHAL", u"ModuleProbe", LOG_WARNING);
    SetLevel(u"KDX", u"ModuleProbe", 0);
    // Expects 2 with both this program and the library started.
    EXPECT_EQ(NotifyDiagConfigChanged(), 2u);
    // The new levels are applied on another thread, so the test polls until both copies report
    // them.
    ASSERT_TRUE(WaitUntil([&] { return probe._getFeatureFlag() == LOG_WARNING && driver.level() == 0; }));
    LogHere(probe, LOG_ERROR, u"service error, switched off");
    LogHere(probe, LOG_WARNING, u"service warning");
    driver.log(LOG_ERROR, u"driver error, switched off");
    expected.push_back({u"Brantomel", pid, tid, 2, u"KDXHAL.ModuleProbe", u"service warning"});
    EXPECT_EQ(Summaries(Records()), expected);

    // Both modules registered their features; the configuration lists them apart.
    std::vector<DiagModuleFeatures> modules;
    // KDX is listed before KDXHAL, and each lists ModuleProbe together with ModuleProbe.Data.
    ASSERT_EQ(ReadDiagModules(modules), 0);
    ASSERT_EQ(modules.size(), 2u);
    const std::vector<std::u16string> registered = {u"ModuleProbe", u"ModuleProbe.Data"};
    EXPECT_EQ(modules[0].module, u"KDX");
    EXPECT_EQ(modules[0].registered, registered);
    EXPECT_EQ(modules[1].module, u"KDXHAL");
    EXPECT_EQ(modules[1].registered, registered);
    driver.stop();
}

// A library that cannot be the emitter: lines are dropped, levels still follow the configuration, and a
// later change to a valid emitter makes lines flow without a restart. Only a path outside the maker's
// library folder is reported, once, however often the configuration is read again.
TEST_F(Diagnostics, EmitterLoadFailuresDropLinesUntilAValidEmitterIsConfigured) {
    struct Case {
        const char* name;
        std::function<std::u16string(Diagnostics&)> path;
        bool refused;
    };
    // refused marks the paths that are outside the maker folder once '..' and links are resolved,
    // or that are not absolute. The other failures drop lines without a message.
    const Case cases[] = {
        {"outside the maker folder",
         [](Diagnostics& t) { return t.install(TEST_EMITTER_B, u"C:\\ProgramData\\Elsewhere\\emitter.dll"); },
         true},
        {"climbing out with ..",
         [](Diagnostics& t) {
             t.install(TEST_EMITTER_B, u"C:\\Program Files\\Common Files\\emitter.dll");
             return std::u16string(kMakerFolder) + u"..\\emitter.dll";
         },
         true},
        {"a link in the folder to a library outside",
         [](Diagnostics& t) {
             const auto target =
                 plat::nativePath(t.install(TEST_EMITTER_B, u"C:\\Users\\Public\\emitter.dll"));
             const auto link = plat::nativePath(std::u16string(kMakerFolder) + u"linked.dll");
             std::filesystem::create_symlink(*target, *link);
             return std::u16string(kMakerFolder) + u"linked.dll";
         },
         true},
        {"a relative name", [](Diagnostics&) { return std::u16string(u"emitter.dll"); }, true},
        {"a missing file", [](Diagnostics&) { return std::u16string(kMakerFolder) + u"missing.dll"; }, false},
        {"a library without Emit",
         [](Diagnostics& t) { return t.installInMakerFolder(NO_EMIT_LIBRARY, u"noemit.dll"); }, false},
        {"not a library",
         [](Diagnostics&) {
             const std::u16string path = std::u16string(kMakerFolder) + u"text.dll";
             std::ofstream(*plat::nativePath(path)) << "not a library\n";
             return path;
         },
         false},
    };
    const std::u16string good = installInMakerFolder(TEST_EMITTER_A, u"emitterA.dll");
    SetLevel(u"KDXHAL", u"ModuleProbe", LOG_ERROR);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs again to clear the previous case's reports. The fixture's prefix stays, so
        // earlier installs remain.
        SetUp();
        const std::u16string bad = c.path(*this);
        SetEmitter(bad);
        // stderr is captured before the start so that a refusal printed during loading is caught.
        testing::internal::CaptureStderr();
        StartDiagnostics(u"Brantomel", u"KDXHAL");
        LoggingMixin probe(u"ModuleProbe");
        // The level still follows the configuration even though no emitter loaded.
        EXPECT_EQ(probe._getFeatureFlag(), DWORD{LOG_ERROR});
        LogHere(probe, LOG_ERROR, u"dropped");
        NotifyDiagConfigChanged();  // read again with the same path: not reported again
        SetEmitter(good);
        NotifyDiagConfigChanged();
        // Keeps logging until emitter A has a line, since the change is applied on another thread.
        ASSERT_TRUE(WaitUntil([&] {
            LogHere(probe, LOG_ERROR, u"flowing");
            return LinesOf("A") > 0;
        }));
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string refusal = "Diagnostics: the emitter " + plat::toUtf8(bad) +
                                    " is not loaded because it is outside C:\\Program Files\\Common "
                                    "Files\\Brantomel\\\n";
        EXPECT_EQ(errors, c.refused ? refusal : "");
        // None of B's copies were ever loaded, so none of its lines arrive.
        EXPECT_EQ(LinesOf("B"), 0u);
        // The dropped line never reached A; A's first line is one sent after the switch.
        EXPECT_EQ(LinesFrom("A").front(),
                  (EmittedLine{u"Brantomel", LOG_ERROR, u"KDXHAL.ModuleProbe", u"flowing"}));
        StopDiagnostics();
    }
}

TEST_F(Diagnostics, GoingBackToAnEmitterAfterABadPathLoadsItAgain) {
    const std::u16string a = installInMakerFolder(TEST_EMITTER_A, u"emitterA.dll");
    SetEmitter(a);
    SetLevel(u"KDXHAL", u"ModuleProbe", LOG_ERROR);
    StartDiagnostics(u"Brantomel", u"KDXHAL");
    LoggingMixin probe(u"ModuleProbe");
    LogHere(probe, LOG_ERROR, u"one");
    EXPECT_EQ(LinesOf("A"), 1u);

    SetEmitter(std::u16string(kMakerFolder) + u"missing.dll");
    NotifyDiagConfigChanged();
    // Switching to a missing file unloads A. The test waits for A's unload report before logging
    // the line that must be dropped.
    ASSERT_TRUE(WaitForReports([](Reported& r) { return r.unloads["A"] == 1; }));
    LogHere(probe, LOG_ERROR, u"dropped");

    SetEmitter(a);
    NotifyDiagConfigChanged();
    ASSERT_TRUE(WaitUntil([&] {
        LogHere(probe, LOG_ERROR, u"again");
        return LinesOf("A") > 1;
    }));
    // Setting A's path again loads it anew, so the second line is the first one after the reload
    // and the dropped line is absent.
    const std::vector<EmittedLine> lines = LinesFrom("A");
    EXPECT_EQ(lines[0].text, u"one");
    EXPECT_EQ(lines[1].text, u"again");
}

// Logging threads that count their lines; every line is sent through `log`.
class Burst {
  public:
    // Each thread logs as fast as it can until stop; a line counts as sent only after log returns.
    Burst(int threads, std::function<void(int thread, int n)> log) {
        for (int t = 0; t < threads; ++t)
            threads_.emplace_back([this, t, log] {
                for (int n = 0; !stop_.load(); ++n) {
                    log(t, n);
                    sent_.fetch_add(1);
                }
            });
    }
    ~Burst() { stop(); }
    // A second call finds the threads joined and just returns the count, so the destructor may
    // call it after an explicit stop.
    std::size_t stop() {
        stop_.store(true);
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
        return sent_.load();
    }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> sent_{0};
    std::vector<std::thread> threads_;
};

TEST_F(Diagnostics, AnEmitterSwapDuringABurstLosesNoLineAndUnloadsTheOldEmitterSafely) {
    const std::u16string a = installInMakerFolder(TEST_EMITTER_A, u"emitterA.dll");
    const std::u16string b = installInMakerFolder(TEST_EMITTER_B, u"emitterB.dll");
    SetEmitter(a);
    SetLevel(u"KDXHAL", u"ModuleProbe", LOG_ERROR);
    StartDiagnostics(u"Brantomel", u"KDXHAL");
    LoggingMixin probe(u"ModuleProbe");
    std::size_t sent = 0;
    {
        Burst burst(4, [&](int, int) { LogHere(probe, LOG_ERROR, u"line"); });
        for (int swap = 0; swap < 6; ++swap) {
            // Even swaps go to B and odd ones back to A. So after swap k the old emitter has
            // unloaded k/2+1 times: swaps 0 and 1 each need one unload, swaps 2 and 3 need two.
            const bool toB = swap % 2 == 0;
            SetEmitter(toB ? b : a);
            NotifyDiagConfigChanged();
            // The old emitter is unloaded once no call runs in it, and the new one receives lines.
            const std::string from = toB ? "A" : "B", to = toB ? "B" : "A";
            const int unloads = swap / 2 + 1;
            ASSERT_TRUE(WaitForReports([&](Reported& r) { return r.unloads[from] == unloads; }));
            const std::size_t before = LinesOf(to);
            // A new line at the target shows that the burst kept flowing after the swap.
            ASSERT_TRUE(WaitForReports([&](Reported& r) { return r.lines[to].size() > before; }));
        }
        sent = burst.stop();
    }
    EXPECT_EQ(LinesOf("A") + LinesOf("B"), sent);  // each line went to exactly one emitter
}

TEST_F(Diagnostics, StopDuringABurstFromSeveralThreadsIsSafe) {
    SetEmitter(installInMakerFolder(TEST_EMITTER_A, u"emitterA.dll"));
    SetLevel(u"KDXHAL", u"ModuleProbe", LOG_ERROR | LOG_INFORMATION);
    SetLevel(u"KDXHAL", u"ModuleProbe.Data", LOG_INFORMATION);
    LoggingMixin shared(u"ModuleProbe");
    Burst burst(4, [&](int, int n) {
        // A trace keeps its logger from entry to exit, across a stop that happens meanwhile; new objects
        // bind while the sink goes and comes.
        TracedCall trace(shared, u"Burst::Call");
        HRESULT hr = 0;
        trace.input(&hr, u"n = %d", n);
        LogHere(shared, LOG_ERROR, u"burst");
        LoggingMixin fresh(u"ModuleProbe");
        LogHere(fresh, LOG_ERROR, u"fresh");
    });
    for (int round = 0; round < 10; ++round) {
        StartDiagnostics(u"Brantomel", u"KDXHAL");
        const std::size_t before = LinesOf("A");
        ASSERT_TRUE(WaitForReports([&](Reported& r) { return r.lines["A"].size() > before; }));
        // After each stop the holder has no logger, while the threads keep logging and making new
        // objects.
        StopDiagnostics();
        EXPECT_EQ(GetLogObjectHolder()->m_pLogger.load(), nullptr);
    }
    burst.stop();
    EXPECT_EQ(UnloadsOf("A"), 0);  // the emitter stays loaded after a stop
}

TEST_F(Diagnostics, ALibraryUnloadsAfterItsLastStopAndStaysWhileDiagnosticsRun) {
    SetEmitter(installInMakerFolder(TEST_EMITTER_A, u"emitterA.dll"));
    SetLevel(u"KDX", u"ModuleProbe", LOG_ERROR);
    {
        DiagModule driver;
        ASSERT_TRUE(driver.loaded());
        driver.start(u"Brantomel", u"KDX");
        driver.log(LOG_ERROR, u"open");
        // Stop and then close leave nothing holding the library, so it unloads.
        driver.stop();
        driver.close();
        EXPECT_FALSE(DiagModule::IsLoaded());
    }
    EXPECT_EQ(LinesOf("A"), 1u);
    {
        DiagModule driver;
        ASSERT_TRUE(driver.loaded());
        driver.start(u"Brantomel", u"KDX");
        // The entry point is copied before close and stays callable only while the library remains
        // loaded.
        auto stop = driver.stop;
        driver.close();
        EXPECT_TRUE(DiagModule::IsLoaded());  // its diagnostics thread keeps it
        // Whoever stops holds the library, as the service holds the driver while it calls into it.
        void* held = ::dlopen(DIAG_MODULE, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(held, nullptr);
        // Stopping releases the hold that kept the library loaded; held keeps its code mapped
        // until stop returns.
        stop();
        ::dlclose(held);
        // With held closed, no reference is left and the library is gone.
        EXPECT_FALSE(DiagModule::IsLoaded());
    }
}

}  // namespace
