// The COM objects of the service classes over their scanners, with a recording service module.
#include "hal/scanner/zrn_hal_kdx.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include "platform/base/mutex.h"
#include "platform/base/process_ids.h"
#include "platform/com/apartment.h"
#include "platform/com/com_ptr.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/message_queue.h"
#include "platform/kernel/process.h"
#include "platform/kernel/wait.h"
#include "support/message_pump.h"
#include "tests/hal/scanner/fake_driver_exports.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::FakeDriverExports;

// The symbolic name the recording module reports; the creation test expects this exact text in the
// scanner's "created" line, so the object builds its scanner on the module's device path.
constexpr char16_t kPath[] = u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1&0&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
// raw_Control compares lCC against this value; the journal prints codes in decimal, so a call with
// it appears as "Control 80".
constexpr plat::LONG kWaitingCode = 0x50;  // a code the recording scanner answers after a pumping wait

// The calls a module and its scanners saw, in order. Any thread.
class Journal {
  public:
    // Appends under the mutex, so the test thread and a releasing thread can both add lines and
    // keep them in order.
    void add(std::string line) {
        plat::MutexLock lock(mutex_);
        lines_.push_back(std::move(line));
    }
    // Hands back everything recorded so far and leaves the list empty, so each check sees only the
    // lines written since the previous take().
    std::vector<std::string> take() {
        plat::MutexLock lock(mutex_);
        return std::exchange(lines_, {});
    }

  private:
    plat::Mutex mutex_;
    std::vector<std::string> lines_ PLAT_GUARDED_BY(mutex_);
};

// A function-local static, so one journal is shared by every module, scanner and test in the
// process; the fixture empties it on setup so lines from an earlier test are dropped.
Journal& journal() {
    static Journal j;
    return j;
}

// Lists the scanners handed to it so tests can check listing and unlisting, and journals only
// ReleaseOrphans, which makes the orphan sweep visible. The ScannerCalls argument is discarded.
class RecordingModule final : public IHALServiceModule {
  public:
    // The scanner a new object creates gets this path, and the updater name below, as shown by the
    // "created" line.
    const std::u16string& GetSymbolicName() const override { return path_; }
    const std::u16string& GetFirmwareUpdater() const override { return updater_; }
    void AddScanner(IZRNHALScannerBase* scanner, std::shared_ptr<ScannerCalls>) override {
        plat::MutexLock lock(mutex_);
        clients_.push_back(scanner);
    }
    void RemoveScanner(IZRNHALScannerBase* scanner) override {
        plat::MutexLock lock(mutex_);
        // std::erase drops every entry equal to the pointer, so a duplicated listing is also
        // removed.
        std::erase(clients_, scanner);
    }
    void ReleaseScanner() override {}
    void ReleaseOrphans() override { journal().add("ReleaseOrphans"); }
    void DisableButtonThread(IZRNHALScannerBase*, plat::DWORD) override {}
    void EnableButtonThread(IZRNHALScannerBase*) override {}
    // Returns a copy taken under the lock, so a caller can inspect the list while another thread
    // adds or removes scanners.
    std::vector<IZRNHALScannerBase*> clients() {
        plat::MutexLock lock(mutex_);
        return clients_;
    }

  private:
    const std::u16string path_ = kPath;
    const std::u16string updater_ = u"Updater.exe";
    plat::Mutex mutex_;
    std::vector<IZRNHALScannerBase*> clients_ PLAT_GUARDED_BY(mutex_);
};

// A scanner on the fake driver that notes each call; kWaitingCode takes the scanner's lock, sets `inside`
// and waits, pumping, for `proceed`.
class RecordingScanner final : public CZRNHALScanner {
  public:
    // Every instance is built on the static exports(), which the fixture points at the fake driver
    // before any object exists. The journal line has the form "created <path> <lld> <updater>
    // client", or "service" instead of "client".
    RecordingScanner(IHALScannerParent* parent, std::u16string_view path, std::u16string_view lld,
                     std::u16string_view updater, bool service)
        : CZRNHALScanner(parent, path, exports(), lld, updater, service) {
        journal().add("created " + plat::toUtf8(path) + " " + plat::toUtf8(lld) + " " +
                      plat::toUtf8(updater) + (service ? " service" : " client"));
    }
    // Journals "destroyed" so tests can tell exactly when the last reference let the scanner go.
    ~RecordingScanner() override { journal().add("destroyed"); }

