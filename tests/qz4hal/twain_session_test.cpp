/*
 * Drives CTWAINSession against FakeSource, an entry function installed straight into m_pDSEntry.
 * The tests check which TWAIN states each triplet is accepted in, how the state moves, how
 * failures are packed with their condition codes, and that exceptions thrown by the source are
 * caught. Further tests cover DSMEntryCallback routing notifications by destination id through
 * CTWAINSessionRegistry, the registry's id allocation, and the edge cases of DSMMemoryCallbacks.
 * The fixture compares the global memory handle count before and after each test, so any container
 * the session fails to free makes the test fail.
 */
#include "qz4hal/twain/twain_session.h"

#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <functional>
#include <vector>
#include "platform/kernel/wait.h"
#include "platform/memory/global_memory.h"
#include "qz4hal/twain/twain_callbacks.h"
#include "qz4hal/twain/twain_session_registry.h"

namespace {

// A source in the test: records every triplet and answers TWRC_SUCCESS, a ONEVALUE UINT16 0 for
// capability questions and the scripted status.
struct FakeSource {
    struct Call {
        TW_UINT32 dg;
        TW_UINT16 dat;
        TW_UINT16 msg;
    };
    // Static state outlives each test, so SetUp puts all four members back to their defaults
    // before the session is given the entry point.
    static inline std::vector<Call> calls;
    static inline TW_UINT16 answer = TWRC_SUCCESS;
    static inline TW_UINT16 statusAnswer = TWRC_SUCCESS;
    static inline TW_UINT16 condition = TWCC_SUCCESS;

    static TW_UINT16 Entry(TW_IDENTITY*, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
        calls.push_back({dg, dat, msg});
        // The status triplet answers with statusAnswer and writes the scripted condition. This
        // lets a test make the condition lookup itself fail, separately from the return code of
        // the original triplet.
        if (dat == DAT_STATUS) {
            static_cast<TW_STATUS*>(data)->ConditionCode = condition;
            return statusAnswer;
        }
        // Every capability question other than MSG_SET gets a newly allocated six-byte container.
        // The session must free it, or the handle count checked in TearDown will not match.
        if (dat == DAT_CAPABILITY && msg != MSG_SET) {
            auto* cap = static_cast<TW_CAPABILITY*>(data);
            cap->ConType = TWON_ONEVALUE;
            cap->hContainer = DSMMemoryCallbacks::Allocate(6);
            const TW_UINT16 type = TWTY_UINT16;
            std::memcpy(DSMMemoryCallbacks::Lock(cap->hContainer), &type, 2);
            DSMMemoryCallbacks::Unlock(cap->hContainer);
        }
        return answer;
    }
};

class SessionTest : public testing::Test {
  protected:
    void SetUp() override {
        FakeSource::calls.clear();
        FakeSource::answer = TWRC_SUCCESS;
        FakeSource::statusAnswer = TWRC_SUCCESS;
        FakeSource::condition = TWCC_SUCCESS;
        // This baseline keeps handles still alive from earlier tests out of the comparison.
        live_ = plat::globalMemoryLiveHandles();
        // No module is loaded, and the session calls FakeSource::Entry directly for every triplet.
        session_.m_pDSEntry = FakeSource::Entry;
    }
    void TearDown() override { EXPECT_EQ(plat::globalMemoryLiveHandles(), live_); }

