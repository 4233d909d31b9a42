// The events the service passes to its scanner objects, and the service scanner's thread they start and
// stop, with a thread body of the test's own.
#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "framework/include/session_agent.h"
#include "hal/contract/hal_definitions.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "lld/contract/command_words.h"
#include "platform/base/hresult.h"
#include "platform/base/process_ids.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/message_queue.h"
#include "platform/kernel/wait.h"
#include "tests/hal/scanner/fake_driver_exports.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::DriverAnswer;
using kdx::testing::FakeDriverExports;
using kdx::testing::ResultDocument;

// Feature name the scanner logs under; the fixture sets it to errors only, so the captured lines
// are only the scanner's errors unless a test raises it, as TracesTheEvent does.
constexpr char16_t kFeature[] = u"CZRNHALScannerBase Interface";
constexpr char16_t kDataFeature[] = u"CZRNHALScannerBase Interface.Data";
// Device path given to every scanner; the expected updater and calibrator command lines in the
// last test end with it.
constexpr char16_t kPath[] = u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1&0&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
// Executable name given to the scanner as its updater; it is also the name the agent's EndProgram
// is expected to receive.
constexpr char16_t kUpdater[] = u"KDXFirmwareUpdater.exe";
// Second error line, logged after the first whenever the service scanner gives up on its thread;
// after it, later events in these tests send no driver commands and start no thread.
constexpr char16_t kNoDriverLine[] = u"The service scanner has no driver until the service restarts";

// The session agent's stand-in: records what it is asked to start and end.
class RecordingAgent final : public plat::Object<ISessionAgent> {
  public:
    // Records the command line and hands out ids counting from 7001, so the first program started
    // in a scanner's life gets 7001, which is the id the updater test expects to see ended.
    plat::HRESULT StartProgram(plat::BSTR commandLine, plat::DWORD* processId) override {
        started.emplace_back(plat::bstrView(commandLine));
        *processId = 7000 + static_cast<plat::DWORD>(started.size());
        return plat::S_OK;
    }
    // Records each ending as a name and id pair, so a test can check both what was ended and how
    // many times.
    plat::HRESULT EndProgram(plat::BSTR executableName, plat::DWORD processId) override {
        ended.emplace_back(std::u16string(plat::bstrView(executableName)), processId);
        return plat::S_OK;
    }
    std::vector<std::u16string> started;
    std::vector<std::pair<std::u16string, plat::DWORD>> ended;
};

// How the test's thread body behaves.
enum class Body {
    Serves,           // ready, then runs until the stop event
    NeverReady,       // waits for `release` without a word
    EndsAtOnce,       // returns before it is ready
    ReadyNotRunning,  // says ready with m_bThreadRunning clear, then returns
    IgnoresStop,      // ready, then waits for `release` only
};

// The real scanner with its thread body replaced by the test's own, and with its console-session
// object creation answered by an in-process recording agent; the firmware and calibration answers
// come from fields.
class EventScanner : public CZRNHALScanner {
  public:
    // The hook given to SetSleep returns at once, so any pause the scanner takes through it costs
    // the tests nothing.
    EventScanner(bool service, DriverExports exports)
        : CZRNHALScanner(nullptr, kPath, exports, u"KDXJ.dll", kUpdater, service) {
        SetSleep([](plat::DWORD) {});
    }
    // The release event is set first so the NeverReady and IgnoresStop bodies can return; stopping
    // must then succeed within 10 s, or the thread would outlive the object it runs on.
    ~EventScanner() override {
        plat::SetEvent(release.get());
        EXPECT_TRUE(StopScannerThread(10000));
    }