    plat::HRESULT raw_LockScanner(plat::LONG lPID, plat::LONG* lpStatus, plat::DWORD dwTimeout) override {
        journal().add("LockScanner");
        return CZRNHALScanner::raw_LockScanner(lPID, lpStatus, dwTimeout);
    }
    plat::HRESULT raw_UnlockScanner(plat::LONG* lpStatus) override {
        journal().add("UnlockScanner");
        return CZRNHALScanner::raw_UnlockScanner(lpStatus);
    }
    plat::HRESULT raw_Control(plat::LONG lCC, plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut,
                              plat::VARIANT* pvBufIn, plat::VARIANT* pvBufOut) override {
        // Every code is journalled first, so 0x0100000E shows as "Control 16777230" even though
        // only kWaitingCode is handled here.
        journal().add("Control " + std::to_string(lCC));
        if (lCC != kWaitingCode)
            return CZRNHALScanner::raw_Control(lCC, strXMLIn, pstrXMLOut, pvBufIn, pvBufOut);
        // As a connect holds it while the driver's open waits.
        plat::MutexLock lock(m_csLock);
        // Tells the releasing thread that m_csLock is now held. The wait then pumps messages for
        // up to 10000 ms: S_OK if proceed is set in time, E_FAIL on timeout.
        plat::SetEvent(inside());
        return WaitWithMessagePump(proceed(), 10000) == plat::WAIT_OBJECT_0 ? plat::S_OK : plat::E_FAIL;
    }
    // Journals and answers S_OK without reaching the driver, so only the ordering of the sweep is
    // observed.
    plat::HRESULT raw_Read(plat::BSTR, plat::BSTR, plat::LONG) override {
        journal().add("Read");
        return plat::S_OK;
    }

    // One shared DriverExports for all recording scanners; the fixture constructor assigns the
    // fake driver's exports to it.
    static DriverExports& exports() {
        static DriverExports none;
        return none;
    }
    // An auto-reset event, created unsignalled on first use and shared by the scanner and the
    // test's thread; a single successful wait consumes the signal.
    static plat::HANDLE inside() {
        static plat::UniqueHandle event(plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, nullptr));
        return event.get();
    }
    // Also auto-reset and initially unsignalled; the releasing thread sets it to let the waiting
    // control call return.
    static plat::HANDLE proceed() {
        static plat::UniqueHandle event(plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, nullptr));
        return event.get();
    }
};

using RecordingObject = CZRNHALKDXObject<RecordingScanner>;

// Runs the calls posted to this thread, as its message loop would.
void RunPostedCalls() {
    plat::MSG message;
    // PM_NOREMOVE leaves any queued message in place; the test calls this right after a release,
    // before checking that the object has no scanner.
    plat::PeekMessageW(&message, nullptr, 0, 0, plat::PM_NOREMOVE);
}

class HalObjectTest : public testing::Test {
  protected:
    // Order matters: enter a single-threaded apartment, aim the scanner exports at the fake
    // driver, install the module, then drop older journal lines. The destructor removes the module
    // before leaving the apartment.
    HalObjectTest() {
        plat::CoInitializeEx(nullptr, plat::COINIT_APARTMENTTHREADED);
        RecordingScanner::exports() = driver_.exports();
        SetServiceModule(&module_);
        journal().take();
    }
    ~HalObjectTest() override {
        SetServiceModule(nullptr);
        plat::CoUninitialize();
    }
    // A new object, the journal of its creation forgotten.
    plat::ComPtr<plat::IZRNHAL> Create() {
        // EXPECT rather than ASSERT because the helper returns a value; on failure the returned
        // pointer is empty.
        plat::ComPtr<plat::IZRNHAL> hal;
        EXPECT_EQ(plat::createObject<RecordingObject>(nullptr, plat::IID_IZRNHAL, hal.outVoid()), plat::S_OK);
        journal().take();
        return hal;
    }
    // The process id travels as a VT_UI4 VARIANT in pvBufIn. The default 4242 matches the PID the
    // sweep test passes to LockScanner.
    static plat::HRESULT Control(plat::IZRNHAL* hal, plat::LONG code, plat::DWORD processId = 4242) {
        plat::Bstr out;
        plat::VARIANT in{}, bufOut{};
        in.vt = plat::VT_UI4;
        in.ulVal = processId;
        return hal->Control(code, nullptr, out.out(), &in, &bufOut);
    }

