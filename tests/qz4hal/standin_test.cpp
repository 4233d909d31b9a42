// Self-tests of the stand-in data source, driven directly through DS_Entry, so that a fault of the
// double never passes for one of the module.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "platform/memory/global_memory.h"
#include "tests/qz4hal/standin_harness.h"

namespace {

using kdx::testing::StandIn;

// Each test reaches the source through source_.entry(), with app_ as the origin, and builds up the
// source states itself through open() and enable().
class StandInSelfTest : public testing::Test {
  protected:
    // TearDown compares the count of live global handles with the count SetUp recorded, so any
    // container the source hands out and a test does not free through take() fails the test.
    void SetUp() override { liveBefore_ = plat::globalMemoryLiveHandles(); }
    void TearDown() override { EXPECT_EQ(plat::globalMemoryLiveHandles(), liveBefore_); }

    TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
        return source_.entry()(&app_, dg, dat, msg, data);
    }
    // Because DAT_STATUS goes through DS_Entry like any other triplet, every call to condition()
    // also shows up in the log as CONTROL/STATUS/GET.
    TW_UINT16 condition() {
        TW_STATUS status{};
        EXPECT_EQ(source_.entry()(&app_, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
        return status.ConditionCode;
    }
    // The identity is fetched with a null origin through the module's own message, which the log
    // prints as 0x8001. The entry points must be set before MSG_OPENDS. The test gives both
    // identities the same Id, 7, before opening; the manager entry is null.
    void open() {
        TW_IDENTITY self{};
        ASSERT_EQ(source_.entry()(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_KDX_GETIDENTITY, &self),
                  TWRC_SUCCESS);
        EXPECT_EQ(self.SupportedGroups & DF_DS2, DF_DS2);
        TW_ENTRYPOINT points = kdx::testing::globalMemoryEntryPoints(nullptr);
        ASSERT_EQ(call(DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &points), TWRC_SUCCESS);
        app_.Id = 7;
        self.Id = 7;
        ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &self), TWRC_SUCCESS);
    }
    // No UI, not modal, no parent window; on success the source moves from state 4 to 5.
    void enable() {
        TW_USERINTERFACE ui{0, 0, nullptr};
        ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    }
    // The bytes behind a returned container; the handle is freed.
    static std::vector<std::uint8_t> take(TW_HANDLE handle) {
        // Copies GlobalSize bytes. The tests compare that count with exact container sizes, so the
        // source must allocate each container at exactly its length.
        const auto memory = static_cast<plat::HGLOBAL>(handle);
        const auto* bytes = static_cast<const std::uint8_t*>(plat::GlobalLock(memory));
        std::vector<std::uint8_t> copy(bytes, bytes + plat::GlobalSize(memory));
        plat::GlobalUnlock(memory);
        plat::GlobalFree(memory);
        return copy;
    }
    // memcpy reads the field whatever its alignment; offset 2 is the first field after the 16-bit
    // ItemType.
    static std::uint32_t u32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
        std::uint32_t value;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    }

    StandIn source_;
    TW_IDENTITY app_{};
    std::size_t liveBefore_ = 0;
};