    // Counts each start and clears the running flag, so only the bodies that set it report a
    // running thread; beforeReady runs before any ready signal, which lets a test act while the
    // start is still waiting.
    void ScannerThread() override {
        ++starts;
        m_bThreadRunning = 0;
        if (beforeReady) beforeReady();
        switch (body) {
            case Body::Serves:
                m_bThreadRunning = 1;
                plat::SetEvent(m_hReadyEvent);
                // Serves returns only when the stop event is set, so a normal stop finishes at
                // once.
                plat::WaitForSingleObject(m_hStopEvent, plat::INFINITE);
                return;
            case Body::NeverReady:
                plat::WaitForSingleObject(release.get(), plat::INFINITE);
                // After release, records whether the scanner had already set the stop event; the
                // never-ready test expects it had.
                stopWasSet = plat::WaitForSingleObject(m_hStopEvent, 0) == plat::WAIT_OBJECT_0;
                return;
            case Body::EndsAtOnce:
                return;
            case Body::ReadyNotRunning:
                // Ready is signalled while the running flag is still clear; the test expects the
                // same outcome as for a thread that ends at once.
                plat::SetEvent(m_hReadyEvent);
                return;
            case Body::IgnoresStop:
                m_bThreadRunning = 1;
                plat::SetEvent(m_hReadyEvent);
                // IgnoresStop waits only on release, so a stop request can only time out.
                plat::WaitForSingleObject(release.get(), plat::INFINITE);
                return;
        }
    }
    bool NeedsFirmwareUpdate() override { return needsUpdate; }
    bool NeedsCalibration() override { return needsCalibration; }
    // Only the session agent's class is served, from agentObject; any other class fails with
    // E_FAIL and no object.
    plat::HRESULT CreateInConsoleSession(const plat::CLSID& clsid, const plat::IID& iid,
                                         void** ppv) override {
        if (clsid != CLSID_SessionAgent) return plat::E_FAIL;
        return agentObject->QueryInterface(iid, ppv);
    }

    bool HasThread() const { return m_hThread != nullptr; }
    bool HasEvents() const { return m_hStopEvent || m_hReadyEvent; }
    // The lock is taken because the device handle is shared with the scanner thread.
    bool Connected() {
        plat::MutexLock lock(m_csLock);
        return m_hDevice != nullptr;
    }

    Body body = Body::Serves;
    std::function<void()> beforeReady;
    // Atomic because the scanner thread increments it while the test thread reads it.
    std::atomic<int> starts{0};
    std::atomic<bool> stopWasSet{false};
    bool needsUpdate = false;
    bool needsCalibration = false;
    // Manual-reset and initially clear: once set it stays set, so every body waiting on it
    // returns, however late it starts waiting.
    plat::UniqueHandle release{plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr)};
    // Built before agent because members are initialised in declaration order; agent is a typed
    // view of the same object, used to read its records.
    plat::ComPtr<ISessionAgent> agentObject = [] {
        plat::ComPtr<ISessionAgent> made;
        plat::createObject<RecordingAgent>(nullptr, IID_ISessionAgent, made.outVoid());
        return made;
    }();
    RecordingAgent* agent = static_cast<RecordingAgent*>(agentObject.get());
};

