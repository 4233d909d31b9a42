// The client's process id of a remote call comes from COM-lite's call context, never from the caller's
// word: code 35, LockScanner and code 33 take the caller's own, and the scanner keeps its process.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdint>
#include <string>
#include <vector>
#include "hal/contract/hal_definitions.h"
#include "hal/scanner/ihal_scanner_parent.h"
#include "platform/base/hresult.h"
#include "platform/com/call_context.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/process_info.h"
#include "platform/kernel/wait.h"
#include "tests/hal/scanner/control_fixture.h"
#include "tests/testing/child_process.h"
#include "tests/testing/temp_prefix.h"

namespace {

using namespace kdx::testing;
using Lines = std::vector<std::u16string>;

// Named event shared with the child: the fixture creates it manual-reset and unsignalled, and the
// child blocks on it, so the client process lives until the fixture sets it.
constexpr char16_t kGo[] = u"CallerProcessGo";
// The id a caller claims as input to code 35 and to LockScanner; remote calls must have it
// replaced by the child's real pid, while in-process calls keep it.
constexpr plat::LONG kClaimed = 999;

// A client process that stays until the parent says go.
int ClientRole(const std::vector<std::string>&) {
    // SYNCHRONIZE is enough to wait on the event; if the fixture's event cannot be opened, go is
    // null and the role exits with 1 without waiting.
    plat::UniqueHandle go(plat::OpenEventW(plat::SYNCHRONIZE, plat::FALSE, kGo));
    // The fixture constructor reads this line before taking the child's pid, so the call context
    // it builds names a process that is already running.
    tellParent("ready");
    return go && plat::WaitForSingleObject(go.get(), plat::INFINITE) == plat::WAIT_OBJECT_0 ? 0 : 1;
}

// Registered during static initialisation so the "caller-client" role exists by name before any
// fixture starts a ChildProcess with it.
const bool kRoles = registerChild("caller-client", ClientRole);

// Records every process id passed to DisableButtonThread so a test can check which process code 33
// received; the other callbacks do nothing.
class ParentSpy final : public IHALScannerParent {
  public:
    void ReleaseScanner() override {}
    void ReleaseOrphans() override {}
    void DisableButtonThread(IZRNHALScannerBase*, plat::DWORD processId) override {
        disabled.push_back(processId);
    }
    void EnableButtonThread(IZRNHALScannerBase*) override {}
    std::vector<plat::DWORD> disabled;
};

class CallerProcessTest : public ControlFixture {
  protected:
    // Members are built before this body in declaration order, so go_ exists before the child
    // opens it. After "ready", the context is built from the child's pid, this user id and the
    // child's start time; processStartTime answers 0 on success.
    CallerProcessTest() {
        EXPECT_EQ(client_.readLine(), "ready");
        const auto pid = static_cast<plat::DWORD>(client_.pid());
        std::uint64_t started = 0;
        EXPECT_EQ(plat::processStartTime(pid, started), 0);
        context_.emplace(pid, ::getuid(), started);
    }
    // Setting go releases a child that is still waiting and wait() reaps it; in the remote test
    // the child has already ended, and both calls happen again harmlessly.
    ~CallerProcessTest() override {
        plat::SetEvent(go_.get());
        client_.wait();
    }
    // The lock's lines without its trace.
    Lines LockLines() {
        Lines out;
        // The lock also writes its own trace lines, which this drops so only the warning and the
        // exit line are compared.
        for (const std::u16string& t : Texts())
            if (!t.starts_with(u"CZRNHALScannerBase::raw_LockScanner")) out.push_back(t);
        return out;
    }
    std::u16string Replaced() const {
        // The warning expected each time a remote caller's claimed id is replaced with its real
        // pid.
        return plat::FormatW(u"Caller process id %d replaces the claimed %d", client_.pid(), kClaimed);
    }

    TempPrefix prefix_;
    plat::UniqueHandle go_{plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, kGo)};
    ChildProcess client_{"caller-client", {}};
    // Optional because the context needs the child's pid and start time, which are only known in
    // the constructor body.
    std::optional<plat::CallContext> context_;
    ParentSpy parent_;
};

