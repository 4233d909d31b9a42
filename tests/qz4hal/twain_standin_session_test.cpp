// The session against the stand-in data source, loaded by the path the session is given.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>
#include "platform/kernel/wait.h"
#include "platform/memory/global_memory.h"
#include "qz4hal/twain/twain_session.h"
#include "qz4hal/twain/twain_session_registry.h"
#include "tests/qz4hal/standin_harness.h"

namespace {

using kdx::testing::StandIn;

// Each test starts from state 3, with the session registered under a fresh id. That id also
// becomes the application identity's Id, so notifications sent to that identity reach this
// session.
class StandInSession : public testing::Test {
  protected:
    void SetUp() override {
        live_ = plat::globalMemoryLiveHandles();
        session_.m_nId = CTWAINSessionRegistry::NextId();
        // DSMEntryCallback finds the session by the destination Id, so the application identity
        // must carry the registry id.
        session_.m_AppIdentity.Id = static_cast<TW_UINT32>(session_.m_nId);
        // OpenSource is always called from state 3 here, and a successful open moves the state to
        // 4.
        session_.m_nState = 3;
        ASSERT_TRUE(CTWAINSessionRegistry::Add(&session_));
    }
    void TearDown() override {
        // A test that leaves its source open is closed here, so the module is released before the
        // handle count is compared.
        if (session_.m_nState >= 4) session_.CloseSource();
        CTWAINSessionRegistry::Remove(session_.m_nId);
        EXPECT_EQ(plat::globalMemoryLiveHandles(), live_);
    }
    // Opens the module at the full path StandIn reports.
    TW_UINT32 open() { return session_.OpenSource(StandIn::path().c_str()); }
    // The capability triplets the open sent, in order.
    std::vector<std::string> capabilityLog() const {
        std::vector<std::string> lines;
        for (const std::string& line : source_.log())
            if (line.starts_with("CONTROL/CAPABILITY/")) lines.push_back(line);
        return lines;
    }