TEST_F(StandInSelfTest, AnswersEveryContainerKind) {
    // The kind lines make the source answer MSG_GET on ICAP_PIXELTYPE with a one-value container,
    // answer MSG_GETCURRENT with an array, and answer MSG_GETCURRENT on ICAP_XRESOLUTION with a
    // range. ICAP_BITDEPTHREDUCTION has no kind line and comes back as an enumeration.
    source_.script(
        "notify=never\n"
        "kind=0x0101,GET,ONEVALUE\nkind=0x0101,GETCURRENT,ARRAY\n"
        "kind=0x1118,GETCURRENT,RANGE\n");
    open();
    TW_CAPABILITY cap{ICAP_PIXELTYPE, TWON_DONTCARE16, nullptr};
    ASSERT_EQ(call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap), TWRC_SUCCESS);
    EXPECT_EQ(cap.ConType, TWON_ONEVALUE);
    auto bytes = take(cap.hContainer);
    EXPECT_EQ(bytes[0], TWTY_UINT16);
    EXPECT_EQ(u32(bytes, 2) & 0xFFFF, TWPT_RGB);

    cap = {ICAP_PIXELTYPE, TWON_DONTCARE16, nullptr};
    ASSERT_EQ(call(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &cap), TWRC_SUCCESS);
    EXPECT_EQ(cap.ConType, TWON_ARRAY);
    bytes = take(cap.hContainer);
    // Array layout: ItemType (2 bytes), NumItems (4), then the items; one UINT16 gives 2 + 4 + 2 =
    // 8 bytes.
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(u32(bytes, 2), 1u);
    EXPECT_EQ(bytes[6], TWPT_RGB);

    cap = {ICAP_BITDEPTHREDUCTION, TWON_DONTCARE16, nullptr};
    ASSERT_EQ(call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap), TWRC_SUCCESS);
    EXPECT_EQ(cap.ConType, TWON_ENUMERATION);
    bytes = take(cap.hContainer);
    // Enumeration layout: ItemType, NumItems at 2, CurrentIndex at 6, DefaultIndex at 10, items
    // from 14. Four 16-bit items make 22 bytes.
    ASSERT_EQ(bytes.size(), 14u + 4 * 2);
    EXPECT_EQ(u32(bytes, 2), 4u);
    EXPECT_EQ(u32(bytes, 6), 0u);
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin() + 14, bytes.end())),
              (std::vector<std::uint8_t>{0, 0, 1, 0, 3, 0, 4, 0}));

    cap = {ICAP_XRESOLUTION, TWON_DONTCARE16, nullptr};
    ASSERT_EQ(call(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &cap), TWRC_SUCCESS);
    EXPECT_EQ(cap.ConType, TWON_RANGE);
    bytes = take(cap.hContainer);
    ASSERT_EQ(bytes.size(), sizeof(TW_RANGE));
    EXPECT_EQ(bytes[0], TWTY_FIX32);
    // Range offsets 2, 6, 10 and 18 hold MinValue, MaxValue, StepSize and CurrentValue;
    // DefaultValue at 14 is not checked. A FIX32 with Frac 0 reads as its Whole in the low 16
    // bits, so 75 means 75.0.
    EXPECT_EQ((std::vector<std::uint32_t>{u32(bytes, 2), u32(bytes, 6), u32(bytes, 10), u32(bytes, 18)}),
              (std::vector<std::uint32_t>{75u, 600u, 75u, 300u}));

    // A capability the source does not know fails with TWCC_CAPUNSUPPORTED, not TWCC_BADVALUE.
    cap = {0x7777, TWON_DONTCARE16, nullptr};
    EXPECT_EQ(call(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &cap), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_CAPUNSUPPORTED);
}