TEST_F(CallerProcessTest, ARemoteCallerIsRecordedWithItsOwnProcess) {
    auto scanner = Make(true, true, &parent_);
    SetUi4(in_, kClaimed);
    {
        // While this scope lives, calls on this thread see context_ as their call context and look
        // like calls from the child. The checks run after the scope ends, which shows the scanner
        // keeps the replaced pid.
        const plat::detail::CallContextScope remote(&*context_);
        EXPECT_EQ(Control(*scanner, ZRNHAL_CC_SET_PROCESS_ID), plat::S_OK);
        EXPECT_EQ(Control(*scanner, ZRNHAL_CC_DISABLE_BUTTON_THREAD), plat::S_OK);
    }
    EXPECT_EQ(scanner->GetProcessId(), client_.pid());
    EXPECT_EQ(parent_.disabled, std::vector<plat::DWORD>{static_cast<plat::DWORD>(client_.pid())});
    EXPECT_EQ(Texts(), (Lines{u"STANDARD CONTROL CODE: CC: 0x23, Flags: 0x00, Value: 0x0000", Replaced(),
                              u"STANDARD CONTROL CODE: CC: 0x21, Flags: 0x00, Value: 0x0000", Replaced()}));
    const plat::HANDLE process = scanner->GetClientProcess();
    ASSERT_NE(process, nullptr);
    // A zero timeout answering WAIT_TIMEOUT shows the kept handle names a live, unsignalled
    // process.
    EXPECT_EQ(plat::WaitForSingleObject(process, 0), plat::WAIT_TIMEOUT);

    // The lock takes the caller too, whatever it claims; a caller claiming itself is not warned about.
    plat::LONG status = 0;
    {
        const plat::detail::CallContextScope remote(&*context_);
        // Clears the recorded lines so LockLines sees only this call's output.
        Forget();
        EXPECT_EQ(scanner->raw_LockScanner(kClaimed, &status, 0), plat::S_OK);
        EXPECT_EQ(scanner->GetProcessId(), client_.pid());
        EXPECT_EQ(LockLines(), (Lines{Replaced(), u"LockScanner Exit. lpStatus = [0x00000000]"}));
        Forget();
        // Claiming the child's own pid matches the context, so only the exit line is logged.
        EXPECT_EQ(scanner->raw_LockScanner(client_.pid(), &status, 0), plat::S_OK);
        EXPECT_EQ(LockLines(), Lines{u"LockScanner Exit. lpStatus = [0x00000000]"});
        // The claimed id keeps its test: 0 is refused before the caller is looked at.
        EXPECT_EQ(scanner->raw_LockScanner(0, &status, 0), plat::E_INVALIDARG);
    }

    // The kept handle is the caller's process: it is signalled once that process has ended.
    plat::SetEvent(go_.get());
    ASSERT_EQ(client_.wait(), 0);
    // Waiting without limit on the kept handle returns once the child has exited, which proves the
    // handle is the child's process.
    EXPECT_EQ(plat::WaitForSingleObject(scanner->GetClientProcess(), plat::INFINITE), plat::WAIT_OBJECT_0);
    EXPECT_EQ(scanner->raw_UnlockScanner(&status), plat::S_OK);
}

// No CallContextScope here, so every call is in-process: the claimed ids are used as given and no
// client process handle is kept.
TEST_F(CallerProcessTest, AnInProcessCallKeepsTheIdGiven) {
    auto scanner = Make(true, true, &parent_);
    SetUi4(in_, kClaimed);
    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_SET_PROCESS_ID), plat::S_OK);
    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_DISABLE_BUTTON_THREAD), plat::S_OK);
    EXPECT_EQ(scanner->GetProcessId(), kClaimed);
    EXPECT_EQ(parent_.disabled, std::vector<plat::DWORD>{static_cast<plat::DWORD>(kClaimed)});
    EXPECT_EQ(scanner->GetClientProcess(), nullptr);
    plat::LONG status = 0;
    // 1000 replaces 999 because an in-process lock takes the claimed id as well.
    EXPECT_EQ(scanner->raw_LockScanner(kClaimed + 1, &status, 0), plat::S_OK);
    EXPECT_EQ(scanner->GetProcessId(), kClaimed + 1);
    EXPECT_EQ(scanner->raw_UnlockScanner(&status), plat::S_OK);
}

}  // namespace
