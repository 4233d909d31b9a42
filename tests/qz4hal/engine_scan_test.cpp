// The engine's scan operations over a scripted wrapper: which wrapper it makes and opens, the geometry
// its configuration sets, the end flag of its reads, and its answers before any wrapper exists.

#include <gtest/gtest.h>
#include <climits>
#include <memory>
#include <string>
#include <vector>
#include "qz4hal/twain_wrap_factory.h"
#include "tests/qz4hal/engine_fixture.h"

namespace {

using kdx::testing::TestEngine;

// What the scripted wrappers were asked, and what their reads answer.
struct Script {
    // Names of the wrapper methods, in the order the engine called them.
    std::vector<std::string> calls;
    // One entry per wrapper the factory made, with the kind it was asked for.
    std::vector<QZ4WrapKind> made;
    // The path passed to the most recent `Open`.
    std::u16string openedWith;
    struct Block {
        LONG bytes;
        _QZSTATUS status;
        BOOL end;
    };
    // Consumed in order by `Read`. `at` throws if the engine reads more often than the script
    // allows.
    std::vector<Block> reads;
    // Index of the next block. Tests compare it with a count to tell whether a read reached the
    // source.
    std::size_t nextRead = 0;
};
// A global because the factory replacement is a plain function with no context. `SetUp` sets it
// and `TearDown` clears it.
Script* g_script = nullptr;

// Every override records its name. All of them answer OK except `GetADFStatus`, which answers that
// a page is in the feeder.
class ScriptedWrap final : public CTWAINwrap {
  public:
    _QZSTATUS Open(_QZSCANINFO*, const char16_t* path) override {
        g_script->calls.push_back("Open");
        g_script->openedWith = path;
        return QZHARDWARE_STATUS_OK;
    }
    _QZSTATUS Close(_QZSCANINFO*) override { return note("Close", QZHARDWARE_STATUS_OK); }
    _QZSTATUS GetADFStatus() override { return note("GetADFStatus", QZHARDWARE_STATUS_ADF_PAGE); }
    _QZSTATUS Config(_QZSCANINFO*) override { return note("Config", QZHARDWARE_STATUS_OK); }
    _QZSTATUS ConfigDSData(_QZSCANINFO*) override { return note("ConfigDSData", QZHARDWARE_STATUS_OK); }
    _QZSTATUS Start(_QZSCANINFO*) override { return note("Start", QZHARDWARE_STATUS_OK); }
    // Ignores the buffer and its size. It returns the scripted byte count and passes the block's
    // status and end flag back through the pointers.
    LONG Read(_QZSCANINFO*, BYTE*, LONG, _QZSTATUS* status, BOOL* end) override {
        g_script->calls.push_back("Read");
        const Script::Block block = g_script->reads.at(g_script->nextRead++);
        *status = block.status;
        *end = block.end;
        return block.bytes;
    }
    _QZSTATUS Finish(_QZSCANINFO*) override { return note("Finish", QZHARDWARE_STATUS_OK); }
    _QZSTATUS Cancel() override { return note("Cancel", QZHARDWARE_STATUS_OK); }

  private:
    static _QZSTATUS note(const char* call, _QZSTATUS status) {
        g_script->calls.push_back(call);
        return status;
    }
};

// Installed as the wrap factory. It records the kind and always hands out a new scripted wrapper.
std::unique_ptr<CTWAINwrap> makeScripted(QZ4WrapKind kind) {
    g_script->made.push_back(kind);
    return std::make_unique<ScriptedWrap>();
}

class EngineScan : public ::testing::Test {
  protected:
    // A 2550 by 3300 bitonal window is the default record that `Initialize` sees.
    void SetUp() override {
        g_script = &script_;
        previous_ = QZ4ReplaceWrapFactory(makeScripted);
        info_.Window = {0, 0, 2550, 3300};
        info_.DataType = QZSCANMODE_BITONAL;
    }
    // The engine is destroyed first, so anything its destruction asks of its wrapper still finds
    // the script and the scripted factory.
    void TearDown() override {
        engine_.reset();
        QZ4ReplaceWrapFactory(previous_);
        g_script = nullptr;
    }

    Script script_;
    // Held by pointer so that `TearDown` can destroy it at a chosen point.
    std::unique_ptr<TestEngine> engine_ = std::make_unique<TestEngine>();
    _QZSCANINFO info_{};

