// The service module's client scanners, their release when the client has ended, and the gating of the
// service scanner's button polling, over a fake process table and console session.
#include <gtest/gtest.h>
#include <unistd.h>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include "hal/contract/hal_definitions.h"
#include "hal/scanner/hal_scanner_t.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "hal/service/service_module_base.h"
#include "hal/service/zrn_hal_service_module_t.h"
#include "platform/base/process_ids.h"
#include "platform/com/apartment.h"
#include "platform/com/bstr.h"
#include "platform/com/call_context.h"
#include "platform/com/console_session.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/message_queue.h"
#include "platform/kernel/process_info.h"
#include "platform/kernel/wait.h"
#include "tests/testing/child_process.h"
#include "tests/testing/temp_prefix.h"

namespace {

constexpr char16_t kPath[] = u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1&0&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
constexpr plat::DWORD kConsole = 1;
constexpr char16_t kGo[] = u"ClientTrackingGo";

// A remote client that stays until the test says go.
int WaitingClient(const std::vector<std::string>&) {
    plat::UniqueHandle go(plat::OpenEventW(plat::SYNCHRONIZE, plat::FALSE, kGo));
    kdx::testing::tellParent("ready");
    return go && plat::WaitForSingleObject(go.get(), plat::INFINITE) == plat::WAIT_OBJECT_0 ? 0 : 1;
}

// Registers the child role during static initialisation, before any test starts a ChildProcess by
// that name.
const bool kRoles = kdx::testing::registerChild("tracking-client", WaitingClient);

// A client scanner without a driver whose client process id the test sets (0: the one recorded).
class ClientScanner final : public CZRNHALScanner {
  public:
    ClientScanner(IHALScannerParent* parent, std::u16string_view path, std::u16string_view lld,
                  std::u16string_view updater, bool service)
        : CZRNHALScanner(parent, path, DriverExports{}, lld, updater, service) {}
    ~ClientScanner() override { ++destroyed; }
    // A pid of 0 defers to the id the scanner recorded itself, which the remote-client test needs
    // after raw_Control.
    plat::LONG GetProcessId() override { return pid != 0 ? pid : CZRNHALScanner::GetProcessId(); }

    plat::LONG pid = 0;
    // Counts destructor runs, so a release shows up as exactly one destroyed scanner.
    static inline int destroyed = 0;
};

// The parent a COM object of a service class has.
class ClientObject final : public CHALScannnerT<ClientScanner> {
  public:
    ClientScanner* Scanner() { return m_pScanner; }
    ScannerCalls::Scope Call() { return m_pCalls->Enter(); }
};

// Listed as the first, private base, so service is constructed before CZRNHALServiceModuleT, whose
// constructor receives it.
struct ServiceHalf {
    CServiceModuleBase service;
};

class TrackingModule final : private ServiceHalf, public CZRNHALServiceModuleT<CZRNHALScanner> {
  public:
    // Records the test thread as the service thread, so work the module keeps for its service
    // thread runs here.
    TrackingModule() : CZRNHALServiceModuleT(service) { m_dwServiceThreadId = plat::GetCurrentThreadId(); }
    void SetServiceScanner(CZRNHALScanner* scanner) { m_pServiceScanner = scanner; }
    std::size_t Clients() {
        plat::CriticalSectionLock lock(m_csClientList);
        return m_ClientList.size();
    }
    // The gating entry of the scanner as (process id, session id); (0, 0) when it has none.
    std::pair<plat::DWORD, plat::DWORD> Entry(IZRNHALScannerBase* scanner) {
        plat::CriticalSectionLock lock(m_csButtonGating);
        // A scanner listed other than exactly once reports no entry.
        if (std::count(m_ButtonGatingList.begin(), m_ButtonGatingList.end(), scanner) != 1) return {0, 0};
        return {m_ProcessIds.at(scanner), m_SessionIds.at(scanner)};
    }

    std::set<plat::DWORD> live;  // service thread only
    // Counts process-table lookups, so tests can show that a sweep never consulted the table.
    std::atomic<int> probes{0};
    plat::DWORD console = kConsole;