    // source_ is declared first, so it is built before the session and outlives it when the
    // fixture is destroyed.
    StandIn source_;
    CTWAINSession session_;
    std::size_t live_ = 0;
};

TEST_F(StandInSession, OpensAndSetsItsDefaults) {
    ASSERT_EQ(open(), 0u);
    EXPECT_EQ(session_.m_nState, 4);
    EXPECT_EQ(session_.m_usUnits, TWUN_INCHES);
    EXPECT_EQ(session_.m_SrcIdentity.Id, session_.m_AppIdentity.Id);
    // Opening sets three capabilities in turn, 0x100B, 0x0103 and 0x0102, each to 0 through a
    // ONEVALUE SET followed by a GETCURRENT read-back; the last of them leaves the units at
    // inches.
    EXPECT_EQ(capabilityLog(), (std::vector<std::string>{
                                   "CONTROL/CAPABILITY/SET 0x100B BOOL ONEVALUE 0",
                                   "CONTROL/CAPABILITY/GETCURRENT 0x100B",
                                   "CONTROL/CAPABILITY/SET 0x0103 UINT16 ONEVALUE 0",
                                   "CONTROL/CAPABILITY/GETCURRENT 0x0103",
                                   "CONTROL/CAPABILITY/SET 0x0102 UINT16 ONEVALUE 0",
                                   "CONTROL/CAPABILITY/GETCURRENT 0x0102",
                               }));
    // Closing returns the state to 3, releases the module, clears the entry pointer and sends
    // CLOSEDS as the last triplet.
    EXPECT_EQ(session_.CloseSource(), 0u);
    EXPECT_EQ(session_.m_nState, 3);
    EXPECT_EQ(session_.m_hModule, nullptr);
    EXPECT_EQ(session_.m_pDSEntry, nullptr);
    EXPECT_EQ(source_.log().back(), "CONTROL/IDENTITY/CLOSEDS");
}

TEST_F(StandInSession, OpenFailsStepByStep) {
    struct Case {
        const char* what;
        std::string script;
        std::u16string path;
        TW_UINT32 result;
        bool sentOpen;
    };
    // Failures before OPENDS give kTwainResultSeqError and send no OPENDS: a module without
    // DS_Entry, a failing identity query, no DF_DS2, an empty path, or a bare name without a
    // directory. A refused OPENDS is packed with its scripted condition. A read-back that
    // disagrees, a source offering only pixels, or a failing SET gives kTwainResultBummer. Every
    // case that sent OPENDS ends with CLOSEDS.
    const Case kCases[] = {
        {"no DS_Entry", "", StandIn::noEntryPath(), kTwainResultSeqError, false},
        {"identity failing", "identityfails=1", StandIn::path(), kTwainResultSeqError, false},
        {"no DF_DS2", "nods2=1", StandIn::path(), kTwainResultSeqError, false},
        {"OPENDS refused", "fail=CONTROL/IDENTITY/OPENDS,1,4", StandIn::path(), 0x40001, true},
        {"INDICATORS read back TRUE", "lie=indicators", StandIn::path(), kTwainResultBummer, true},
        {"XFERMECH read back 2", "lie=xfermech", StandIn::path(), kTwainResultBummer, true},
        {"pixels only", "units=pixelsonly", StandIn::path(), kTwainResultBummer, true},
        {"INDICATORS set bummer", "failcap=0x100B,SET,1,1", StandIn::path(), kTwainResultBummer, true},
        {"empty path", "", u"", kTwainResultSeqError, false},
        {"bare name", "", u"KDXStandInDS.dll", kTwainResultSeqError, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        StandIn fresh;  // resets the shared instance
        if (!c.script.empty()) fresh.script(c.script);
        session_.m_nState = 3;
        // The source identity is cleared, so no case starts with an identity that an earlier open
        // filled in.
        session_.m_SrcIdentity = {};
        EXPECT_EQ(session_.OpenSource(c.path.c_str()), c.result);
        EXPECT_EQ(session_.m_nState, 3);
        EXPECT_EQ(session_.m_hModule, nullptr);
        EXPECT_EQ(session_.m_pDSEntry, nullptr);
        // The path is kept as given even when the open fails.
        EXPECT_EQ(session_.m_strDSPath, c.path);
        const std::vector<std::string> log = fresh.log();
        const bool sentOpen = std::find(log.begin(), log.end(), "CONTROL/IDENTITY/OPENDS") != log.end();
        EXPECT_EQ(sentOpen, c.sentOpen);
        if (c.sentOpen) {
            EXPECT_EQ(log.back(), "CONTROL/IDENTITY/CLOSEDS");
        }
    }
}

TEST_F(StandInSession, OpenRefusedWithMaxConnectionsIsClosedAndFreed) {
    source_.script("fail=CONTROL/IDENTITY/OPENDS,1,4");
    EXPECT_EQ(open(), 0x40001u);
    // After the refused OPENDS, the session fetches the condition with a status triplet and then
    // closes. The identity triplet and ENTRYPOINT SET come before the open.
    EXPECT_EQ(source_.log(), (std::vector<std::string>{"CONTROL/IDENTITY/0x8001", "CONTROL/ENTRYPOINT/SET",
                                                       "CONTROL/IDENTITY/OPENDS", "CONTROL/STATUS/GET",
                                                       "CONTROL/IDENTITY/CLOSEDS"}));
    EXPECT_EQ(session_.m_hModule, nullptr);
}

TEST_F(StandInSession, IndicatorsUnsupportedIsNotReadBack) {
    // When the scripted failure answers the indicators SET, the open still succeeds and moves on
    // to the next capability without a GETCURRENT read-back.
    source_.script("failcap=0x100B,SET,1,13");
    ASSERT_EQ(open(), 0u);
    const std::vector<std::string> caps = capabilityLog();
    EXPECT_EQ(caps.front(), "CONTROL/CAPABILITY/SET 0x100B BOOL ONEVALUE 0");
    EXPECT_EQ(caps[1], "CONTROL/CAPABILITY/SET 0x0103 UINT16 ONEVALUE 0");
}

TEST_F(StandInSession, UnitsFallBackToCentimetresAndLengthsReadInInches) {
    source_.script("units=refuseinches");
    ASSERT_EQ(open(), 0u);
    EXPECT_EQ(session_.m_usUnits, TWUN_CENTIMETERS);
    const std::vector<std::string> caps = capabilityLog();
    // With inches refused, the units go through a SET to inches, a full GET, a SET to centimetres
    // (1) and a read-back, and these four triplets end the log.
    EXPECT_EQ(
        std::vector<std::string>(caps.end() - 4, caps.end()),
        (std::vector<std::string>{
            "CONTROL/CAPABILITY/SET 0x0102 UINT16 ONEVALUE 0", "CONTROL/CAPABILITY/GET 0x0102",
            "CONTROL/CAPABILITY/SET 0x0102 UINT16 ONEVALUE 1", "CONTROL/CAPABILITY/GETCURRENT 0x0102"}));
    CTWAINNumber width;
    TW_UINT16 type = 0;
    // Although the session's units are centimetres, lengths come back in inches as fixed values,
    // so the width reads 8.5. The tolerance allows for truncation in the centimetre round trip.
    ASSERT_EQ(session_.GetCapCurrent(ICAP_PHYSICALWIDTH, &width, &type), 0u);
    EXPECT_EQ(type, TWTY_FIX32);
    EXPECT_NEAR(static_cast<double>(width.Value()) / 65536.0, 8.5, 1.0 / 4096);
    TW_IMAGELAYOUT layout{};
    // The layout frame is converted too, and its right edge reads 8 whole plus a half.
    ASSERT_EQ(session_.GetImageLayout(&layout), 0u);
    EXPECT_EQ(layout.Frame.Right.Whole, 8);
    EXPECT_NEAR(layout.Frame.Right.Frac / 65536.0, 0.5, 1.0 / 4096);
}

TEST_F(StandInSession, ContainersAndStrings) {
    ASSERT_EQ(open(), 0u);
    std::vector<CTWAINNumber> values;
    TW_UINT16 type = 0;
    ASSERT_EQ(session_.GetCapValues(ICAP_XRESOLUTION, &values, &type), 0u);
    std::vector<int> dpi;
    for (const CTWAINNumber& v : values)
        dpi.push_back(v.ToInt32());
    // The enumerated resolutions come back as numbers that round to whole dots per inch, 75 apart.
    EXPECT_EQ(dpi, (std::vector<int>{75, 150, 225, 300, 375, 450, 525, 600}));
    CTWAINNumber n;
    // A capability the source does not know is reported as kTwainResultCapUnsupported.
    EXPECT_EQ(session_.GetCapCurrent(0x7777, &n, &type), kTwainResultCapUnsupported);
    EXPECT_EQ(session_.SetCap(ICAP_XRESOLUTION, TWTY_FIX32, TWON_ONEVALUE, false, CTWAINNumber(100)),
              kTwainResultBadValue);
    // With the empty flag set, the ARRAY SET carries no items, as the source's log line shows.
    EXPECT_EQ(session_.SetCap(CAP_DOUBLEFEEDDETECTION, TWTY_UINT16, TWON_ARRAY, true, 0), 0u);
    EXPECT_EQ(source_.log().back(), "CONTROL/CAPABILITY/SET 0x1046 UINT16 ARRAY empty");

    std::string mode;
    ASSERT_EQ(session_.GetCapString(CAP_KDX_MODENAME, &mode, &type), 0u);
    EXPECT_EQ(mode, "ADF Front Color");
    EXPECT_EQ(type, TWTY_STR255);
    std::vector<std::string> modes;
    TW_UINT32 current = 0;
    // GetCapStrings gives every offered string and the index of the current one, here 1 for "ADF
    // Front Color".
    ASSERT_EQ(session_.GetCapStrings(CAP_KDX_MODENAME, &modes, &current), 0u);
    EXPECT_EQ(modes, (std::vector<std::string>{"Flatbed Color", "ADF Front Color", "ADF Duplex Mono",
                                               "ADF Duplex Gray"}));
    EXPECT_EQ(current, 1u);
    ASSERT_EQ(session_.SetCapString(CAP_KDX_MODENAME, TWTY_STR255, "Flatbed Color"), 0u);
    // The string goes out as an STR255 ONEVALUE in quotes.
    EXPECT_EQ(source_.log().back(), "CONTROL/CAPABILITY/SET 0x8021 STR255 ONEVALUE \"Flatbed Color\"");
    ASSERT_EQ(session_.GetCapCurrent(CAP_CAMERAENABLED, &n, &type), 0u);
    EXPECT_EQ(n.Value(), 0);  // kept per mode
    ASSERT_EQ(session_.SetCapString(ICAP_HALFTONES, TWTY_STR32, "Bayer"), 0u);
}

TEST_F(StandInSession, Probes) {
    ASSERT_EQ(open(), 0u);
    std::vector<CTWAINNumber> values;
    TW_UINT16 type = 0;
    ASSERT_EQ(session_.GetCapValues(CAP_XFERCOUNT, &values, &type), 0u);
    std::vector<std::int64_t> counts;
    for (const CTWAINNumber& v : values)
        counts.push_back(v.Value());
    // Probing the transfer count gives -1, 1 and 2, and the probe's last triplet is a SET of -1.
    EXPECT_EQ(counts, (std::vector<std::int64_t>{-1, 1, 2}));
    EXPECT_EQ(source_.log().back(), "CONTROL/CAPABILITY/SET 0x0001 INT16 ONEVALUE -1");

    ASSERT_EQ(session_.GetFeederEnabledValues(&values), 0u);
    EXPECT_EQ(values.size(), 2u);  // the ENUMERATION form
    {
        StandIn fresh;
        // With the feeder GET answering in ONEVALUE form, the values still come back, as 1 then 0,
        // and the last triplet is a SET of 1.
        fresh.script("kind=0x1002,GET,ONEVALUE");
        // The session is put back to state 3 without its module, so OpenSource opens again against
        // the rescripted source.
        session_.m_nState = 3;
        CTWAINSession& s = session_;
        s.m_hModule = nullptr;
        ASSERT_EQ(open(), 0u);
        ASSERT_EQ(s.GetFeederEnabledValues(&values), 0u);
        std::vector<std::int64_t> feeder;
        for (const CTWAINNumber& v : values)
            feeder.push_back(v.Value());
        EXPECT_EQ(feeder, (std::vector<std::int64_t>{1, 0}));
        EXPECT_EQ(fresh.log().back(), "CONTROL/CAPABILITY/SET 0x1002 BOOL ONEVALUE 1");
        fresh.script("failcap=0x0001,SET,1,1");
        // A failing SET of the transfer count makes the whole probe return kTwainResultBummer.
        EXPECT_EQ(s.GetCapValues(CAP_XFERCOUNT, &values, &type), kTwainResultBummer);
    }
}

TEST_F(StandInSession, ThrowingSourceIsCaught) {
    // The source throws when asked to enable; the session catches it, reports kTwainResultBummer
    // and stays in state 4.
    source_.script("throw=CONTROL/USERINTERFACE/ENABLEDS");
    ASSERT_EQ(open(), 0u);
    plat::HANDLE event = nullptr;
    EXPECT_EQ(session_.EnableSource(&event), kTwainResultBummer);
    EXPECT_EQ(session_.m_nState, 4);
}

TEST_F(StandInSession, NotificationsArriveInEveryForm) {
    struct Case {
        const char* script;
        TW_UINT16 last;
        int state;
    };
    // The scripts vary how the source notifies: synchronously, from its own thread, through the
    // callback form, with MSG_CLOSEDSREQ (which leaves state 5), or with a device event first. The
    // transfer-ready cases end in state 6.
    const Case kCases[] = {
        {"notify=sync", MSG_XFERREADY, 6},
        {"notify=thread", MSG_XFERREADY, 6},
        {"notify=thread\nnotifyform=callback", MSG_XFERREADY, 6},
        {"notify=sync\nnotifymsg=closedsreq", MSG_CLOSEDSREQ, 5},
        {"notify=thread\ndeviceeventfirst=1", MSG_XFERREADY, 6},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        StandIn fresh;
        fresh.script(c.script);
        // Each case reopens from state 3, since the case before it disabled and closed its source.
        session_.m_nState = 3;
        ASSERT_EQ(open(), 0u);
        plat::HANDLE event = nullptr;
        ASSERT_EQ(session_.EnableSource(&event), 0u);
        // A DEVICEEVENT first signals too; the wait ends on the message wanted.
        do {
            ASSERT_EQ(plat::WaitForSingleObject(event, 10000), plat::WAIT_OBJECT_0);
        } while (session_.m_usLastMessage == MSG_DEVICEEVENT);
        EXPECT_EQ(session_.m_usLastMessage, c.last);
        EXPECT_EQ(session_.m_nState, c.state);
        EXPECT_EQ(session_.DisableSource(), 0u);
        EXPECT_EQ(session_.CloseSource(), 0u);
    }
}

TEST_F(StandInSession, ClaimedEventAndTransfer) {
    // With notify=never, ProcessEvent is the only way to learn of the transfer; the source claims
    // the event and reports MSG_XFERREADY. The image is 5 by 4 RGB pixels over two sheets, with an
    // end-of-job value of 3.
    source_.script("notify=never\nclaim=xferready\nimage=rgb\nwidth=5\nheight=4\nsheets=2\neoj=3");
    ASSERT_EQ(open(), 0u);
    plat::HANDLE event = nullptr;
    ASSERT_EQ(session_.EnableSource(&event), 0u);
    TW_UINT16 message = 0;
    bool claimed = false;
    // A claimed event reports its message, and MSG_XFERREADY moves the state from 5 to 6.
    ASSERT_EQ(session_.ProcessEvent(nullptr, &message, &claimed), 0u);
    EXPECT_TRUE(claimed);
    EXPECT_EQ(message, MSG_XFERREADY);
    EXPECT_EQ(session_.m_nState, 6);
    TW_IMAGEINFO info;
    ASSERT_EQ(session_.GetImageInfo(&info), 0u);
    // The unary plus copies the packed field into a temporary, since EXPECT_EQ takes its arguments
    // by reference.
    EXPECT_EQ(+info.ImageWidth, 5);
    EXPECT_EQ(info.BitsPerPixel, 24);
    // 5 pixels of 3 bytes make 15, carried in rows of 16, so the 4 rows fill 64 bytes, which is
    // what BytesWritten reports.
    std::vector<std::uint8_t> buffer(16 * 4);
    TW_IMAGEMEMXFER xfer{};
    // The buffer belongs to the application and is passed as a plain pointer with its length.
    xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(buffer.size()), buffer.data()};
    EXPECT_EQ(session_.TransferMemory(&xfer), TWRC_XFERDONE);
    EXPECT_EQ(+xfer.BytesWritten, 64u);
    // Samples are written blue, green, red, so byte 2 holds the first pixel's red sample.
    EXPECT_EQ(buffer[2], standInSample(1, 0, 0, 0));  // BGR
    EXPECT_EQ(session_.m_nState, 7);
    bool pending = false;
    TW_UINT32 eoj = 0;
    ASSERT_EQ(session_.EndTransfer(&pending, &eoj), 0u);
    // A second sheet is still pending, so the session returns to state 6 and reports the
    // end-of-job value 3.
    EXPECT_TRUE(pending);
    EXPECT_EQ(eoj, 3u);
    EXPECT_EQ(session_.m_nState, 6);
    // Resetting drops the pending transfers and returns to state 5, from which DisableSource is
    // accepted.
    ASSERT_EQ(session_.ResetTransfers(), 0u);
    EXPECT_EQ(session_.m_nState, 5);
    EXPECT_EQ(session_.DisableSource(), 0u);
}

// Sources notify from their own thread while sessions open and close beside them (run under tsan).
TEST(StandInSessions, NotifyWhileSessionsComeAndGo) {
    StandIn source;
    source.script("notify=thread\ndeviceeventfirst=1");
    const std::size_t live = plat::globalMemoryLiveHandles();
    // Another thread keeps adding and removing sessions, so registry changes overlap the
    // notifications delivered to the sessions opened below.
    std::thread other([] {
        for (int i = 0; i < 200; ++i) {
            CTWAINSession bystander;
            bystander.m_nId = CTWAINSessionRegistry::NextId();
            // NextId and Add are separate calls, so another thread may take the id in between; Add
            // then fails and the bystander is skipped.
            if (CTWAINSessionRegistry::Add(&bystander)) CTWAINSessionRegistry::Remove(bystander.m_nId);
        }
    });
    for (int i = 0; i < 30; ++i) {
        CTWAINSession session;
        session.m_nId = CTWAINSessionRegistry::NextId();
        session.m_AppIdentity.Id = static_cast<TW_UINT32>(session.m_nId);
        session.m_nState = 3;
        // A session whose id was taken first is skipped for the same reason.
        if (!CTWAINSessionRegistry::Add(&session)) continue;
        ASSERT_EQ(session.OpenSource(StandIn::path().c_str()), 0u);
        plat::HANDLE event = nullptr;
        ASSERT_EQ(session.EnableSource(&event), 0u);
        // Even passes wait until the transfer-ready notification moves the session to state 6,
        // looping past the device event that comes first. Odd passes disable at once.
        if (i % 2 == 0) {
            while (session.m_nState != 6)
                ASSERT_EQ(plat::WaitForSingleObject(event, 10000), plat::WAIT_OBJECT_0);
        }
        session.DisableSource();
        session.CloseSource();
        CTWAINSessionRegistry::Remove(session.m_nId);
    }
    other.join();
    // No handle survives the 30 sessions.
    EXPECT_EQ(plat::globalMemoryLiveHandles(), live);
}

}  // namespace