    kdx::testing::TempPrefix prefix_;
    FakeDriverExports driver_;
    RecordingModule module_;
    const plat::DWORD mainThread_ = plat::GetCurrentThreadId();
};

// Creation journals one client scanner made on the module's path with KDXJ.dll and the module's
// updater. The module lists exactly that scanner, and dropping the only reference both unlists and
// destroys it.
TEST_F(HalObjectTest, CreationMakesAListedClientScannerForTheModulesDeviceAndTheLastReleaseDestroysIt) {
    plat::ComPtr<plat::IZRNHAL> hal;
    ASSERT_EQ(plat::createObject<RecordingObject>(nullptr, plat::IID_IZRNHAL, hal.outVoid()), plat::S_OK);
    EXPECT_EQ(journal().take(),
              (std::vector<std::string>{"created " + plat::toUtf8(kPath) + " KDXJ.dll Updater.exe client"}));
    ASSERT_EQ(module_.clients().size(), 1u);
    // The cast yields the object's IHALScannerParent subobject, which is the pointer the scanner
    // keeps as its parent.
    EXPECT_EQ(module_.clients()[0]->GetParent(), dynamic_cast<IHALScannerParent*>(hal.get()));
    hal.reset();
    EXPECT_TRUE(module_.clients().empty());
    EXPECT_EQ(journal().take(), (std::vector<std::string>{"destroyed"}));
}

// ReleaseOrphans is journalled only before LockScanner and before a connect whose whole code
// equals ZRNHAL_CC_OPEN_SCANNER. 0x0100000E and 0x0000010E share its low byte but are not swept,
// so the sweep compares the full code.
TEST_F(HalObjectTest, TheSweepRunsBeforeALockAndBeforeTheWholeConnectCodeOnly) {
    struct Case {
        const char* what;
        std::function<plat::HRESULT(plat::IZRNHAL*)> call;
        std::vector<std::string> journal;
    };
    plat::LONG status = 0;
    const Case kCases[] = {
        {"lock",
         [&](plat::IZRNHAL* hal) { return hal->LockScanner(4242, &status, 0); },
         {"ReleaseOrphans", "LockScanner"}},
        {"unlock", [&](plat::IZRNHAL* hal) { return hal->UnlockScanner(&status); }, {"UnlockScanner"}},
        {"connect",
         [](plat::IZRNHAL* hal) { return Control(hal, ZRNHAL_CC_OPEN_SCANNER); },
         {"ReleaseOrphans", "Control 14"}},
        {"connect with a flag",
         [](plat::IZRNHAL* hal) { return Control(hal, 0x0100000E); },
         {"Control 16777230"}},
        {"connect with a value",
         [](plat::IZRNHAL* hal) { return Control(hal, 0x0000010E); },
         {"Control 270"}},
        {"disconnect",
         [](plat::IZRNHAL* hal) { return Control(hal, ZRNHAL_CC_CLOSE_SCANNER); },
         {"Control 15"}},
        {"process id",
         [](plat::IZRNHAL* hal) { return Control(hal, ZRNHAL_CC_SET_PROCESS_ID); },
         {"Control 35"}},
        {"read", [](plat::IZRNHAL* hal) { return hal->Read(nullptr, nullptr, 0); }, {"Read"}},
    };
    // Each case gets a fresh object whose creation lines Create() has already taken, so a case's
    // journal holds only its own call.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        auto hal = Create();
        c.call(hal.get());
        EXPECT_EQ(journal().take(), c.journal);
    }
}

// Covers both ways an object can lack a scanner: no module installed at creation, or the scanner
// released afterwards. Every method then answers E_FAIL and nothing is journalled; in the released
// case even ReleaseOrphans is skipped.
TEST_F(HalObjectTest, WithoutAScannerEveryMethodFails) {
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released ? "scanner released" : "no module, so no scanner");
        if (!released) SetServiceModule(nullptr);
        auto hal = Create();
        if (released) {
            dynamic_cast<IHALScannerParent*>(hal.get())->ReleaseScanner();
            RunPostedCalls();
        }
        // Lines produced by the release are discarded here, so only the four calls below are
        // checked.
        journal().take();
        plat::LONG status = 0;
        EXPECT_EQ(hal->LockScanner(4242, &status, 0), plat::E_FAIL);
        EXPECT_EQ(hal->UnlockScanner(&status), plat::E_FAIL);
        EXPECT_EQ(Control(hal.get(), ZRNHAL_CC_OPEN_SCANNER), plat::E_FAIL);
        EXPECT_EQ(hal->Read(nullptr, nullptr, 0), plat::E_FAIL);
        EXPECT_EQ(journal().take(), std::vector<std::string>{});
        SetServiceModule(&module_);
    }
}

