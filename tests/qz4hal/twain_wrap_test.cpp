// CTWAINwrap's sessions, result mapping, wait, transfers and extended information against the stand-in.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "platform/base/process_ids.h"
#include "platform/com/task_memory.h"
#include "platform/kernel/message_queue.h"
#include "qz4hal/twain/twain_session.h"
#include "qz4hal/twain/twain_session_registry.h"
#include "tests/qz4hal/standin/standin_control.h"
#include "tests/qz4hal/twain_wrap_fixture.h"

namespace {

using kdx::testing::LowBlock;
using kdx::testing::StandIn;
using kdx::testing::WrapFixture;

// Reads four bytes at any offset in native byte order; memcpy avoids the alignment and aliasing
// trouble of casting a byte pointer, which matters because record and barcode-block fields sit at
// offsets like 45 + n.
std::uint32_t get32(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A script for the stand-in and the status the operation under test answers with it.
struct ScriptCase {
    // Knob lines of the form key=value, joined by newlines, as the rows below build them.
    const char* script;
    std::uint32_t status;
};

// Each row pairs a TWAIN result value with the status MapTwainResult must give it. Rows with
// status 0 are successes, and several different results share the catch-all 0xC0000000.
TEST(CTWAINwrapMap, EveryRow) {
    struct Case {
        TW_UINT32 result;
        std::uint32_t status;
    };
    constexpr Case kCases[] = {{0, 0},
                               {0x50002, 0},
                               {6, 0},
                               {0x70003, 0xC0000014},
                               {0x20001, 0xC0000011},
                               {0x30001, 0xC0000011},
                               {0x40001, 0xC0000004},
                               {0x140001, 0xC0000005},
                               {0x150001, 0xC000001D},
                               {0x170001, 0xC0000007},
                               {0x180001, 0xC0000006},
                               {0x1D0001, 0xC0000001},
                               {0x80000001, 0xC0000015},
                               {0x80010001, 0xC000000B},
                               {0x80020001, 0xC0000020},
                               {0x10001, 0xC0000000},
                               {1, 0xC0000000},
                               {0xB0001, 0xC0000000},
                               {4, 0xC0000000},
                               {5, 0xC0000000},
                               {0x20009, 0xC0000000}};
    // A bare wrapper with no Open: mapping needs no source or session.
    CTWAINwrap wrap;
    for (const Case& c : kCases) {
        // Traces in hex so a failing row shows its result exactly as written in the table.
        SCOPED_TRACE(testing::Message() << std::hex << c.result);
        // The cast makes the comparison unsigned, so statuses such as 0xC0000000, which do not fit
        // a signed 32-bit value, compare equal to the table column.
        EXPECT_EQ(static_cast<std::uint32_t>(wrap.MapTwainResult(c.result)), c.status);
    }
}

using WrapSession = WrapFixture;

// A fresh fixture has an empty registry, so the first Open gets id 1 and the source reaches state
// 4.
TEST_F(WrapSession, OpensWithItsIdentityAndSettings) {
    ASSERT_EQ(open(), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(wrap_->SessionId(), 1);
    EXPECT_EQ(state(), 4);
    const TW_IDENTITY& app = wrap_->Session()->m_AppIdentity;
    // The unary plus promotes narrow integer fields, so gtest prints a failing value as a number
    // and not as a character.
    EXPECT_EQ(+(app.Id), 1u);
    EXPECT_EQ(+(app.Version.MajorNum), 5);
    EXPECT_EQ(+(app.Version.MinorNum), 1);
    EXPECT_EQ(+(app.Version.Language), 13);
    EXPECT_EQ(+(app.Version.Country), 1);
    EXPECT_STREQ(app.Version.Info, "5.1 QZ4onTWAIN");
    EXPECT_EQ(+(app.ProtocolMajor), 2);
    EXPECT_EQ(+(app.ProtocolMinor), 2);
    EXPECT_EQ(+(app.SupportedGroups), 0x20000003u);
    EXPECT_STREQ(app.Manufacturer, "Brantomel");
    EXPECT_STREQ(app.ProductFamily, "QZ4onTWAIN");
    // The product name carries the session id; TakesTheSmallestFreeId sees "QZ4onTWAIN2" for id 2.
    EXPECT_STREQ(app.ProductName, "QZ4onTWAIN1");
    EXPECT_EQ(CTWAINSessionRegistry::Find(1), wrap_->Session());
    const auto sets = logOf("CONTROL/CAPABILITY/SET");
    // Asserting first keeps sets.end() - 3 inside the vector. The comparison then checks that the
    // last three settings come in this order.
    ASSERT_GE(sets.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(sets.end() - 3, sets.end()),
              (std::vector<std::string>{"CONTROL/CAPABILITY/SET 0x1002 BOOL ONEVALUE 1",
                                        "CONTROL/CAPABILITY/SET 0x103B BOOL ONEVALUE 1",
                                        "CONTROL/CAPABILITY/SET 0x809D BOOL ONEVALUE 1"}));
    // Close must both clear the wrapper's id and drop the registry entry, or a later Open could
    // not reuse id 1.
    EXPECT_EQ(wrap_->Close(&info_), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(wrap_->SessionId(), 0);
    EXPECT_EQ(CTWAINSessionRegistry::Find(1), nullptr);
}

// Reserve on an empty registry hands out 1, and another session holds it, so Open must take 2.
// Once 1 and 2 are both free again, the next Open must take 1 and not 3.
TEST_F(WrapSession, TakesTheSmallestFreeId) {
    CTWAINSession other;
    other.m_nId = CTWAINSessionRegistry::Reserve();
    ASSERT_EQ(other.m_nId, 1);
    ASSERT_TRUE(CTWAINSessionRegistry::Add(&other));
    ASSERT_EQ(open(), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(wrap_->SessionId(), 2);
    EXPECT_STREQ(wrap_->Session()->m_AppIdentity.ProductName, "QZ4onTWAIN2");
    // The stack session is unregistered before it leaves scope, so the registry keeps no pointer
    // to it, and id 1 becomes free.
    CTWAINSessionRegistry::Remove(1);
    // Closing frees id 2 as well, so the smallest free id is 1 again.
    wrap_->Close(&info_);
    ASSERT_EQ(open(), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(wrap_->SessionId(), 1);
}

// Two opens in a row: the source is opened twice but closed once in between, and the session keeps
// id 1 and does not take a new one.
TEST_F(WrapSession, ASecondOpenClosesTheFirstSource) {
    ASSERT_EQ(open(), QZHARDWARE_STATUS_OK);
    ASSERT_EQ(open(), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(wrap_->SessionId(), 1);
    EXPECT_EQ(logOf("CONTROL/IDENTITY/OPENDS").size(), 2u);
    EXPECT_EQ(logOf("CONTROL/IDENTITY/CLOSEDS").size(), 1u);
}

TEST_F(WrapSession, EveryFailedOpenLeavesNoSession) {
    struct Case {
        const char* script;
        std::int32_t demoire;
        std::uint32_t status;
    };
    // Each fail knob makes the named operation answer with the given code, and the expected status
    // shows the code chosen for it. Demoire 1 makes Open go on to the 0x8004 user-interface step,
    // so those rows reach it.
    const Case kCases[] = {
        {"fail=CONTROL/IDENTITY/OPENDS,1,4", 0, 0xC0000004},
        {"fail=CONTROL/IDENTITY/OPENDS,1,23", 0, 0xC0000007},
        {"fail=CONTROL/IDENTITY/OPENDS,1,2", 0, 0xC0000000},
        {"failcap=0x1002,SET,1,1", 0, 0xC0000000},
        {"fail=CONTROL/USERINTERFACE/0x8004,1,1", 1, 0xC0000000},
        {"fail=CONTROL/USERINTERFACE/0x8004,3,0", 1, 0xC0000014},
        {"fail=CONTROL/USERINTERFACE/0x8004,1,4", 1, 0xC0000004},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        // A new StandIn per row, so knobs from earlier rows do not carry over.
        StandIn source;
        source.script(c.script);
        CTWAINwrap wrap;
        // info_ is shared by all rows, so Demoire is set again each time.
        info_.Demoire = c.demoire;
        EXPECT_EQ(static_cast<std::uint32_t>(wrap.Open(&info_, StandIn::path().c_str())), c.status);
        // A failed Open must leave no id, no session and no registry entry, so a retry starts
        // clean.
        EXPECT_EQ(wrap.SessionId(), 0);
        EXPECT_EQ(wrap.Session(), nullptr);
        EXPECT_EQ(CTWAINSessionRegistry::Find(1), nullptr);
    }
    // Other answers to moiré removal are ignored, and a missing source fails.
    {
        StandIn source;
        // Code 2 on the moiré step does not fail Open, unlike codes 1, 4 and 0 in the table above.
        source.script("fail=CONTROL/USERINTERFACE/0x8004,1,2");
        CTWAINwrap wrap;
        EXPECT_EQ(wrap.Open(&info_, StandIn::path().c_str()), QZHARDWARE_STATUS_OK);
    }
    CTWAINwrap wrap;
    // A path with no entry and a null path both give the plain FAIL status, not a mapped one.
    EXPECT_EQ(wrap.Open(&info_, StandIn::noEntryPath().c_str()), QZHARDWARE_STATUS_FAIL);
    EXPECT_EQ(wrap.Open(&info_, nullptr), QZHARDWARE_STATUS_FAIL);
}

TEST_F(WrapSession, WithoutASessionTheOperationsFail) {
    BYTE buffer[64];
    _QZSTATUS status = QZHARDWARE_STATUS_OK;
    // end starts at 1 so the test proves that Read clears it.
    BOOL end = 1;
    EXPECT_EQ(wrap_->GetADFStatus(), QZHARDWARE_STATUS_FAIL);
    EXPECT_EQ(wrap_->Config(&info_), QZHARDWARE_STATUS_FAIL);
    EXPECT_EQ(wrap_->ConfigDSData(&info_), QZHARDWARE_STATUS_FAIL);
    EXPECT_EQ(wrap_->Start(&info_), QZHARDWARE_STATUS_FAIL);
    // With no session, Read transfers nothing, reports FAIL through status and sets end to 0.
    EXPECT_EQ(wrap_->Read(&info_, buffer, sizeof buffer, &status, &end), 0);
    EXPECT_EQ(status, QZHARDWARE_STATUS_FAIL);
    EXPECT_EQ(end, 0);
    // Value is set to 5 beforehand to show that Finish writes 0 to it even without a session.
    info_.Value = 5;
    EXPECT_EQ(wrap_->Finish(&info_), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(info_.Value, 0);
    EXPECT_EQ(wrap_->Cancel(), QZHARDWARE_STATUS_OK);
    // The call that failed at the start answers ADF_EMPTY once Cancel has run, so GetADFStatus
    // answers from the job-done flag before it needs a session.
    EXPECT_EQ(wrap_->GetADFStatus(), QZHARDWARE_STATUS_ADF_EMPTY);  // job done
}

TEST_F(WrapSession, FeederStatusAsksTheSourceOnlyOutsideAJob) {
    using Case = ScriptCase;
    // Default answer 0x1. A failing current-value read of either capability gives 0xC0000000 with
    // code 1, and falls back to 0x1 with code 2.
    const Case kCases[] = {
        {"", 0x1},
        {"failcap=0x1002,GETCURRENT,1,1", 0xC0000000},
        {"failcap=0x1002,GETCURRENT,1,2", 0x1},
        {"failcap=0x1003,GETCURRENT,1,1", 0xC0000000},
        {"failcap=0x1003,GETCURRENT,1,2", 0x1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        StandIn source;
        CTWAINwrap wrap;
        ASSERT_EQ(wrap.Open(&info_, StandIn::path().c_str()), QZHARDWARE_STATUS_OK);
        // Scripted only after Open, so Open's own capability calls are not made to fail.
        source.script(c.script);
        EXPECT_EQ(static_cast<std::uint32_t>(wrap.GetADFStatus()), c.status);
    }
}

using WrapJob = WrapFixture;

TEST_F(WrapJob, ImageInformationFillsTheRecord) {
    struct Case {
        const char* script;
        std::int32_t widthBytes, dataType, pixelBits, resolution;
    };
    // Rows are padded to a multiple of four bytes. bw 2550 pixels is 318.75 bytes, so 319, padded
    // to 320. gray 2550 gives 2552. gray16 5 is 10 bytes, giving 12. rgb 5 is 15, giving 16. rgb48
    // 5 is 30, giving 32. Resolution rounds to nearest: 299.5 gives 300.
    const Case kCases[] = {
        {"image=bw\nwidth=2550", 320, QZSCANMODE_BITONAL, 1, 100},
        {"image=gray\nwidth=2550", 2552, QZSCANMODE_GREY, 8, 100},
        {"image=gray16\nwidth=5", 12, QZSCANMODE_GREY16, 16, 100},
        {"image=rgb\nwidth=5", 16, QZSCANMODE_COLOR, 24, 100},
        {"image=rgb48\nwidth=5", 32, QZSCANMODE_COLOR48, 48, 100},
        {"image=gray\nwidth=4\nresolution=299.5", 4, QZSCANMODE_GREY, 8, 300},
        {"image=gray\nwidth=4\nresolution=299", 4, QZSCANMODE_GREY, 8, 299},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        StandIn source;
        // Every row gets a one-line image and a synchronous notice, so Start returns without a
        // real wait.
        source.script(std::string(c.script) + "\nheight=1\nnotify=sync");
        CTWAINwrap wrap;
        ASSERT_EQ(wrap.Open(&info_, StandIn::path().c_str()), QZHARDWARE_STATUS_OK);
        // Set to a nonzero value first, so the test shows Start writing 0 for an uncompressed
        // image.
        info_.Compression = 0x500004;
        ASSERT_EQ(wrap.Start(&info_), QZHARDWARE_STATUS_OK);
        EXPECT_EQ(info_.WidthBytes, c.widthBytes);
        EXPECT_EQ(info_.DataType, c.dataType);
        EXPECT_EQ(info_.PixelBits, c.pixelBits);
        EXPECT_EQ(info_.Lines, 1);
        // The source's resolution replaces the fixture's 300 on both axes.
        EXPECT_EQ(info_.Xresolution, c.resolution);
        EXPECT_EQ(info_.Yresolution, c.resolution);
        EXPECT_EQ(info_.Compression, 0);
        EXPECT_EQ(info_.PagesScanned, 1);
        EXPECT_EQ(info_.ActiveSide, 0);
        // The first 22 characters are the operation name, so the last thing Start did was a
        // capability GET.
        EXPECT_EQ(source.log().back().substr(0, 22), "CONTROL/CAPABILITY/GET");  // the duplex read-back
    }
}

TEST_F(WrapJob, ASimplexJobSwapsColourRowsAndEndsWithValueOne) {
    QZ4ReplaceSleep(nullptr);  // the source's thread notifies while the wait really sleeps
    source_.script("image=rgb\nwidth=5\nheight=4\nnotify=thread");
    ASSERT_EQ(open(), QZHARDWARE_STATUS_OK);
    ASSERT_EQ(wrap_->Start(&info_), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(state(), 6);
    // 64 bytes is four rows of 16 (5 pixels × 3 = 15, padded). The 0xEE fill shows which bytes
    // stay unwritten.
    std::vector<BYTE> image(64, 0xEE);
    _QZSTATUS status = QZHARDWARE_STATUS_FAIL;
    BOOL end = 0;
    // A buffer of 40 bytes takes two whole rows of 16.
    EXPECT_EQ(wrap_->Read(&info_, image.data(), 40, &status, &end), 32);
    EXPECT_EQ(status, QZHARDWARE_STATUS_OK);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(info_.LinesScanned, 2);
    // The 8 bytes after the two whole rows stay as they were.
    EXPECT_EQ(image[32], 0xEE);
    // The next two rows complete the image, and end is raised on the read that takes the last row.
    EXPECT_EQ(wrap_->Read(&info_, image.data() + 32, 32, &status, &end), 32);
    EXPECT_EQ(end, 1);
    EXPECT_EQ(info_.LinesScanned, 4);
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 5; ++x)
            for (std::uint32_t c = 0; c < 3; ++c)
                ASSERT_EQ(image[y * 16 + x * 3 + c], standInSample(1, x, y, c)) << x << "," << y << "," << c;
    // After the end, a read returns 0 and keeps end at 1.
    EXPECT_EQ(wrap_->Read(&info_, image.data(), 64, &status, &end), 0);
    EXPECT_EQ(end, 1);
    // One memory transfer per read that returned data; the read past the end asked the source for
    // nothing.
    const auto xfers = logOf("IMAGE/IMAGEMEMXFER");
    EXPECT_EQ(xfers.size(), 2u);

    // Finish overwrites 9 with 1 when the last page of a job ended well, returns the source to
    // state 4 and leaves it disabled.
    info_.Value = 9;
    EXPECT_EQ(wrap_->Finish(&info_), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(info_.Value, 1);
    EXPECT_EQ(state(), 4);
    EXPECT_TRUE(wrap_->IsJobDone());
    EXPECT_FALSE(wrap_->IsEnabled());
    EXPECT_EQ(wrap_->GetADFStatus(), QZHARDWARE_STATUS_ADF_EMPTY);
}

TEST_F(WrapJob, JpegDataAndSubRowBuffersAreLeftAlone) {
    // overreport makes the source claim more bytes than it wrote.
    source_.script("image=jpeg\nwidth=16\nheight=16\nnotify=sync\noverreport=1000");
    ASSERT_EQ(open(), QZHARDWARE_STATUS_OK);
    ASSERT_EQ(wrap_->Start(&info_), QZHARDWARE_STATUS_OK);
    // The compression flag's low bit is set for JPEG, while WidthBytes still gives the 48-byte row
    // (16 × 3) used to judge buffer sizes.
    EXPECT_EQ(info_.Compression & 1, 1);
    EXPECT_EQ(info_.WidthBytes, 48);
    std::vector<BYTE> bytes(48 * 16, 0);
    _QZSTATUS status = QZHARDWARE_STATUS_OK;
    BOOL end = 0;
    // Less than a row asks for nothing.
    EXPECT_EQ(wrap_->Read(&info_, bytes.data(), 47, &status, &end), 0);
    EXPECT_EQ(status, QZHARDWARE_STATUS_OK);
    // The first byte is still 0, so nothing was written.
    EXPECT_EQ(bytes[0], 0);
    // The source claims 1000 bytes more than it was offered: only the offer counts.
    const LONG got = wrap_->Read(&info_, bytes.data(), static_cast<LONG>(bytes.size()), &status, &end);
    EXPECT_EQ(status, QZHARDWARE_STATUS_OK);
    // The claimed 1000 extra bytes are not passed on; the count stays within the buffer.
    EXPECT_LE(got, static_cast<LONG>(bytes.size()));
    EXPECT_EQ(bytes[0], 0xFF);  // the JPEG start marker, unswapped
    EXPECT_EQ(bytes[1], 0xD8);
}

TEST_F(WrapJob, ADuplexJobKeepsTheSourceEnabledWhilePending) {
    // eoj=77 shows up in Endorser after the first side. Duplex must be set before Open.
    source_.script("image=gray\nwidth=8\nheight=2\nduplex=1\nnotify=sync\neoj=77");
    info_.Duplex = 1;
    ASSERT_EQ(open(), QZHARDWARE_STATUS_OK);
    std::vector<BYTE> bytes(16);
    _QZSTATUS status;
    BOOL end = 0;
    ASSERT_EQ(wrap_->Start(&info_), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(info_.ActiveSide, 0);
    // 16 bytes are two 8-pixel grey rows, the whole first side.
    EXPECT_EQ(wrap_->Read(&info_, bytes.data(), 16, &status, &end), 16);
    EXPECT_EQ(end, 1);
    // ScanDirection is passed to the 0x8002 operation, and the log line shows its argument.
    info_.ScanDirection = 150;
    EXPECT_EQ(wrap_->Finish(&info_), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(logOf("CONTROL/USERINTERFACE/0x8002").back(), "CONTROL/USERINTERFACE/0x8002 150");
    // Value stays 0 after the first side: the job is still pending. The source stays enabled in
    // state 6, and the feeder reports a page.
    EXPECT_EQ(info_.Value, 0);
    EXPECT_EQ(info_.Endorser, 77);
    EXPECT_EQ(state(), 6);
    EXPECT_TRUE(wrap_->IsEnabled());
    EXPECT_TRUE(wrap_->IsPending());
    EXPECT_EQ(wrap_->GetADFStatus(), QZHARDWARE_STATUS_ADF_PAGE);

    // The second side starts without enabling the source again; only one ENABLEDS is logged for
    // the whole job.
    ASSERT_EQ(wrap_->Start(&info_), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(info_.PagesScanned, 2);
    EXPECT_EQ(info_.ActiveSide, 1);  // from the page side
    EXPECT_EQ(wrap_->Read(&info_, bytes.data(), 16, &status, &end), 16);
    for (std::uint32_t x = 0; x < 8; ++x)
        EXPECT_EQ(bytes[8 + x], standInSample(2, x, 1, 0));
    EXPECT_EQ(wrap_->Finish(&info_), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(info_.Value, 1);
    EXPECT_EQ(state(), 4);
    EXPECT_EQ(logOf("CONTROL/USERINTERFACE/ENABLEDS").size(), 1u);
}

TEST_F(WrapJob, PaperErrorsOfATransferAreMapped) {
    struct Case {
        const char* knob;
        std::uint32_t status;
    };
    // Each code is the high half of a map-table row (20 is 0x14, as in 0x140001), and the expected
    // status matches that row. A failed transfer's status takes the same mapping.
    const Case kCases[] = {{"xferfail=1,1,20", 0xC0000005},
                           {"xferfail=1,1,21", 0xC000001D},
                           {"xferfail=1,1,29", 0xC0000001},
                           {"xferfail=1,1,0x8000", 0xC0000015},
                           {"xferfail=1,1,0x8002", 0xC0000020}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.knob);
        StandIn source;
        source.script(std::string(c.knob) + "\nnotify=sync");
        CTWAINwrap wrap;
        ASSERT_EQ(wrap.Open(&info_, StandIn::path().c_str()), QZHARDWARE_STATUS_OK);
        ASSERT_EQ(wrap.Start(&info_), QZHARDWARE_STATUS_OK);
        // Sized from the record that Start filled in, so the read offers the whole image.
        std::vector<BYTE> bytes(info_.WidthBytes * info_.Lines);
        _QZSTATUS status = QZHARDWARE_STATUS_OK;
        BOOL end = 0;
        EXPECT_EQ(wrap.Read(&info_, bytes.data(), static_cast<LONG>(bytes.size()), &status, &end), 0);
        EXPECT_EQ(static_cast<std::uint32_t>(status), c.status);
        // Value is set to 3 first to show that Finish writes 0 when the job did not end well.
        info_.Value = 3;
        EXPECT_EQ(wrap.Finish(&info_), QZHARDWARE_STATUS_OK);
        EXPECT_EQ(info_.Value, 0);  // the job did not end well
    }
}

TEST_F(WrapJob, AnUnknownLengthReadsUntilTheSourceIsDone) {
    source_.script("image=gray\nwidth=4\nheight=3\nunknownlength=1\nnotify=sync");
    ASSERT_EQ(open(), QZHARDWARE_STATUS_OK);
    ASSERT_EQ(wrap_->Start(&info_), QZHARDWARE_STATUS_OK);
    // Lines becomes -1 when the source gives no length.
    EXPECT_EQ(info_.Lines, -1);
    std::vector<BYTE> bytes(4);
    _QZSTATUS status;
    BOOL end = 0;
    int reads = 0;
    // One 4-byte grey row per read until the source is done. The cap of 10 keeps a source that
    // never ends from hanging the test.
    while (!end && reads < 10) {
        EXPECT_EQ(wrap_->Read(&info_, bytes.data(), 4, &status, &end), 4);
        ++reads;
    }
    EXPECT_EQ(reads, 3);
    // Once end is seen, a further read returns 0 with end still set.
    EXPECT_EQ(wrap_->Read(&info_, bytes.data(), 4, &status, &end), 0);
    EXPECT_EQ(end, 1);
}

class WrapWait : public WrapFixture {
  protected:
    // Start's answer on a freshly reset source scripted with `script`, a message for the source queued
    // first when `queued`.
    std::uint32_t startOnFresh(const char* script, bool queued) {
        StandIn source;
        source.script(script);
        CTWAINwrap wrap;
        EXPECT_EQ(wrap.Open(&info_, StandIn::path().c_str()), QZHARDWARE_STATUS_OK);
        if (queued) {
            // As in Win32, peeking first makes sure the thread has a message queue, so the post
            // that follows can land in it.
            plat::MSG msg{};
            plat::PeekMessageW(&msg, nullptr, 0, 0, plat::PM_NOREMOVE);
            // An ordinary user message for the source to claim or pass over.
            EXPECT_TRUE(plat::PostThreadMessageW(plat::GetCurrentThreadId(), plat::WM_USER, 1, 2));
        }
        return static_cast<std::uint32_t>(wrap.Start(&info_));
    }
};

TEST_F(WrapWait, HowTheWaitEnds) {
    using Case = ScriptCase;
    // Notices from the source's thread, in either form, end the wait with success. A close request
    // or device event given as the synchronous notice maps to 0xC0000014. A device event before
    // the notice does not stop success.
    const Case kCases[] = {
        {"notify=thread", 0},
        {"notify=thread\nnotifyform=callback", 0},
        {"notify=sync\nnotifymsg=closedsreq", 0xC0000014},
        {"notify=sync\nnotifymsg=deviceevent", 0xC0000014},
        {"notify=sync\ndeviceeventfirst=1", 0},
    };
    QZ4ReplaceSleep(nullptr);  // the source's thread notifies while the wait really sleeps
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(startOnFresh(c.script, false), c.status);
    }
}

TEST_F(WrapWait, AClaimedEventDecidesTheWait) {
    using Case = ScriptCase;
    // The source announces nothing itself: only its answer to the queued message can end the wait.
    const Case kCases[] = {
        {"notify=never\nclaim=xferready", 0},
        {"notify=never\nclaim=closedsreq", 0xC0000014},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        // Reset per row, so the check below counts only this row's sleeps.
        slept = 0;
        EXPECT_EQ(startOnFresh(c.script, true), c.status);
        // No idle sleep was counted: the source's answer to the queued message ended the wait on
        // the first pass.
        EXPECT_EQ(slept.load(), 0u);
        plat::MSG msg{};
        EXPECT_FALSE(plat::PeekMessageW(&msg, nullptr, 0, 0, plat::PM_REMOVE));  // the claimed one is gone
    }
}

TEST_F(WrapWait, GivesUpAfterThirtySecondsOfCountedIdleSleeps) {
    source_.script("notify=never");
    ASSERT_EQ(open(), QZHARDWARE_STATUS_OK);
    // With no notice, the wait ends as a user cancel. The counted total is checked exactly, so
    // changing the sleep step or the limit changes this number.
    EXPECT_EQ(wrap_->Start(&info_), QZHARDWARE_STATUS_USERCANCEL);
    EXPECT_EQ(slept.load(), 30010u);
}

TEST_F(WrapWait, QueuedMessagesGoToTheSourceAndAQuitStaysQueued) {
    QZ4ReplaceSleep(nullptr);
    source_.script("notify=thread\nclaim=null");
    ASSERT_EQ(open(), QZHARDWARE_STATUS_OK);
    plat::MSG msg{};
    plat::PeekMessageW(&msg, nullptr, 0, 0, plat::PM_NOREMOVE);
    ASSERT_TRUE(plat::PostThreadMessageW(plat::GetCurrentThreadId(), plat::WM_USER, 1, 2));
    // A claimed null message lets the wait go on until the thread's notice. The queued message
    // still reaches the source once.
    EXPECT_EQ(wrap_->Start(&info_), QZHARDWARE_STATUS_OK);  // a claimed MSG_NULL does not end the wait
    EXPECT_EQ(logOf("CONTROL/EVENT/PROCESSEVENT").size(), 1u);
    wrap_->Cancel();

    // The quit message is posted before the next wait, which must leave it queued with its exit
    // code 7 and not swallow it.
    plat::PostQuitMessage(7);
    wrap_->Close(&info_);
    // Scripted between Close and Open, so the new source opens with the synchronous notice.
    source_.script("notify=sync");
    ASSERT_EQ(open(), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(wrap_->Start(&info_), QZHARDWARE_STATUS_OK);
    ASSERT_TRUE(plat::PeekMessageW(&msg, nullptr, 0, 0, plat::PM_REMOVE));
    EXPECT_EQ(msg.message, plat::WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
}

class WrapRecord : public WrapFixture {
  protected:
    // A full application record that asks for barcode results.
    void askForBarcodes(const LowBlock& record) {
        const std::int32_t request = 1;
        // Offset 304 is where the record asks for barcodes; TPA 312 gives the record's size, and
        // Value carries the record's address as a 32-bit value.
        std::memcpy(record.data() + 304, &request, 4);
        info_.SupportedDataTypes = QZSCANMODE_SUPPORT_DSDATA;
        info_.TPA = 312;
        info_.Value = record.value();
    }
    // Reads the one-row image to its end and takes the first `size` bytes of the barcode block the
    // record then points to, freeing the block as the application does.
    std::vector<std::uint8_t> readBarcodeBlock(const LowBlock& record, std::size_t size) {
        std::vector<BYTE> bytes(4);
        _QZSTATUS status;
        BOOL end = 0;
        EXPECT_EQ(wrap_->Read(&info_, bytes.data(), 4, &status, &end), 4);
        EXPECT_EQ(end, 1);
        // After the last transfer, offset 308 holds the block's address as a 32-bit value. The
        // application owns the block and frees it with CoTaskMemFree.
        auto* block = static_cast<std::uint8_t*>(
            plat::addressFromValue32(static_cast<LONG>(get32(record.data() + 308))));
        if (!block) return {};
        std::vector<std::uint8_t> copy(block, block + size);
        plat::CoTaskMemFree(block);
        return copy;
    }
};

TEST_F(WrapRecord, TheRecordIsFilledAsFarAsItsSizeSays) {
    struct Case {
        std::int32_t tpa;
        std::size_t filled;
    };
    // A size of 27 is below the 28-byte first part, so nothing is written. 303 covers only those
    // 28 bytes, and sizes of 304 and above get the full 304.
    const Case kCases[] = {{27, 0}, {303, 28}, {304, 304}, {312, 304}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.tpa);
        StandIn source;
        source.script("notify=sync\nprintertext=Endorsed 42");
        CTWAINwrap wrap;
        // The 0xEE fill marks every byte the wrapper leaves alone.
        LowBlock record(320, 0xEE);
        info_.SupportedDataTypes = QZSCANMODE_SUPPORT_DSDATA;
        info_.TPA = c.tpa;
        info_.Value = record.value();
        ASSERT_EQ(wrap.Open(&info_, StandIn::path().c_str()), QZHARDWARE_STATUS_OK);
        ASSERT_EQ(wrap.Start(&info_), QZHARDWARE_STATUS_OK);
        const std::uint8_t* r = record.data();
        std::size_t firstUntouched = 0;
        // Counts the written bytes from the start, which works because the fields checked here are
        // never 0xEE.
        while (firstUntouched < 320 && r[firstUntouched] != 0xEE)
            ++firstUntouched;
        if (c.filled == 0) {
            EXPECT_EQ(firstUntouched, 0u);
            continue;
        }
        EXPECT_EQ(get32(r + 0), 1u);   // document
        EXPECT_EQ(get32(r + 8), 1u);   // page
        EXPECT_EQ(get32(r + 12), 0u);  // front
        EXPECT_EQ(get32(r + 16), 1u);  // frame
        EXPECT_EQ(get32(r + 20), 0u);  // chocolate
        EXPECT_EQ(get32(r + 24), 0u);  // no patch code
        if (c.filled == 28) {
            EXPECT_EQ(firstUntouched, 28u);
            continue;
        }
        EXPECT_EQ(get32(r + 28), 1u);
        EXPECT_EQ(get32(r + 32), 10u);  // the source's own page id
        EXPECT_EQ(get32(r + 36), 7u);
        EXPECT_EQ(get32(r + 40), 1u);
        EXPECT_EQ(r[44], 0);
        // Eleven characters and a terminator at 56 fill 45..56, so byte 57 keeps its fill.
        EXPECT_STREQ(reinterpret_cast<const char*>(r + 45), "Endorsed 42");
        EXPECT_EQ(r[57], 0xEE);
        EXPECT_EQ(get32(r + 308), 0xEEEEEEEEu);  // no barcodes asked for
    }
}

TEST_F(WrapRecord, BarcodesArriveInOneBlockAfterTheLastTransfer) {
    struct Case {
        const char* knobs;
        std::string printerText;
        std::vector<std::uint8_t> block;
    };
    const Case kCases[] = {
        {"barcodebom=1\nbarcode=12,PDF\nbarcode=4,\nbarcode=20,QR\nprinterlength=300",
         std::string(258, 'P'),
         {1,  0, 0, 0, 2, 0, 0, 0,                    //
          12, 0, 0, 0, 4, 0, 0, 0, 'P', 'D', 'F', 0,  //
          20, 0, 0, 0, 3, 0, 0, 0, 'Q', 'R', 0}},
        // Three texts, two types: each text takes the type of its place while types last.
        {"barcode=4,C39\nbarcode=8,EAN\nbarcode=12,PDF\nbarcodetypes=2",
         "",
         {1, 0, 0, 0, 2, 0, 0, 0,                    //
          4, 0, 0, 0, 4, 0, 0, 0, 'C', '3', '9', 0,  //
          8, 0, 0, 0, 4, 0, 0, 0, 'E', 'A', 'N', 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.knobs);
        StandIn source;  // knobs add up: each row starts from a reset source
        source.script(std::string("notify=sync\nimage=gray\nwidth=4\nheight=1\n") + c.knobs);
        LowBlock record(312, 0);
        askForBarcodes(record);
        ASSERT_EQ(open(), QZHARDWARE_STATUS_OK);
        ASSERT_EQ(wrap_->Start(&info_), QZHARDWARE_STATUS_OK);
        // Still 0 after Start: the block comes only after the last transfer.
        EXPECT_EQ(get32(record.data() + 308), 0u);
        // Printer text is cut to 258 characters, so text at 45 plus its terminator ends at 303,
        // just before the request field at 304.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 45)), c.printerText);
        EXPECT_EQ(readBarcodeBlock(record, c.block.size()), c.block);
        wrap_->Close(&info_);  // before the source is reset
    }
}

TEST_F(WrapRecord, AHostileSourceWritesNothingOutsideItsPlace) {
    source_.script(
        "notify=sync\nimage=rgb\nwidth=3\nheight=2\noverreport=5000\nbarcodecount=100000\nunterminated=1\n"
        "barcode=0,ABCDEFGH\nprinterlength=600");
    LowBlock record(312, 0);
    askForBarcodes(record);
    ASSERT_EQ(open(), QZHARDWARE_STATUS_OK);
    ASSERT_EQ(wrap_->Start(&info_), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 45)), std::string(258, 'P'));
    // 24 bytes are two rows of 12 (3 × 3 = 9, padded), so the overreported 5000 bytes cannot reach
    // past them.
    std::vector<BYTE> bytes(24, 0xEE);
    _QZSTATUS status;
    BOOL end = 0;
    EXPECT_EQ(wrap_->Read(&info_, bytes.data(), 24, &status, &end), 24);
    EXPECT_EQ(end, 1);
    auto* block =
        static_cast<std::uint8_t*>(plat::addressFromValue32(static_cast<LONG>(get32(record.data() + 308))));
    ASSERT_NE(block, nullptr);
    // Of 100000 claimed barcodes, only the one given is stored. Its unterminated text of eight
    // characters gets a terminator, giving length 9.
    EXPECT_EQ(get32(block + 4), 1u);
    EXPECT_EQ(get32(block + 12), 9u);
    EXPECT_STREQ(reinterpret_cast<const char*>(block + 16), "ABCDEFGH");
    plat::CoTaskMemFree(block);
    const auto asked = logOf("IMAGE/0x8001/GET");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(std::count(asked.back().begin(), asked.back().end(), ' '), 2048);  // capped at 1024 barcodes
}

TEST_F(WrapRecord, AZeroWidthFailsStartAndRead) {
    source_.script("notify=sync\nimage=gray\nwidth=1\nheight=1");
    ASSERT_EQ(open(), QZHARDWARE_STATUS_OK);
    ASSERT_EQ(wrap_->Start(&info_), QZHARDWARE_STATUS_OK);
    // Zeroed after Start, so Read must check the row size on each call and not trust what Start
    // wrote.
    info_.WidthBytes = 0;
    BYTE byte = 0;
    _QZSTATUS status = QZHARDWARE_STATUS_OK;
    BOOL end = 0;
    EXPECT_EQ(wrap_->Read(&info_, &byte, 1, &status, &end), 0);
    EXPECT_EQ(status, QZHARDWARE_STATUS_FAIL);
}

TEST(QZ4RecordAddress, OnlyValuesInTheUserRangeAreAddresses) {
    struct Case {
        std::uint32_t value;
        bool address;
    };
    // Values below 0x10000 and from 0xFFFFE000 upward are rejected, as are both guard values.
    // Every accepted value maps to a pointer with the same number.
    constexpr Case kCases[] = {{0, false},
                               {1, false},
                               {0xFFFF, false},
                               {0x10000, true},
                               {0xFFFFDFFF, true},
                               {0xFFFFE000, false},
                               {kQZDSDataGuardFirst, false},
                               {kQZDSDataGuardSecond, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value);
        // The argument is signed 32-bit, so values such as 0xFFFFDFFF pass through the cast as
        // negative numbers and still map back.
        void* at = QZ4RecordAddress(static_cast<std::int32_t>(c.value));
        EXPECT_EQ(at != nullptr, c.address);
        if (at) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at), c.value);
        }
    }
}

}  // namespace