  private:
    QZ4WrapFactory previous_ = nullptr;
};

TEST_F(EngineScan, MakesOnePlainWrapperAndOpensItWithTheSearchedSource) {
    engine_->m_strDataSourcePath = u"C:\\Sources\\KDX.ds";
    EXPECT_EQ(engine_->Initialize(&info_), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(engine_->Uninitialize(&info_), QZHARDWARE_STATUS_OK);
    // Only one Plain wrapper may be made across both `Initialize` calls; the second call reopens
    // the first wrapper.
    EXPECT_EQ(engine_->Initialize(&info_), QZHARDWARE_STATUS_OK);  // the same wrapper reopens
    EXPECT_EQ(script_.made, std::vector<QZ4WrapKind>{QZ4WrapKind::Plain});
    EXPECT_EQ(script_.openedWith, u"C:\\Sources\\KDX.ds");
    EXPECT_EQ(script_.calls, (std::vector<std::string>{"Open", "Close", "Open"}));
}

// No `Initialize` is called, so no wrapper exists. `Uninitialize` and `Cancel` succeed, the rest
// fail, and `Read` returns 0 bytes with status FAIL.
TEST_F(EngineScan, AnswersWithoutAWrapper) {
    BYTE buffer[16];
    _QZSTATUS status = QZHARDWARE_STATUS_OK;
    EXPECT_EQ(engine_->Uninitialize(&info_), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(engine_->Cancel(), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(engine_->GetADFStatus(), QZHARDWARE_STATUS_FAIL);
    EXPECT_EQ(engine_->Config(&info_), QZHARDWARE_STATUS_FAIL);
    EXPECT_EQ(engine_->Start(&info_), QZHARDWARE_STATUS_FAIL);
    EXPECT_EQ(engine_->Read(&info_, buffer, sizeof buffer, &status), 0);
    EXPECT_EQ(status, QZHARDWARE_STATUS_FAIL);
    EXPECT_EQ(engine_->Finish(&info_), QZHARDWARE_STATUS_FAIL);
    EXPECT_TRUE(script_.made.empty());
}

TEST_F(EngineScan, ConfigSetsTheGeometryByDataType) {
    // `Config` needs a wrapper, so one is made once here and shared by all cases.
    ASSERT_EQ(engine_->Initialize(&info_), QZHARDWARE_STATUS_OK);
    struct Case {
        _QZSCANMODE dataType;
        _QZSCANWINDOW window;
        _QZSTATUS status;
        std::int32_t lines, width, bits, rowBytes;  // as left in the record
        const char* call;                           // the wrapper's configuration asked, or none
    };
    // Width is xExtent - xPos and lines is yExtent - yPos, so {100,200,2550,3300} gives 2450 by
    // 3100. Bitonal rows round up: (2550 + 7) / 8 = 319, and (INT_MAX + 7) / 8 = 268435456, which
    // needs more than 32 bits in between. Colour uses 3 bytes per pixel: 2551 * 3 = 7653, while
    // INT_MAX * 3 overflows and is refused. INT_MIN..INT_MAX overflows the width, and {10,0,5,100}
    // makes it negative.
    const Case kCases[] = {
        {QZSCANMODE_BITONAL, {0, 0, 2550, 3300}, QZHARDWARE_STATUS_OK, 3300, 2550, 1, 319, "Config"},
        {QZSCANMODE_GREY, {100, 200, 2550, 3300}, QZHARDWARE_STATUS_OK, 3100, 2450, 8, 2450, "Config"},
        {QZSCANMODE_COLOR, {0, 0, 2551, 10}, QZHARDWARE_STATUS_OK, 10, 2551, 24, 7653, "Config"},
        {QZSCANMODE_GREY16, {0, 0, 9, 1}, QZHARDWARE_STATUS_OK, 1, 9, 1, 2, "Config"},
        // The custom data-source path leaves the geometry to the source.
        {QZSCANMODE_DSDATA, {0, 0, 9, 1}, QZHARDWARE_STATUS_OK, -1, -1, -1, -1, "ConfigDSData"},
        // Edges that give a negative size, or a size or row beyond 32 bits, are refused untouched.
        {QZSCANMODE_BITONAL, {10, 0, 5, 100}, QZHARDWARE_STATUS_FAIL, -1, -1, -1, -1, nullptr},
        {QZSCANMODE_BITONAL, {0, 100, 10, 5}, QZHARDWARE_STATUS_FAIL, -1, -1, -1, -1, nullptr},
        {QZSCANMODE_BITONAL, {INT_MIN, 0, INT_MAX, 1}, QZHARDWARE_STATUS_FAIL, -1, -1, -1, -1, nullptr},
        {QZSCANMODE_COLOR, {0, 0, INT_MAX, 1}, QZHARDWARE_STATUS_FAIL, -1, -1, -1, -1, nullptr},
        {QZSCANMODE_BITONAL, {0, 0, INT_MAX, 1}, QZHARDWARE_STATUS_OK, 1, INT_MAX, 1, 268435456, "Config"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.dataType << " window " << c.window.xPos << "," << c.window.yPos << ","
                     << c.window.xExtent << "," << c.window.yExtent);
        info_.DataType = c.dataType;
        info_.Window = c.window;
        // The -1 values show which fields `Config` left untouched. `PagesScanned` of 7 and an end
        // flag of 1 show that both are reset even when the window is refused.
        info_.Lines = info_.WidthPixels = info_.PixelBits = info_.WidthBytes = -1;
        info_.PagesScanned = 7;
        engine_->m_bEndFlag = 1;
        script_.calls.clear();
        EXPECT_EQ(engine_->Config(&info_), c.status);
        EXPECT_EQ(info_.Lines, c.lines);
        EXPECT_EQ(info_.WidthPixels, c.width);
        EXPECT_EQ(info_.PixelBits, c.bits);
        EXPECT_EQ(info_.WidthBytes, c.rowBytes);
        EXPECT_EQ(info_.PagesScanned, 0);
        EXPECT_EQ(engine_->m_bEndFlag, 0);
        // Exactly one configuration call is expected, or none at all for a refused window.
        EXPECT_EQ(script_.calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    }
}

TEST_F(EngineScan, ReadGivesOneEmptyReadAfterTheLastBytesOfAnImage) {
    ASSERT_EQ(engine_->Initialize(&info_), QZHARDWARE_STATUS_OK);
    // Trace: the first two reads take blocks 0 and 1. Block 1 ends the image with data, so the
    // third read answers 0 without asking the source. Blocks 2 and 3 end with no data, so each one
    // is read from the source and sets no flag.
    script_.reads = {
        {64, QZHARDWARE_STATUS_OK, FALSE},
        {32, QZHARDWARE_STATUS_OK, TRUE},  // the last bytes: the next read answers 0 without the source
        {0, QZHARDWARE_STATUS_OK, TRUE},   // the end without data sets no flag
        {0, QZHARDWARE_STATUS_OK, TRUE},
        {16, QZHARDWARE_STATUS_BACKSIDE, TRUE},
        {0, QZHARDWARE_STATUS_PAPERJAM, FALSE},
    };
    BYTE buffer[64];
    const auto read = [&](_QZSTATUS& status) {
        return engine_->Read(&info_, buffer, sizeof buffer, &status);
    };
    _QZSTATUS status = QZHARDWARE_STATUS_FAIL;
    EXPECT_EQ(read(status), 64);
    EXPECT_EQ(read(status), 32);
    // Preset values show that the empty read writes OK to the caller's status and resets the
    // remembered status to 0.
    engine_->m_lLastStatus = 99;
    status = QZHARDWARE_STATUS_FAIL;
    EXPECT_EQ(read(status), 0);
    EXPECT_EQ(status, QZHARDWARE_STATUS_OK);
    EXPECT_EQ(engine_->m_lLastStatus, 0);
    EXPECT_EQ(script_.nextRead, 2u);  // the source was not asked
    EXPECT_EQ(read(status), 0);
    EXPECT_EQ(read(status), 0);
    EXPECT_EQ(script_.nextRead, 4u);

    // A back side's status is no error to remember; a jam is.
    engine_->m_lLastStatus = 5;
    EXPECT_EQ(read(status), 16);
    EXPECT_EQ(status, QZHARDWARE_STATUS_BACKSIDE);
    EXPECT_EQ(engine_->m_lLastStatus, 5);
    // Start and Finish clear the flag the back side's last bytes set.
    EXPECT_EQ(engine_->m_bEndFlag, 1);
    info_.LinesScanned = 12;
    EXPECT_EQ(engine_->Finish(&info_), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(engine_->m_bEndFlag, 0);
    EXPECT_EQ(info_.LinesScanned, 0);
    EXPECT_EQ(read(status), 0);
    EXPECT_EQ(status, QZHARDWARE_STATUS_PAPERJAM);
    EXPECT_EQ(static_cast<_QZSTATUS>(engine_->m_lLastStatus), QZHARDWARE_STATUS_PAPERJAM);
}

TEST_F(EngineScan, CustomizeEventSwitchesDuplexOnTheWholeWordOnly) {
    struct Case {
        const char* text;
        std::int32_t before, after;
    };
    // Only the exact upper-case word changes `Duplex`. "DUPLEX" sets 1 only from 0, so a 5 stays
    // 5, and "SIMPLEX" sets 0. Lower case, a trailing space, an empty string and null leave it
    // unchanged, and every call returns 0.
    const Case kCases[] = {
        {"DUPLEX", 0, 1}, {"DUPLEX", 5, 5},  {"SIMPLEX", 5, 0}, {"duplex", 0, 0},
        {"", 1, 1},       {"DUPLEX ", 0, 0}, {nullptr, 1, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        info_.Duplex = c.before;
        EXPECT_EQ(engine_->CustomizeEvent(c.text, &info_), 0);
        EXPECT_EQ(info_.Duplex, c.after);
    }
}

}  // namespace