    CTWAINSession session_;
    std::size_t live_ = 0;
};

TEST_F(SessionTest, EveryTripletKeepsToItsStates) {
    static std::array<TW_ELEMENT8, kTwainResponseEntries> response{};
    struct Row {
        const char* name;
        int lowest;
        int highest;
        // Each lambda declares its own out-parameters, so every row fits one signature that
        // returns the session's result code.
        std::function<TW_UINT32(CTWAINSession&)> call;
    };
    const Row kRows[] = {
        {"CloseSource", 4, 7, [](CTWAINSession& s) { return s.CloseSource(); }},
        {"EnableSource", 4, 4,
         [](CTWAINSession& s) {
             plat::HANDLE e;
             return s.EnableSource(&e);
         }},
        {"DisableSource", 5, 7, [](CTWAINSession& s) { return s.DisableSource(); }},
        {"ProcessEvent", 5, 7,
         [](CTWAINSession& s) {
             TW_UINT16 m;
             bool c;
             return s.ProcessEvent(nullptr, &m, &c);
         }},
        {"EndTransfer", 5, 7,
         [](CTWAINSession& s) {
             bool p;
             TW_UINT32 e;
             return s.EndTransfer(&p, &e);
         }},
        {"ResetTransfers", 5, 7, [](CTWAINSession& s) { return s.ResetTransfers(); }},
        {"GetSetupMemXfer", 4, 6,
         [](CTWAINSession& s) {
             TW_SETUPMEMXFER x;
             return s.GetSetupMemXfer(&x);
         }},
        {"SetCustomData", 4, 4, [](CTWAINSession& s) { return s.SetCustomData(0, nullptr); }},
        {"SendUIMessage", 4, 7, [](CTWAINSession& s) { return s.SendUIMessage(MSG_KDX_DEMOIRE, 0); }},
        {"GetCapCurrent", 4, 7,
         [](CTWAINSession& s) {
             CTWAINNumber n;
             TW_UINT16 t;
             return s.GetCapCurrent(ICAP_UNITS, &n, &t);
         }},
        {"GetCapValues", 4, 7,
         [](CTWAINSession& s) {
             std::vector<CTWAINNumber> l;
             TW_UINT16 t;
             return s.GetCapValues(ICAP_UNITS, &l, &t);
         }},
        {"SetCap", 4, 4,
         [](CTWAINSession& s) { return s.SetCap(ICAP_UNITS, TWTY_UINT16, TWON_ONEVALUE, false, 0); }},
        {"SetCapString", 4, 4,
         [](CTWAINSession& s) { return s.SetCapString(ICAP_HALFTONES, TWTY_STR32, "Bayer"); }},
        {"GetImageInfo", 6, 7,
         [](CTWAINSession& s) {
             TW_IMAGEINFO i;
             return s.GetImageInfo(&i);
         }},
        {"GetExtImageInfo", 6, 7,
         [](CTWAINSession& s) {
             TW_EXTIMAGEINFO i{};
             return s.GetExtImageInfo(&i);
         }},
        {"GetImageLayout", 4, 6,
         [](CTWAINSession& s) {
             TW_IMAGELAYOUT l;
             return s.GetImageLayout(&l);
         }},
        {"SetImageLayout", 4, 4, [](CTWAINSession& s) { return s.SetImageLayout({}, 1, 1, 1); }},
        {"TransferMemory", 6, 7,
         [](CTWAINSession& s) {
             TW_IMAGEMEMXFER x{};
             return s.TransferMemory(&x);
         }},
        {"SetGrayResponse", 4, 4, [](CTWAINSession& s) { return s.SetGrayResponse(response); }},
        {"SetRGBResponse", 4, 4, [](CTWAINSession& s) { return s.SetRGBResponse(response); }},
    };
    // Each row is tried in states 2 through 7. Outside its inclusive range from lowest to highest,
    // the method must return kTwainResultSeqError without sending a triplet or touching the state.
    // Inside the range it must send at least one triplet and return 0; EnableSource, for example,
    // is accepted only in state 4.
    for (const Row& row : kRows) {
        for (int state = 2; state <= 7; ++state) {
            SCOPED_TRACE(testing::Message() << row.name << " in state " << state);
            FakeSource::calls.clear();
            // A CloseSource accepted in range may clear the entry pointer, so each pass restores
            // the pointer along with the state.
            session_.m_pDSEntry = FakeSource::Entry;
            // Forcing the state also undoes any move that a successful call made in the previous
            // pass.
            session_.m_nState = state;
            const TW_UINT32 result = row.call(session_);
            if (state < row.lowest || state > row.highest) {
                EXPECT_EQ(result, kTwainResultSeqError);
                EXPECT_TRUE(FakeSource::calls.empty());
                EXPECT_EQ(session_.m_nState, state);
            } else {
                EXPECT_EQ(result, 0u);
                EXPECT_FALSE(FakeSource::calls.empty());
            }
        }
    }
}

TEST_F(SessionTest, StatesMoveAsTheTripletsSay) {
    session_.m_nState = 4;
    plat::HANDLE event = nullptr;
    // Enabling moves the state from 4 to 5 and hands out the session's own event handle.
    EXPECT_EQ(session_.EnableSource(&event), 0u);
    EXPECT_EQ(event, session_.m_hEvent);
    EXPECT_EQ(session_.m_nState, 5);
    FakeSource::answer = TWRC_XFERDONE;
    session_.m_nState = 6;
    TW_IMAGEMEMXFER xfer{};
    // A transfer that ends with TWRC_XFERDONE returns that code instead of 0 and moves the state
    // from 6 to 7.
    EXPECT_EQ(session_.TransferMemory(&xfer), TWRC_XFERDONE);
    EXPECT_EQ(session_.m_nState, 7);
    FakeSource::answer = TWRC_SUCCESS;
    bool pending = true;
    TW_UINT32 eoj = 1;
    // The fake writes no pending count, so the session finds none left, clears pending and drops
    // to state 5 instead of 6.
    EXPECT_EQ(session_.EndTransfer(&pending, &eoj), 0u);
    EXPECT_FALSE(pending);
    EXPECT_EQ(session_.m_nState, 5);
    FakeSource::answer = TWRC_FAILURE;
    FakeSource::condition = TWCC_BUMMER;
    session_.m_nState = 4;
    // A failure is packed with its condition code in the upper 16 bits above the return code, so
    // TWCC_BUMMER with TWRC_FAILURE gives 0x10001, and the state stays at 4.
    EXPECT_EQ(session_.EnableSource(&event), 0x10001u);
    EXPECT_EQ(session_.m_nState, 4);
    session_.m_nState = 3;
    // CloseSourceManager called from state 3 ends at state 2.
    EXPECT_EQ(session_.CloseSourceManager(), 0u);
    EXPECT_EQ(session_.m_nState, 2);
}

TEST_F(SessionTest, QueryStatusLooksUpFailures) {
    struct Case {
        TW_UINT16 twrc;
        TW_UINT16 lookup;
        TW_UINT16 condition;
        int state;
        TW_UINT32 result;
    };
    // Return codes that need no lookup come back as they are, with 0 for TWRC_SUCCESS, and the
    // condition set for them does not change the result. TWRC_FAILURE and TWRC_CHECKSTATUS ask the
    // source for DAT_STATUS: a TWCC_SUCCESS condition yields 0, and any other condition is packed
    // above the return code (TWCC_BADVALUE with TWRC_CHECKSTATUS gives 0xA0002). A failed lookup
    // returns the original code, and in state 3 the lookup is refused with kTwainResultSeqError.
    const Case kCases[] = {
        {TWRC_SUCCESS, TWRC_SUCCESS, 9, 4, 0},
        {TWRC_XFERDONE, TWRC_SUCCESS, 9, 4, TWRC_XFERDONE},
        {TWRC_CANCEL, TWRC_SUCCESS, 9, 4, TWRC_CANCEL},
        {TWRC_FAILURE, TWRC_SUCCESS, TWCC_SUCCESS, 4, 0},
        {TWRC_FAILURE, TWRC_SUCCESS, TWCC_MAXCONNECTIONS, 4, 0x40001},
        {TWRC_CHECKSTATUS, TWRC_SUCCESS, TWCC_BADVALUE, 5, 0xA0002},
        {TWRC_FAILURE, TWRC_FAILURE, TWCC_BADVALUE, 4, TWRC_FAILURE},
        {TWRC_FAILURE, TWRC_SUCCESS, TWCC_BADVALUE, 3, kTwainResultSeqError},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "twrc " << c.twrc << " condition " << c.condition);
        FakeSource::statusAnswer = c.lookup;
        FakeSource::condition = c.condition;
        session_.m_nState = c.state;
        EXPECT_EQ(session_.QueryStatus(c.twrc), c.result);
    }
}