  protected:
    bool ProcessRuns(plat::DWORD processId) override {
        ++probes;
        return live.count(processId) != 0;
    }
    // The active console session comes from the field, so tests move the console without touching
    // the system.
    plat::DWORD ActiveConsoleSession() override { return console; }
};

void RunPostedCalls() {
    plat::MSG message;
    // Peeking without removing gives calls queued for this thread a chance to run here, which the
    // sweep test relies on.
    plat::PeekMessageW(&message, nullptr, 0, 0, plat::PM_NOREMOVE);
}

class ClientTrackingTest : public testing::Test {
  protected:
    ClientTrackingTest() {
        // A single-threaded apartment on the test thread; the module is installed globally and the
        // service scanner starts with polling on.
        plat::CoInitializeEx(nullptr, plat::COINIT_APARTMENTTHREADED);
        SetServiceModule(&module_);
        module_.SetServiceScanner(&serviceScanner_);
        serviceScanner_.SetButtonPolling(true);
        ClientScanner::destroyed = 0;
    }
    ~ClientTrackingTest() override {
        // Clients go before the module is unset, because releasing them ends their gating and
        // re-evaluates polling through the module.
        clients_.clear();
        SetServiceModule(nullptr);
        plat::CoUninitialize();
    }
    // A client object whose process `pid` runs.
    ClientObject& Client(plat::LONG pid) {
        auto& object = clients_.emplace_back(std::make_unique<ClientObject>());
        EXPECT_TRUE(object->CreateScanner());
        object->Scanner()->pid = pid;
        // Id 0 is kept out of the live set; it stands for a client with no process id.
        if (pid != 0) module_.live.insert(static_cast<plat::DWORD>(pid));
        return *object;
    }
    bool Polling() const { return serviceScanner_.ButtonPolling(); }

