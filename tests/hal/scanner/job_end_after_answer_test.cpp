// The end of a job that a Read reports: a remote client has its answer first, and the counters and the
// LCD's information page follow from the apartment thread's queue, before the scanner serves its next
// call; an in-process caller finds them done when the Read returns.
#include <gtest/gtest.h>
#include <unistd.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "hal/scanner/lcd_state.h"
#include "lld/contract/command_words.h"
#include "platform/base/process_ids.h"
#include "platform/com/call_context.h"
#include "platform/kernel/message_queue.h"
#include "tests/hal/scanner/read_fixture.h"

namespace {

using namespace kdx::testing;
using Journal = std::vector<std::string>;

// The job end's two parts, each noted in the test's journal with the number of driver commands sent
// before it.
class JobEndScanner final : public ReadScanner {
  public:
    using ReadScanner::ReadScanner;
    bool RenderInfoPage(plat::DWORD dwSlot) override {
        journal->push_back("slot " + std::to_string(dwSlot) + " after " +
                           std::to_string(driver->calls.size()));
        return false;
    }
    void UpdateCounters(void* hDevice) override {
        const bool own = hDevice == reinterpret_cast<void*>(FakeDriverExports::kHandle);
        journal->push_back((own ? "counters after " : "counters elsewhere ") +
                           std::to_string(driver->calls.size()));
    }

    FakeDriverExports* driver = nullptr;
    Journal* journal = nullptr;
};

void ResetLcd() {
    LcdState& state = LcdState::Instance();
    state.SetLcdPageMode(0);
    state.SetScreenId(u"");
    state.SetSavedIndicator(LcdState::kNoSavedIndicator);
}

// Runs what is posted to the calling thread.
void Pump() {
    plat::MSG message;
    while (plat::PeekMessageW(&message, nullptr, 0, 0, plat::PM_REMOVE)) {
    }
}

class JobEndAfterAnswerTest : public ReadFixture {
  protected:
    JobEndAfterAnswerTest() { ResetLcd(); }
    ~JobEndAfterAnswerTest() override { ResetLcd(); }

    std::unique_ptr<JobEndScanner> MakeScanner() {
        MakeBlocks(4096, 4);
        MakeMeta(64 * 1024);
        auto scanner = MakeLocked<JobEndScanner>();
        scanner->driver = &driver_;
        scanner->journal = &journal_;
        Pump();
        journal_.clear();
        return scanner;
    }
    // One Read of a sheet that reports `boundary`, as a call of another process when `remote` is set.
    plat::HRESULT ReadSheet(JobEndScanner& scanner, plat::DWORD boundary, bool remote) {
        driver_.scriptReads({{1, std::vector<plat::BYTE>(64, 0x5A), kOneLineRead, boundary}});
        const plat::CallContext caller(plat::GetCurrentProcessId(), ::getuid(), 0);
        std::optional<plat::detail::CallContextScope> scope;
        if (remote) scope.emplace(&caller);
        const plat::HRESULT hr = scanner.raw_Read(rasterName_.get(), metaName_.get(), 3);
        Forget();
        return hr;
    }

    const Journal kJobEnd = {"counters after 0", "slot 9 after 0"};
    Journal journal_;
};

TEST_F(JobEndAfterAnswerTest, AnInProcessReadEndsTheJobBeforeItReturns) {
    auto scanner = MakeScanner();
    ASSERT_EQ(ReadSheet(*scanner, 6, false), plat::S_OK);
    EXPECT_EQ(journal_, kJobEnd);
    Pump();
    EXPECT_EQ(journal_.size(), 2u);
}

TEST_F(JobEndAfterAnswerTest, ARemoteReadAnswersFirstAndTheJobEndFollowsFromTheQueue) {
    auto scanner = MakeScanner();
    ASSERT_EQ(ReadSheet(*scanner, 3, true), plat::S_OK);
    Pump();
    EXPECT_EQ(journal_, Journal{});  // no job end, nothing posted

    ASSERT_EQ(ReadSheet(*scanner, 6, true), plat::S_OK);
    EXPECT_EQ(journal_, Journal{});
    Pump();
    EXPECT_EQ(journal_, kJobEnd);
    Pump();
    EXPECT_EQ(journal_, kJobEnd);
}

TEST_F(JobEndAfterAnswerTest, TheNextCallFinishesTheJobEndBeforeItsOwnWork) {
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<JobEndScanner>&)> call;
        plat::DWORD firstCommand;  // the call's first driver command, after the job end
    };
    const Case kCases[] = {
        {"unlock",
         [](std::unique_ptr<JobEndScanner>& s) {
             plat::LONG status = 0;
             EXPECT_EQ(s->raw_UnlockScanner(&status), plat::S_OK);
         },
         ZRNLLD_CMD_UNLOCK_SCANNER},
        {"status", [this](std::unique_ptr<JobEndScanner>& s) { Control(*s, ZRNHAL_CC_STATUS); },
         ZRNLLD_CMD_GET_STATUS},
        {"lock",
         [](std::unique_ptr<JobEndScanner>& s) {
             plat::LONG status = 0;
             EXPECT_EQ(s->raw_LockScanner(static_cast<plat::LONG>(plat::GetCurrentProcessId()), &status, 0),
                       plat::S_OK);
         },
         0},
        {"language",
         [this](std::unique_ptr<JobEndScanner>& s) { Control(*s, ZRNHAL_CC_SET_LCD_LANGUAGE, u"de-DE"); }, 0},
        {"read",
         [this](std::unique_ptr<JobEndScanner>& s) {
             driver_.scriptReads({{1, std::vector<plat::BYTE>(64, 0x5A), kOneLineRead, 3}});
             EXPECT_EQ(s->raw_Read(rasterName_.get(), metaName_.get(), 3), plat::S_OK);
         },
         0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto scanner = MakeScanner();
        ASSERT_EQ(ReadSheet(*scanner, 6, true), plat::S_OK);
        ASSERT_EQ(journal_, Journal{});
        c.call(scanner);
        EXPECT_EQ(journal_, kJobEnd);
        if (c.firstCommand) {
            ASSERT_FALSE(driver_.calls.empty());
            EXPECT_EQ(driver_.calls.front().word, c.firstCommand);
        }
        Pump();  // the posted work finds nothing left
        EXPECT_EQ(journal_, kJobEnd);
        Forget();
    }
}

// The client has gone before the posted work ran: the scanner's destruction draws its counters page while
// it is still connected and locked, and the posted work later finds the scanner gone.
TEST_F(JobEndAfterAnswerTest, TheScannersDestructionFinishesTheJobEndFirst) {
    auto scanner = MakeScanner();
    ASSERT_EQ(ReadSheet(*scanner, 6, true), plat::S_OK);
    scanner.reset();
    Pump();
    // The test's spies went with their class: the scanner's own page went to the device.
    std::vector<plat::DWORD> words;
    std::u16string page;
    for (const DriverCall& call : driver_.calls) {
        words.push_back(call.word);
        if (call.word == ZRNLLD_CMD_WRITE_LCD) page = call.text;
    }
    EXPECT_EQ(words, (std::vector<plat::DWORD>{ZRNLLD_CMD_GET_INFO, ZRNLLD_CMD_WRITE_LCD,
                                               ZRNLLD_CMD_UNLOCK_SCANNER, ZRNLLD_CMD_CLOSE_SCANNER}));
    EXPECT_EQ(page, u"F9N1");
}

}  // namespace