TEST_F(StandInSelfTest, SetAcceptsListedValuesOnlyAndLogsThem) {
    open();
    struct Case {
        TW_UINT16 cap;
        TW_UINT16 type;
        std::uint32_t value;
        TW_UINT16 twrc;
    };
    // Each case names a capability, the item type written, the value, and the expected return
    // code. 150 lies on the 75-step resolution lattice and 100 does not. Both ICAP_XFERMECH cases
    // are refused.
    const Case kCases[] = {{CAP_INDICATORS, TWTY_BOOL, 0, TWRC_SUCCESS},
                           {ICAP_XFERMECH, TWTY_UINT16, 1, TWRC_FAILURE},
                           {ICAP_XFERMECH, TWTY_INT16, 2, TWRC_FAILURE},
                           {ICAP_NOISEFILTER, TWTY_INT32, 1, TWRC_SUCCESS},
                           {ICAP_XRESOLUTION, TWTY_FIX32, 150u, TWRC_SUCCESS},
                           {ICAP_XRESOLUTION, TWTY_FIX32, 100u, TWRC_FAILURE}};
    for (const Case& c : kCases) {
        // GHND memory comes zeroed, so only the type and the item need writing. The test owns the
        // container and frees it after the call.
        plat::HGLOBAL memory = plat::GlobalAlloc(plat::GHND, 22);
        auto* bytes = static_cast<std::uint8_t*>(plat::GlobalLock(memory));
        std::memcpy(bytes, &c.type, 2);
        std::memcpy(bytes + 2, &c.value, 4);
        plat::GlobalUnlock(memory);
        TW_CAPABILITY cap{c.cap, TWON_ONEVALUE, memory};
        EXPECT_EQ(call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), c.twrc) << c.cap;
        if (c.twrc == TWRC_FAILURE) {
            EXPECT_EQ(condition(), TWCC_BADVALUE);
        }
        plat::GlobalFree(memory);
    }
    // Each triplet is logged as group/DAT/MSG, with an unnamed message in hex. SET lines add the
    // capability in hex, the item type, the container and the value, whether accepted or not.
    EXPECT_EQ(source_.log(), (std::vector<std::string>{
                                 "CONTROL/IDENTITY/0x8001",
                                 "CONTROL/ENTRYPOINT/SET",
                                 "CONTROL/IDENTITY/OPENDS",
                                 "CONTROL/CAPABILITY/SET 0x100B BOOL ONEVALUE 0",
                                 "CONTROL/CAPABILITY/SET 0x0103 UINT16 ONEVALUE 1",
                                 "CONTROL/STATUS/GET",
                                 "CONTROL/CAPABILITY/SET 0x0103 INT16 ONEVALUE 2",
                                 "CONTROL/STATUS/GET",
                                 "CONTROL/CAPABILITY/SET 0x1148 INT32 ONEVALUE 1",
                                 "CONTROL/CAPABILITY/SET 0x1118 FIX32 ONEVALUE 150",
                                 "CONTROL/CAPABILITY/SET 0x1118 FIX32 ONEVALUE 100",
                                 "CONTROL/STATUS/GET",
                             }));
}

TEST_F(StandInSelfTest, TransferWritesExactlyTheScriptedImage) {
    struct Case {
        const char* image;
        std::uint32_t bytesPerRow;
    };
    // Rows are padded to 4 bytes. Gray is 10 bytes per 10-pixel row, rounded up to 12. RGB is 30,
    // rounded up to 32. Black and white is 10 bits, so 2 bytes, rounded up to 4.
    const Case kCases[] = {{"gray", 12}, {"rgb", 32}, {"bw", 4}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.image);
        // Constructing another StandIn resets the shared source, so open() and enable() start from
        // state 3 in every case; its destructor resets it again for the next case.
        StandIn fresh;  // the same instance as source_, reset
        fresh.script(std::string("notify=sync\nwidth=10\nheight=7\nimage=") + c.image + "\n");
        open();
        enable();
        std::vector<std::uint8_t> image;
        // Room for three rows plus one byte, so the 7 rows arrive in chunks of 3, 3 and 1.
        std::vector<std::uint8_t> buffer(c.bytesPerRow * 3 + 1);
        TW_UINT16 rc = TWRC_SUCCESS;
        int chunks = 0;
        // The cap of 10 chunks ends the loop if the source never reports TWRC_XFERDONE.
        while (rc == TWRC_SUCCESS && chunks < 10) {
            TW_IMAGEMEMXFER xfer{};
            xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(buffer.size()), buffer.data()};
            rc = call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
            ++chunks;
            // Unary plus promotes the TWAIN field to a plain integer before it is compared with
            // the uint32 value.
            EXPECT_EQ(+xfer.BytesPerRow, c.bytesPerRow);
            EXPECT_EQ(+xfer.BytesWritten, xfer.Rows * c.bytesPerRow);
            image.insert(image.end(), buffer.begin(), buffer.begin() + xfer.BytesWritten);
        }
        EXPECT_EQ(rc, TWRC_XFERDONE);
        EXPECT_EQ(chunks, 3);  // rows 3, 3 and 1
        std::vector<std::uint8_t> expected(c.bytesPerRow * 7, 0);
        for (std::uint32_t y = 0; y < 7; ++y)
            for (std::uint32_t x = 0; x < 10; ++x) {
                std::uint8_t* row = expected.data() + y * c.bytesPerRow;
                if (c.bytesPerRow == 12) row[x] = standInSample(1, x, y, 0);
                // RGB channels are stored in reverse within each pixel: channel 0 lands at byte
                // x*3+2, giving B, G, R order in memory.
                if (c.bytesPerRow == 32)
                    for (std::uint32_t ch = 0; ch < 3; ++ch)
                        row[x * 3 + 2 - ch] = standInSample(1, x, y, ch);
                // A black-and-white pixel is set when its sample's high bit is set, packed most
                // significant bit first: x = 9 sets bit 0x40 of byte 1.
                if (c.bytesPerRow == 4 && (standInSample(1, x, y, 0) & 0x80)) row[x / 8] |= 0x80 >> (x % 8);
            }
        EXPECT_EQ(image, expected);
    }
}