TEST_F(SessionTest, TooLongTextSendsNothing) {
    session_.m_nState = 4;
    // Forty characters do not fit a TW_STR32, and a non-string type is refused with
    // kTwainResultBadValue; neither call sends a triplet.
    EXPECT_EQ(session_.SetCapString(ICAP_HALFTONES, TWTY_STR32, std::string(40, 'x')), kTwainResultSeqError);
    EXPECT_EQ(session_.SetCapString(ICAP_HALFTONES, TWTY_UINT16, "x"), kTwainResultBadValue);
    EXPECT_TRUE(FakeSource::calls.empty());
    // Thirty-two characters plus the terminator fit the 34 bytes of a TW_STR32.
    EXPECT_EQ(session_.SetCapString(ICAP_HALFTONES, TWTY_STR32, std::string(32, 'x')), 0u);
}

TEST_F(SessionTest, ThrowingSourceGivesBummer) {
    // An exception thrown out of the entry function is caught and turned into kTwainResultBummer
    // for each of the three methods, and the state is left as it was.
    session_.m_pDSEntry = [](TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) -> TW_UINT16 {
        throw std::runtime_error("fault");
    };
    session_.m_nState = 4;
    plat::HANDLE event = nullptr;
    EXPECT_EQ(session_.EnableSource(&event), kTwainResultBummer);
    EXPECT_EQ(session_.m_nState, 4);
    CTWAINNumber n;
    TW_UINT16 type = 0;
    EXPECT_EQ(session_.GetCapCurrent(ICAP_UNITS, &n, &type), kTwainResultBummer);
    EXPECT_EQ(session_.SetCap(ICAP_UNITS, TWTY_UINT16, TWON_ONEVALUE, false, 0), kTwainResultBummer);
}