// The main thread's control call holds the scanner lock while a second thread releases the
// scanner. The module's list empties at once, but "destroyed" appears only after the call returns,
// and the object then refuses further calls.
TEST_F(HalObjectTest, AReleaseFromAnotherThreadDuringACallUnlistsAtOnceAndDestroysAfterTheCall) {
    auto hal = Create();
    auto* parent = dynamic_cast<IHALScannerParent*>(hal.get());
    std::atomic<bool> unlisted{false};
    std::vector<std::string> seenDuringCall;
    std::thread releaser([&] {
        // An ASSERT failure here only leaves the lambda; proceed is then never set, and the main
        // call times out after 10000 ms with E_FAIL.
        ASSERT_EQ(plat::WaitForSingleObject(RecordingScanner::inside(), 10000), plat::WAIT_OBJECT_0);
        parent->ReleaseScanner();
        unlisted = module_.clients().empty();
        // Taken while the control call is still blocked, so any "destroyed" line here would mean
        // the scanner went away during the call.
        seenDuringCall = journal().take();
        plat::SetEvent(RecordingScanner::proceed());
    });
    // Blocks here, pumping messages, until the releaser sets proceed.
    EXPECT_EQ(Control(hal.get(), kWaitingCode), plat::S_OK);
    releaser.join();
    EXPECT_TRUE(unlisted);
    EXPECT_EQ(seenDuringCall, (std::vector<std::string>{"Control 80"}));
    EXPECT_EQ(journal().take(), (std::vector<std::string>{"destroyed"}));
    EXPECT_EQ(Control(hal.get(), ZRNHAL_CC_OPEN_SCANNER), plat::E_FAIL);
}

// Each instance-table index gives a class id whose string form equals the table's HAL_CLSID, and a
// create function that yields an IDispatch. Index 10 gives a null id and a null function.
TEST_F(HalObjectTest, TheTenClassesComeFromTheInstanceTableAndMayBeAggregated) {
    for (std::size_t n = 0; n < ZRNHALInstanceTable.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(plat::guidToString(*ZRNHALKDXClassId(n)), ZRNHALInstanceTable[n].HAL_CLSID);
        plat::ComPtr<plat::IDispatch> dispatch;
        EXPECT_EQ(ZRNHALKDXCreateFunction(n)(nullptr, plat::IID_IDispatch, dispatch.outVoid()), plat::S_OK);
    }
    EXPECT_FALSE(ZRNHALKDXClassId(10));
    EXPECT_EQ(ZRNHALKDXCreateFunction(10), nullptr);

    // An outer object holds the inner unknown; asking for another interface with an outer one is refused.
    struct Outer final : plat::IUnknown {
        plat::HRESULT QueryInterface(const plat::IID&, void**) override { return plat::E_NOINTERFACE; }
        plat::ULONG AddRef() override { return 2; }
        plat::ULONG Release() override { return 1; }
    } outer;
    plat::IUnknown* inner = nullptr;
    // Under COM aggregation rules, an aggregated object may only be requested as IUnknown; that
    // request succeeds and yields the inner unknown.
    ASSERT_EQ(plat::createObject<ZRNHALKDX_4>(&outer, plat::IID_IUnknown, reinterpret_cast<void**>(&inner)),
              plat::S_OK);
    plat::IZRNHAL* hal = nullptr;
    EXPECT_EQ(inner->QueryInterface(plat::IID_IZRNHAL, reinterpret_cast<void**>(&hal)), plat::S_OK);
    inner->Release();
    void* refused = nullptr;
    // The same outer asking for IZRNHAL directly is refused with CLASS_E_NOAGGREGATION.
    EXPECT_EQ(plat::createObject<ZRNHALKDX_4>(&outer, plat::IID_IZRNHAL, &refused),
              plat::CLASS_E_NOAGGREGATION);
}

}  // namespace