// Copies the word's bytes in host order; on a little-endian machine 0x8000 gives the bytes 0,
// 0x80, 0, 0.
std::vector<plat::BYTE> Word(plat::DWORD value) {
    std::vector<plat::BYTE> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// A driver command as the test expects it: the word and its input bytes.
struct Sent {
    plat::DWORD word;
    std::vector<plat::BYTE> in = {};
    // The defaulted comparison compares the word and the input bytes, which lets whole vectors of
    // commands be compared in one EXPECT_EQ.
    bool operator==(const Sent&) const = default;
};

// Commands the service scanner is expected to send: open, then the resumed event after a resume,
// or the closing event before close when it stops.
const Sent kOpen{ZRNLLD_CMD_OPEN_SCANNER};
const Sent kResumed{ZRNLLD_CMD_SESSION_STATE_CHANGED, Word(ZRNHAL_EVENT_RESUMED)};
const Sent kClosing{ZRNLLD_CMD_SESSION_STATE_CHANGED, Word(ZRNHAL_EVENT_CLOSING)};
const Sent kClose{ZRNLLD_CMD_CLOSE_SCANNER};

// Lets gtest print a mismatched command; std::hex stays set on the stream, so the bytes print in
// hex too, for example 0x8000 bytes as " 0 80 0 0".
std::ostream& operator<<(std::ostream& out, const Sent& sent) {
    out << "0x" << std::hex << sent.word << " [";
    for (plat::BYTE b : sent.in)
        out << ' ' << static_cast<int>(b);
    return out << " ]";
}

class SessionStateChangedTest : public testing::Test {
  protected:
    // PeekMessageW with PM_NOREMOVE leaves messages in place but makes sure the test thread has a
    // message queue, so calls posted to it from the scanner thread have somewhere to land.
    SessionStateChangedTest() {
        logger_.setLevel(kFeature, LOG_ERROR);
        plat::MSG message{};
        plat::PeekMessageW(&message, nullptr, 0, 0, plat::PM_NOREMOVE);  // this thread's queue
    }

    std::unique_ptr<EventScanner> Make(bool service, bool driver = true) {
        // Without a driver, the scanner gets empty exports, so it has no driver to call.
        auto scanner = std::make_unique<EventScanner>(service, driver ? driver_.exports() : DriverExports{});
        return scanner;
    }
    // The service scanner with its thread running, its commands and lines forgotten.
    std::unique_ptr<EventScanner> Running(Body body = Body::Serves) {
        auto scanner = Make(true);
        scanner->body = body;
        // The arrival event starts the thread; Forget then drops the open command it sent.
        EXPECT_EQ(scanner->SessionStateChanged(0x8000), plat::S_OK);
        EXPECT_TRUE(scanner->HasThread());
        Forget();
        return scanner;
    }
    // Keeps only the word and input of each recorded driver call, dropping any other fields the
    // fake records.
    std::vector<Sent> SentCommands() const {
        std::vector<Sent> sent;
        for (const kdx::testing::DriverCall& call : driver_.calls)
            sent.push_back({call.word, call.in});
        return sent;
    }
    // Called after setup so each check sees only what the event under test caused.
    void Forget() {
        driver_.calls.clear();
        logger_.clear();
    }

    // Declared first, so it is built before and destroyed after the logger and the fake driver.
    kdx::testing::TempPrefix prefix_;
    kdx::testing::CapturingLogger logger_;
    FakeDriverExports driver_;
};

TEST_F(SessionStateChangedTest, TheServiceScannerStartsAndStopsItsThreadByTheEvent) {
    struct Case {
        const char* what;
        plat::DWORD event;
        bool running;  // the thread runs before the event
        bool driver;
        std::vector<Sent> sent;
        bool runningAfter;
        int starts;
    };
    // Each case gives the event, whether a thread ran before it, whether a driver was given, the
    // commands expected, whether a thread runs after it, and the total thread starts.
    const Case kCases[] = {
        {"arrival", 0x8000, false, true, {kOpen}, true, 1},
        {"resume after suspend", 0x4006, false, true, {kOpen, kResumed}, true, 1},
        {"automatic resume", 0x4012, false, true, {kOpen, kResumed}, true, 1},
        {"automatic resume while running", 0x4012, true, true, {kResumed}, true, 1},
        {"arrival while running", 0x8000, true, true, {}, true, 1},
        {"service stops", 0, true, true, {kClosing, kClose}, false, 1},
        {"suspend", 0x4004, true, true, {kClosing, kClose}, false, 1},
        {"removal complete", 0x8004, true, true, {kClosing, kClose}, false, 1},
        {"removal complete without a thread", 0x8004, false, true, {}, false, 0},
        {"query-remove failed", 0x8002, true, true, {}, true, 1},
        {"console connect", 1, true, true, {}, true, 1},
        {"lock", 7, false, true, {}, false, 0},
        {"arrival without a driver", 0x8000, false, false, {}, false, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Running cases come from Running(), which always has a driver; c.driver only matters for
        // the others.
        auto scanner = c.running ? Running() : Make(true, c.driver);
        Forget();
        EXPECT_EQ(scanner->SessionStateChanged(c.event), plat::S_OK);
        EXPECT_EQ(SentCommands(), c.sent);
        EXPECT_EQ(scanner->HasThread(), c.runningAfter);
        // The stop and ready events exist exactly while a thread does, so both checks expect the
        // same answer.
        EXPECT_EQ(scanner->HasEvents(), c.runningAfter);
        EXPECT_EQ(scanner->Connected(), c.runningAfter);
        EXPECT_EQ(scanner->starts.load(), c.starts);
        // Stopping the thread leaves the driver loaded; only a scanner made without one lacks it.
        EXPECT_TRUE(scanner->DriverLoaded() || !c.driver);
        EXPECT_TRUE(logger_.texts().empty());
    }
}

TEST_F(SessionStateChangedTest, AClientScannerPassesEveryEventToItsConnection) {
    struct Case {
        const char* what;
        bool driver;
        bool connected;
        std::optional<DriverAnswer> answer;
        std::vector<Sent> sent;
        plat::HRESULT expected;
        std::vector<std::u16string> lines;
    };
    // Result document carrying 0x8001; the expected error line quotes it whole.
    const std::u16string failure = ResultDocument(0x8001);
    const Case kCases[] = {
        {"connected", true, true, {}, {{ZRNLLD_CMD_SESSION_STATE_CHANGED, Word(0x8000)}}, plat::S_OK, {}},
        {"no device handle", true, false, {}, {}, plat::S_OK, {}},
        {"no driver", false, false, {}, {}, plat::S_OK, {}},
        {"the driver fails",
         true,
         true,
         DriverAnswer{0, failure},
         {{ZRNLLD_CMD_SESSION_STATE_CHANGED, Word(0x8000)}},
         ZRNHAL_RESULT_LLD_FAILED,
         {u"ccSessionStateChanged Failed: \"" + failure + u"\""}},
        {"the driver fails without a document",
         true,
         true,
         DriverAnswer{0, u"", {}, {}, {}, true},
         {{ZRNLLD_CMD_SESSION_STATE_CHANGED, Word(0x8000)}},
         ZRNHAL_RESULT_LLD_FAILED,
         {u"ccSessionStateChanged Failed: \"NULL\""}},
    };
    // A client scanner never runs a thread: it sends the event as the input of the session-state
    // command on its own connection, and without a device handle it sends nothing and still
    // returns S_OK.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        auto scanner = Make(false, c.driver);
        if (c.connected) {
            EXPECT_TRUE(scanner->OpenScanner());
        }
        Forget();
        // Only the failing cases script an answer; the others take the fake's default answer,
        // which the first case expects to succeed.
        if (c.answer) driver_.script(ZRNLLD_CMD_SESSION_STATE_CHANGED, {*c.answer});
        // A failed command gives ZRNHAL_RESULT_LLD_FAILED and one error line, which quotes the
        // result document, or NULL when the answer has none.
        EXPECT_EQ(scanner->SessionStateChanged(0x8000), c.expected);
        EXPECT_EQ(SentCommands(), c.sent);
        EXPECT_EQ(logger_.texts(), c.lines);
        EXPECT_FALSE(scanner->HasThread());
    }
}

TEST_F(SessionStateChangedTest, TracesTheEvent) {
    // Raising both features to information adds the entered line, the event in hex and the exited
    // line with the result; the client scanner is used so no thread is started.
    logger_.setLevel(kFeature, LOG_INFORMATION);
    logger_.setLevel(kDataFeature, LOG_INFORMATION);
    auto scanner = Make(false);
    Forget();
    EXPECT_EQ(scanner->SessionStateChanged(0x4012), plat::S_OK);
    EXPECT_EQ(logger_.texts(),
              (std::vector<std::u16string>{u"CZRNHALScannerBase::SessionStateChanged Entered.",
                                           u"CZRNHALScannerBase::SessionStateChanged: dwEventType = 0x4012",
                                           u"CZRNHALScannerBase::SessionStateChanged Exited: (0x00000000)"}));
}

// Events that reach the scanner while a start waits for its thread are held and applied after the
// start, in the order they came.
TEST_F(SessionStateChangedTest, EventsArrivingWhileTheThreadStartsAreHandledAfterItInTheirOrder) {
    struct Case {
        const char* what;
        std::vector<plat::DWORD> nested;
        std::vector<Sent> sent;
        bool runningAfter;
        int starts;
    };
    const Case kCases[] = {
        {"removal", {0x8004}, {kOpen, kClosing, kClose}, false, 1},
        {"removal then arrival", {0x8004, 0x8000}, {kOpen, kClosing, kClose, kOpen}, true, 2},
        {"arrival", {0x8000}, {kOpen}, true, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        auto scanner = Make(true);
        Forget();
        // The test thread runs SessionStateChanged and, as the comment below says, pumps its queue
        // while waiting, so calls posted to it run inside that wait.
        const plat::DWORD service = plat::GetCurrentThreadId();
        plat::UniqueHandle delivered(plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr));
        EventScanner* target = scanner.get();
        // Only the first start's thread delivers them, inside the start's pumping wait.
        scanner->beforeReady = [&, target] {
            // Only the first start posts; in "removal then arrival" the second start would
            // otherwise post again and block on delivered, which is already set.
            if (target->starts.load() != 1) return;
            plat::postThreadCall(service, [&, target] {
                for (const plat::DWORD event : c.nested)
                    EXPECT_EQ(target->SessionStateChanged(event), plat::S_OK);
                // The nested events return S_OK without acting: the thread being started is still
                // there when they return.
                EXPECT_TRUE(target->HasThread());  // not yet stopped: kept for later
                plat::SetEvent(delivered.get());
            });
            // The scanner thread holds off its ready signal until the nested events were
            // delivered, so they are sure to arrive during the start.
            plat::WaitForSingleObject(delivered.get(), plat::INFINITE);
        };
        // For "removal then arrival": open from the first start, closing and close for the held
        // removal, then open again for the held arrival, making two starts.
        EXPECT_EQ(scanner->SessionStateChanged(0x8000), plat::S_OK);
        EXPECT_EQ(SentCommands(), c.sent);
        EXPECT_EQ(scanner->HasThread(), c.runningAfter);
        EXPECT_EQ(scanner->starts.load(), c.starts);
        EXPECT_TRUE(logger_.texts().empty());
    }
}

TEST_F(SessionStateChangedTest, AFailedConnectClosesTheEventsAndKeepsTheDriver) {
    auto scanner = Make(true);
    driver_.script(ZRNLLD_CMD_OPEN_SCANNER,
                   std::vector<DriverAnswer>(10, DriverAnswer{0, ResultDocument(1)}));
    EXPECT_EQ(scanner->SessionStateChanged(0x8000), plat::S_OK);
    EXPECT_EQ(SentCommands(), std::vector<Sent>(10, kOpen));
    EXPECT_FALSE(scanner->HasThread());
    EXPECT_FALSE(scanner->HasEvents());
    EXPECT_TRUE(scanner->DriverLoaded());
    EXPECT_EQ(scanner->starts.load(), 0);
    EXPECT_TRUE(logger_.texts().empty());
    // The next arrival tries again.
    Forget();
    // With the script used up, the fake's default answers let the next arrival connect and start
    // the thread.
    EXPECT_EQ(scanner->SessionStateChanged(0x8000), plat::S_OK);
    EXPECT_TRUE(scanner->HasThread());
}

TEST_F(SessionStateChangedTest, AThreadThatEndsBeforeItIsReadyLeavesTheScannerWithoutADriver) {
    // Both bodies end the first start without a usable ready thread; the expected outcome is the
    // same for each.
    for (const Body body : {Body::EndsAtOnce, Body::ReadyNotRunning}) {
        SCOPED_TRACE(body == Body::EndsAtOnce ? "ends at once" : "ready but not running");
        auto scanner = Make(true);
        scanner->body = body;
        Forget();
        EXPECT_EQ(scanner->SessionStateChanged(0x8000), plat::S_OK);
        // The scanner still closes what it opened: closing, close, and then the driver is
        // unloaded.
        EXPECT_EQ(SentCommands(), (std::vector<Sent>{kOpen, kClosing, kClose}));
        EXPECT_FALSE(scanner->HasThread());
        EXPECT_FALSE(scanner->HasEvents());
        EXPECT_FALSE(scanner->Connected());
        EXPECT_FALSE(scanner->DriverLoaded());
        EXPECT_EQ(logger_.texts(), (std::vector<std::u16string>{
                                       u"The scanner thread ended before it was ready", kNoDriverLine}));
        Forget();
        // After that, arrival, resume and removal all return S_OK without calling any driver or
        // starting another thread.
        for (const plat::DWORD event : {0x8000u, 0x4012u, 0x8004u})
            EXPECT_EQ(scanner->SessionStateChanged(event), plat::S_OK);
        EXPECT_TRUE(driver_.calls.empty());
        EXPECT_EQ(scanner->starts.load(), 1);
    }
}

TEST_F(SessionStateChangedTest, AThreadThatIsNeverReadyIsToldToStopAndLeftRunning) {
    auto scanner = Make(true);
    scanner->body = Body::NeverReady;
    // The timeout is cut to 50 ms so the wait for a ready signal ends quickly; the elapsed time
    // shows the scanner really waited that long.
    scanner->SetThreadStartStopTimeout(50);
    Forget();
    const plat::ULONGLONG before = plat::GetTickCount64();
    EXPECT_EQ(scanner->SessionStateChanged(0x8000), plat::S_OK);
    EXPECT_GE(plat::GetTickCount64() - before, 50u);
    EXPECT_TRUE(scanner->ThreadAbandoned());
    // Its connection and driver are the thread's: nothing was closed or cleared under it.
    EXPECT_EQ(SentCommands(), (std::vector<Sent>{kOpen}));
    EXPECT_TRUE(scanner->Connected());
    EXPECT_TRUE(scanner->HasEvents());
    EXPECT_EQ(logger_.texts(),
              (std::vector<std::u16string>{u"The scanner thread did not answer in 50 ms; it is left running",
                                           kNoDriverLine}));
    Forget();
    // An abandoned thread blocks every later event: none of these reaches the driver or starts a
    // thread.
    for (const plat::DWORD event : {0x8004u, 0x8000u, 0x4012u})
        EXPECT_EQ(scanner->SessionStateChanged(event), plat::S_OK);
    EXPECT_TRUE(driver_.calls.empty());
    EXPECT_EQ(scanner->starts.load(), 1);
    // The owner keeps the object until the thread has ended.
    EXPECT_FALSE(scanner->StopScannerThread(0));
    plat::SetEvent(scanner->release.get());
    EXPECT_TRUE(scanner->StopScannerThread(10000));
    EXPECT_TRUE(scanner->stopWasSet.load());
}

TEST_F(SessionStateChangedTest, AThreadThatDoesNotStopIsLeftRunningWithItsConnection) {
    auto scanner = Running(Body::IgnoresStop);
    scanner->SetThreadStartStopTimeout(50);
    // The removal's stop times out after 50 ms, so neither the closing event nor close is sent and
    // the connection stays open for the thread.
    EXPECT_EQ(scanner->SessionStateChanged(0x8004), plat::S_OK);
    EXPECT_TRUE(scanner->ThreadAbandoned());
    EXPECT_TRUE(driver_.calls.empty());
    EXPECT_TRUE(scanner->Connected());
    EXPECT_EQ(logger_.texts(),
              (std::vector<std::u16string>{u"The scanner thread did not answer in 50 ms; it is left running",
                                           kNoDriverLine}));
    Forget();
    EXPECT_EQ(scanner->SessionStateChanged(0x8000), plat::S_OK);
    EXPECT_TRUE(driver_.calls.empty());
    EXPECT_EQ(scanner->starts.load(), 1);
}

TEST_F(SessionStateChangedTest, StartsTheUpdaterAndCalibratorInTheConsoleSessionAndEndsTheUpdater) {
    // Each arrival event is paired with each removal event, every pair on a new scanner.
    for (const plat::DWORD arrival : {1u, 5u, 0x8000u}) {
        for (const plat::DWORD removal : {0u, 0x8004u}) {
            SCOPED_TRACE(testing::Message() << std::hex << arrival << " then " << removal);
            auto scanner = Make(true);
            scanner->needsUpdate = true;
            scanner->needsCalibration = true;
            EXPECT_EQ(scanner->SessionStateChanged(arrival), plat::S_OK);
            // The updater runs from its full path, quoted, with the device path and 1; the
            // calibrator runs by name with the device path.
            EXPECT_EQ(scanner->agent->started,
                      (std::vector<std::u16string>{
                          u"\"C:\\Program Files (x86)\\Common Files\\Brantomel\\KDXFirmwareUpdater.exe\" " +
                              std::u16string(kPath) + u" 1",
                          u"ZRNScannerCalibratorQT57.exe " + std::u16string(kPath)}));
            EXPECT_EQ(scanner->SessionStateChanged(removal), plat::S_OK);
            // The removal ends only the updater, by its name and the id 7001 it was given at
            // start.
            EXPECT_EQ(scanner->agent->ended,
                      (std::vector<std::pair<std::u16string, plat::DWORD>>{{kUpdater, 7001}}));
            // Ended once: the process id was cleared.
            EXPECT_EQ(scanner->SessionStateChanged(removal), plat::S_OK);
            EXPECT_EQ(scanner->agent->ended.size(), 1u);
        }
    }
    // Without firmware update or calibration needs, an arrival starts nothing in the console
    // session.
    auto scanner = Make(true);
    EXPECT_EQ(scanner->SessionStateChanged(0x8000), plat::S_OK);
    EXPECT_TRUE(scanner->agent->started.empty());
}

}  // namespace
