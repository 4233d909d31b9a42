// The read of one block: the base updates the counters at a job's end, and the service's scanner then
// redraws the LCD's information pages, seen through a spy of the LCD pages.
#include <gtest/gtest.h>
#include <vector>
#include "hal/scanner/lcd_state.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "platform/base/utf.h"
#include "tests/hal/scanner/control_fixture.h"

namespace {

using namespace kdx::testing;
using Slots = std::vector<plat::DWORD>;

// Spies on the two steps ReadBlock takes when a job ends: it records each slot redraw and each
// counter update instead of performing them.
class LcdSpyScanner final : public CZRNHALScanner {
  public:
    using CZRNHALScanner::CZRNHALScanner;
    // Each slot is recorded in call order. Answering false does not cut the redraw short: the
    // cases that expect slots 2, 4, 6 and 8 see all four recorded.
    bool RenderInfoPage(plat::DWORD dwSlot) override {
        rendered.push_back(dwSlot);
        return false;
    }
    // Keeps the handle, so a case can check that the update ran exactly once, and for the same
    // device handle that was given to ReadBlock.
    void UpdateCounters(void* hDevice) override { counted.push_back(hDevice); }

    Slots rendered;
    std::vector<void*> counted;
};

// LcdState is one shared instance, so the fixture clears it before and after each test. A page
// mode or saved indicator left behind would change which slots a later test sees redrawn.
void ResetLcd() {
    LcdState& state = LcdState::Instance();
    state.SetLcdPageMode(0);
    state.SetScreenId(u"");
    state.SetSavedIndicator(LcdState::kNoSavedIndicator);
}

class ReadBlockTest : public ControlFixture {
  protected:
    ReadBlockTest() { ResetLcd(); }
    ~ReadBlockTest() override { ResetLcd(); }
};

TEST_F(ReadBlockTest, AJobsEndUpdatesTheCountersAndRedrawsTheInformationPages) {
    struct Case {
        plat::BOOL ok;
        plat::DWORD boundary;
        plat::DWORD pageMode;
        plat::BYTE saved;
        const char16_t* screen;
        Slots slots;
        bool counted;
    };
    constexpr plat::BYTE kNone = LcdState::kNoSavedIndicator;
    // Example: ok 1, boundary 6, mode 0, no saved indicator and an empty screen ends the job, so
    // the counters update once and only slot 9 is redrawn. Boundaries 3 and 5 do neither, and
    // modes 1 and 2 update the counters but redraw nothing.
    const Case kCases[] = {
        {1, 3, 0, kNone, u"", {}, false},
        {1, 5, 0, kNone, u"", {}, false},
        {1, 6, 0, kNone, u"", {9}, true},
        {1, 6, 0, kNone, u"<Profile/>", {9}, true},
        {1, 6, 0, kNone, TwainScreenId, {2, 4, 6, 8}, true},
        {1, 6, 0, 1, u"", {2, 4, 6, 8}, true},
        {1, 6, 1, kNone, u"", {}, true},
        {1, 6, 2, 1, TwainScreenId, {}, true},
        // Compared unsigned: every value from 6 up, -1 included, ends the job.
        {1, 7, 0, kNone, u"", {9}, true},
        {1, 0xFFFFFFFF, 0, kNone, u"", {9}, true},
        // A failed read still reports its boundary; the answer stays the driver's.
        {0, 6, 0, kNone, u"", {9}, true},
        {0, 1, 0, kNone, u"", {}, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message()
                     << "ok " << c.ok << " boundary " << c.boundary << " mode " << c.pageMode << " saved "
                     << int(c.saved) << " screen " << plat::toUtf8(c.screen));
        // A fresh scanner per case starts the spy lists empty, and all three LcdState values are
        // set anew, so nothing carries over between cases.
        auto scanner = Make<LcdSpyScanner>();
        LcdState& state = LcdState::Instance();
        state.SetLcdPageMode(c.pageMode);
        state.SetSavedIndicator(c.saved);
        state.SetScreenId(c.screen);
        driver_.scriptReads({{c.ok, {1, 2, 3}, u"<Result/>", c.boundary}});
        plat::BYTE buffer[8] = {};
        std::size_t size = sizeof buffer;
        plat::Bstr meta;
        plat::DWORD boundary = 0;
        void* device = reinterpret_cast<void*>(FakeDriverExports::kHandle);
        EXPECT_EQ(scanner->ReadBlock(device, buffer, &size, meta.out(), &boundary), c.ok);
        EXPECT_EQ(boundary, c.boundary);
        // The three scripted bytes and the document come back whatever ok is, so the case with the
        // failed read checks them too.
        EXPECT_EQ(size, 3u);
        EXPECT_EQ(meta.view(), u"<Result/>");
        EXPECT_EQ(scanner->rendered, c.slots);
        EXPECT_EQ(scanner->counted, c.counted ? std::vector<void*>{device} : std::vector<void*>{});
    }
}

}  // namespace