TEST(DSMEntryCallback, DeliversToTheSessionOfTheDestination) {
    CTWAINSession session;
    // DSMEntryCallback can only find a session registered under an id. The registry is shared by
    // the whole process, so the test removes the session at the end.
    session.m_nId = CTWAINSessionRegistry::NextId();
    ASSERT_TRUE(CTWAINSessionRegistry::Add(&session));
    session.m_nState = 5;
    TW_IDENTITY self{}, app{};
    // The destination identity's Id carries the session id, which is what the callback routes by;
    // stranger's Id is chosen to match no registered session.
    app.Id = static_cast<TW_UINT32>(session.m_nId);
    TW_IDENTITY stranger{};
    stranger.Id = static_cast<TW_UINT32>(session.m_nId + 1000);
    // The TW_CALLBACK has no procedure and no reference and carries only the message that the
    // callback form delivers.
    TW_CALLBACK callback{nullptr, 0, static_cast<TW_INT16>(MSG_CLOSEDSREQ)};

    struct Case {
        const char* what;
        TW_IDENTITY* origin;
        TW_IDENTITY* dest;
        TW_UINT16 dat;
        TW_UINT16 msg;
        void* data;
        TW_UINT16 twrc;
        TW_UINT16 last;
        int state;
        bool signalled;
    };
    // Null identities, another DAT, and a DAT_CALLBACK without its structure all fail and deliver
    // nothing. An unknown destination id is answered with success but changes no session. The
    // callback form takes its message from the structure, and MSG_CLOSEDSREQ leaves the state at
    // 5, while MSG_XFERREADY moves it from 5 to 6; both record the message and signal the event.
    const Case kCases[] = {
        {"null origin", nullptr, &app, DAT_NULL, MSG_XFERREADY, nullptr, TWRC_FAILURE, 0, 5, false},
        {"null destination", &self, nullptr, DAT_NULL, MSG_XFERREADY, nullptr, TWRC_FAILURE, 0, 5, false},
        {"another DAT", &self, &app, DAT_IDENTITY, MSG_XFERREADY, nullptr, TWRC_FAILURE, 0, 5, false},
        {"callback without data", &self, &app, DAT_CALLBACK, MSG_INVOKE_CALLBACK, nullptr, TWRC_FAILURE, 0, 5,
         false},
        {"unknown id", &self, &stranger, DAT_NULL, MSG_XFERREADY, nullptr, TWRC_SUCCESS, 0, 5, false},
        {"callback form", &self, &app, DAT_CALLBACK, MSG_INVOKE_CALLBACK, &callback, TWRC_SUCCESS,
         MSG_CLOSEDSREQ, 5, true},
        {"transfer ready", &self, &app, DAT_NULL, MSG_XFERREADY, nullptr, TWRC_SUCCESS, MSG_XFERREADY, 6,
         true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each case starts from state 5 with no message recorded, so the checks see only that
        // case's effect.
        session.m_usLastMessage = 0;
        session.m_nState = 5;
        EXPECT_EQ(DSMEntryCallback(c.origin, c.dest, DG_CONTROL, c.dat, c.msg, c.data), c.twrc);
        EXPECT_EQ(session.m_usLastMessage, c.last);
        EXPECT_EQ(session.m_nState, c.state);
        // A zero timeout tests the event without waiting.
        EXPECT_EQ(plat::WaitForSingleObject(session.m_hEvent, 0),
                  c.signalled ? plat::WAIT_OBJECT_0 : plat::WAIT_TIMEOUT);
    }
    CTWAINSessionRegistry::Remove(session.m_nId);
}

TEST(CTWAINSessionRegistry, GivesTheSmallestFreeId) {
    CTWAINSession a, b, c;
    a.m_nId = CTWAINSessionRegistry::NextId();
    ASSERT_TRUE(CTWAINSessionRegistry::Add(&a));
    b.m_nId = CTWAINSessionRegistry::NextId();
    ASSERT_TRUE(CTWAINSessionRegistry::Add(&b));
    // Ids start at 1 and count up while they are taken, which assumes no other test left a session
    // registered. Adding a session that is already present fails.
    EXPECT_EQ(a.m_nId, 1);
    EXPECT_EQ(b.m_nId, 2);
    EXPECT_FALSE(CTWAINSessionRegistry::Add(&a));
    CTWAINSessionRegistry::Remove(a.m_nId);
    c.m_nId = CTWAINSessionRegistry::NextId();
    // Once id 1 is removed it is given out again before 3. c is never added, so Find(1) stays
    // empty.
    EXPECT_EQ(c.m_nId, 1);
    EXPECT_EQ(CTWAINSessionRegistry::Find(2), &b);
    EXPECT_EQ(CTWAINSessionRegistry::Find(1), nullptr);
    CTWAINSessionRegistry::Remove(b.m_nId);
}

TEST(DSMMemoryCallbacks, AllocateNothingForZeroAndIgnoreNull) {
    const std::size_t live = plat::globalMemoryLiveHandles();
    // A zero-byte request allocates nothing, and Free, Unlock and Lock accept a null handle
    // without effect.
    EXPECT_EQ(DSMMemoryCallbacks::Allocate(0), nullptr);
    DSMMemoryCallbacks::Free(nullptr);
    DSMMemoryCallbacks::Unlock(nullptr);
    EXPECT_EQ(DSMMemoryCallbacks::Lock(nullptr), nullptr);
    TW_HANDLE h = DSMMemoryCallbacks::Allocate(10);
    ASSERT_NE(h, nullptr);
    // The last byte of a fresh ten-byte block reads zero.
    EXPECT_EQ(static_cast<const char*>(DSMMemoryCallbacks::Lock(h))[9], 0);
    DSMMemoryCallbacks::Unlock(h);
    DSMMemoryCallbacks::Free(h);
    EXPECT_EQ(plat::globalMemoryLiveHandles(), live);
}

}  // namespace