    kdx::testing::TempPrefix prefix_;
    TrackingModule module_;
    // Declared after module_, so it is built with the module already in place and destroyed before
    // it.
    CZRNHALScanner serviceScanner_{&module_, kPath, DriverExports{}, u"KDXJ.dll", u"", false};
    std::vector<std::unique_ptr<ClientObject>> clients_;
};

TEST_F(ClientTrackingTest, AClientThatDisabledPollingAndDiedIsReleasedInOneSweep) {
    struct Case {
        const char* name;
        bool other;                // a second client sent 33 ...
        plat::DWORD otherSession;  // ... while this session was the console's
        bool polling;              // after the sweep
    };
    // Polling comes back only when no remaining entry belongs to the current console session: a
    // second entry made in session kConsole keeps it off, while one made in session 7 does not.
    const Case cases[] = {
        {"alone", false, 0, true},
        {"another entry in the console session", true, kConsole, false},
        {"another entry in a session that has left the console", true, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clients_.clear();
        ClientScanner::destroyed = 0;
        module_.console = kConsole;
        serviceScanner_.SetButtonPolling(true);
        ClientObject& dying = Client(100);
        ClientScanner* scanner = dying.Scanner();
        module_.DisableButtonThread(scanner, 100);
        EXPECT_FALSE(Polling());
        if (c.other) {
            ClientObject& other = Client(200);
            module_.console = c.otherSession;
            module_.DisableButtonThread(other.Scanner(), 200);
            module_.console = kConsole;
        }
        const std::size_t before = module_.Clients();

        // The dying client's process leaves the table; one sweep must destroy its scanner, drop it
        // from the client list and clear its gating entry.
        module_.live.erase(100);
        module_.ReleaseOrphans();
        EXPECT_EQ(module_.Clients(), before - 1);
        EXPECT_EQ(ClientScanner::destroyed, 1);
        EXPECT_EQ(dying.Scanner(), nullptr);
        EXPECT_EQ(module_.Entry(scanner), (std::pair<plat::DWORD, plat::DWORD>{0, 0}));
        EXPECT_EQ(Polling(), c.polling);
    }
}

TEST_F(ClientTrackingTest, ASecondDisableKeepsTheFirstEntryButSwitchesPollingOffAgain) {
    ClientObject& client = Client(100);
    module_.DisableButtonThread(client.Scanner(), 100);
    EXPECT_FALSE(Polling());

    // The console moves on: the entry's session is not the active one any more.
    module_.console = 2;
    module_.UpdateButtonPolling();
    EXPECT_TRUE(Polling());

    // The second disable comes from another live process; the entry keeps the first id and
    // session, yet polling goes off again until the next re-evaluation.
    module_.live.insert(300);
    module_.DisableButtonThread(client.Scanner(), 300);
    EXPECT_FALSE(Polling());
    EXPECT_EQ(module_.Entry(client.Scanner()), (std::pair<plat::DWORD, plat::DWORD>{100, kConsole}));
    module_.UpdateButtonPolling();
    EXPECT_TRUE(Polling());

    // Enabling removes the entry, and polling stays on.
    module_.EnableButtonThread(client.Scanner());
    EXPECT_EQ(module_.Entry(client.Scanner()), (std::pair<plat::DWORD, plat::DWORD>{0, 0}));
    EXPECT_TRUE(Polling());
}

TEST_F(ClientTrackingTest, ADisableWithoutAConsoleEndsAtTheNextConnectEnableOrRelease) {
    enum class End { Connect, Enable, Release };
    for (const End end : {End::Connect, End::Enable, End::Release}) {
        SCOPED_TRACE(static_cast<int>(end));
        clients_.clear();
        // With no console session the entry's session is none, and moving the console alone
        // changes nothing.
        module_.console = plat::kNoConsoleSession;
        serviceScanner_.SetButtonPolling(true);
        ClientObject& client = Client(100);
        module_.DisableButtonThread(client.Scanner(), 100);
        EXPECT_FALSE(Polling());
        // Nothing re-evaluates until one of the three.
        module_.console = 3;
        EXPECT_FALSE(Polling());
        switch (end) {
            case End::Connect:
                module_.UpdateButtonPolling();
                break;
            case End::Enable:
                module_.EnableButtonThread(client.Scanner());
                break;
            case End::Release:
                // Destroying the client objects releases their scanners.
                clients_.clear();
                break;
        }
        EXPECT_TRUE(Polling());
    }
}

TEST_F(ClientTrackingTest, AClientWithoutAProcessIdIsNeverReleased) {
    ClientObject& client = Client(0);
    module_.DisableButtonThread(client.Scanner(), 0);
    module_.ReleaseOrphans();
    module_.ReleaseOrphans();
    // A zero id is never looked up, so two sweeps make no probes and keep the client.
    EXPECT_EQ(module_.probes, 0);
    EXPECT_EQ(module_.Clients(), 1u);
    EXPECT_NE(client.Scanner(), nullptr);
    // The entry records id 0 together with the console session that was current at the disable.
    EXPECT_EQ(module_.Entry(client.Scanner()), (std::pair<plat::DWORD, plat::DWORD>{0, kConsole}));
}

TEST_F(ClientTrackingTest, ASweepAskedForOnAnotherThreadLeavesAScannerWithACallInside) {
    ClientObject& dying = Client(100);
    Client(200);
    module_.live.erase(100);
    {
        // A call is in progress in the dying client's scanner while the sweep is requested.
        const ScannerCalls::Scope call = dying.Call();
        // Two requests while none has run: one sweep.
        std::thread other([this] {
            module_.ReleaseOrphans();
            module_.ReleaseOrphans();
        });
        other.join();
        // Requests from another thread are only queued; none has run yet.
        EXPECT_EQ(module_.probes, 0);
        // The call pumps: the sweep runs inside it and passes the scanner by.
        RunPostedCalls();
        EXPECT_EQ(module_.probes, 1);
        EXPECT_EQ(module_.Clients(), 2u);
        EXPECT_NE(dying.Scanner(), nullptr);
        EXPECT_EQ(ClientScanner::destroyed, 0);
    }
    // With the call ended, a direct sweep on the service thread releases the scanner.
    module_.ReleaseOrphans();
    EXPECT_EQ(module_.Clients(), 1u);
    EXPECT_EQ(dying.Scanner(), nullptr);
    EXPECT_EQ(ClientScanner::destroyed, 1);
}

TEST_F(ClientTrackingTest, ARemoteClientIsWatchedThroughTheProcessKeptFromItsCall) {
    // A manual-reset named event that lets the child finish.
    const plat::UniqueHandle go(plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, kGo));
    kdx::testing::ChildProcess remote("tracking-client", {});
    ASSERT_EQ(remote.readLine(), "ready");
    const auto pid = static_cast<plat::DWORD>(remote.pid());
    std::uint64_t started = 0;
    ASSERT_EQ(plat::processStartTime(pid, started), 0);
    // The call context carries the child's pid, user and start time, which identify that exact
    // process.
    const plat::CallContext context(pid, ::getuid(), started);
    ClientObject& client = Client(0);
    {
        const plat::detail::CallContextScope call(&context);
        plat::VARIANT in{}, out{};
        in.vt = plat::VT_UI4;
        in.ulVal = pid;
        plat::Bstr text;
        // Setting the process id inside the call records the child's id and the process behind the
        // call.
        ASSERT_EQ(client.Scanner()->raw_Control(ZRNHAL_CC_SET_PROCESS_ID, nullptr, text.out(), &in, &out),
                  plat::S_OK);
        plat::VariantClear(&out);
    }
    ASSERT_EQ(client.Scanner()->GetProcessId(), remote.pid());

    // The process table does not know the id: the kept process alone says the client runs.
    module_.ReleaseOrphans();
    EXPECT_EQ(module_.Clients(), 1u);
    // Once it has ended, another process with its id would not keep the client.
    plat::SetEvent(go.get());
    ASSERT_EQ(remote.wait(), 0);
    // After the child exits, its id is put into the table on purpose. The sweep still releases the
    // client and probes stays 0, because the kept process is consulted, not the table.
    module_.live.insert(pid);
    module_.ReleaseOrphans();
    EXPECT_EQ(module_.Clients(), 0u);
    EXPECT_EQ(module_.probes, 0);
}

}  // namespace