TEST_F(StandInSelfTest, EndTransferCountsPagesAndRefusesWrongStates) {
    source_.script("notify=sync\nsheets=2\nduplex=1\neoj=5\n");
    TW_PENDINGXFERS pending{};
    // Before MSG_OPENDS the source is in state 3, so ending a transfer is a sequence error.
    EXPECT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_SEQERROR);
    open();
    enable();
    std::vector<int> counts;
    std::vector<int> sides;
    for (int page = 0; page < 4; ++page) {
        // One entry asking for TWEI_PAGESIDE; the source fills Item with 1 for a front and 2 for a
        // back.
        TW_EXTIMAGEINFO info{1, {{TWEI_PAGESIDE, 0, 0, 0, 0}}};
        ASSERT_EQ(call(DG_IMAGE, DAT_KDX_EXTIMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
        sides.push_back(static_cast<int>(info.Info[0].Item));
        pending = {};
        ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
        counts.push_back(pending.Count);
        EXPECT_EQ(+pending.EOJ, 5u);
    }
    // Two duplex sheets make four pages. Each MSG_ENDXFER leaves Count as the pages still pending,
    // and at 0 the source drops back to state 5.
    EXPECT_EQ(counts, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(sides, (std::vector<int>{1, 2, 1, 2}));
    TW_IMAGEINFO info{};
    // With no pages pending, the source is back in state 5, where a DAT_IMAGEINFO request is out
    // of sequence.
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);  // state 5 again
    EXPECT_EQ(condition(), TWCC_SEQERROR);
}

// The first transfer of each page in turn, then its end: which pages the scripted fault strikes.
TEST_F(StandInSelfTest, TransferFaultStrikesEverySheetOrTheNamedOne) {
    struct Case {
        const char* script;
        std::vector<TW_UINT16> results;  // per page
    };
    constexpr TW_UINT16 kDone = TWRC_XFERDONE, kFail = TWRC_FAILURE;
    // In xferfail, the third number is the condition code the test reads back, and an optional
    // fourth picks one sheet. Without it, every sheet fails. With duplex, sheet 2 covers pages 3
    // and 4.
    const Case kCases[] = {
        {"sheets=3\nxferfail=1,1,20\n", {kFail, kFail, kFail}},
        {"sheets=3\nxferfail=1,1,20,2\n", {kDone, kFail, kDone}},
        {"sheets=2\nduplex=1\nxferfail=1,1,20,2\n", {kDone, kDone, kFail, kFail}},
        {"sheets=2\nxferfail=1,1,20,2\nxferfail=1,1,20\n", {kFail, kFail}},  // the last line holds
    };
    // A buffer of 64 × 16 bytes.
    std::vector<std::uint8_t> buffer(64 * 16);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        StandIn fresh;
        fresh.script(std::string("notify=sync\n") + c.script);
        open();
        enable();
        std::vector<TW_UINT16> results;
        for (std::size_t page = 0; page < c.results.size(); ++page) {
            TW_IMAGEMEMXFER xfer{};
            xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(buffer.size()), buffer.data()};
            results.push_back(call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer));
            if (results.back() == kFail) {
                EXPECT_EQ(condition(), 20);
            }
            TW_PENDINGXFERS pending{};
            // Ending each page must succeed even after a failed transfer, so the next page's first
            // transfer is tried in its own turn.
            ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
        }
        EXPECT_EQ(results, c.results);
    }
}

}  // namespace
