/*
 * Checks CFuncTrace, which writes entry, parameter and exit lines for a traced call, both through
 * TraceProbe and by building traces directly. The fixture creates each trace on the heap, so the
 * point where it is deleted decides when the trace ends. Lines are compared only by level, feature
 * and text, through Expected and summary. ThrowingLogger makes chosen lines fail, to show that
 * failures in the sink are reported rather than let out of the trace.
 */
#include "support/func_trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "platform/base/debug_output.h"
#include "tests/support/trace_probe.h"
#include "tests/testing/capture_logger.h"

namespace {

using kdx::testing::CapturingLogger;
using kdx::testing::LogLine;

// Keeps only the fields the tests compare, so that process and thread ids drop out and cases can
// be written as literals.
struct Expected {
    DWORD level;
    std::u16string feature;
    std::u16string text;
};

std::vector<Expected> summary(const std::vector<LogLine>& lines) {
    std::vector<Expected> out;
    for (const LogLine& l : lines)
        out.push_back({l.level, l.feature, l.text});
    return out;
}

bool operator==(const Expected& a, const Expected& b) {
    return a.level == b.level && a.feature == b.feature && a.text == b.text;
}

// Lets gtest print a mismatching Expected as its level, feature and text instead of raw bytes.
void PrintTo(const Expected& e, std::ostream* os) {
    *os << e.level << " " << testing::PrintToString(e.feature) << " " << testing::PrintToString(e.text);
}

// Which lines a traced call writes, for each combination of the feature's and the data feature's levels.
TEST(TracedCall, WritesTheLinesTheLevelsAskFor) {
    const Expected entered{4, u"TraceProbe", u"TraceProbe::Run Entered."};
    const Expected input{4, u"TraceProbe.Data", u"TraceProbe::Run: HRESULT rc = 0x80004005"};
    const Expected params{4, u"TraceProbe.Data", u"TraceProbe::Run: *pdwOut = 7"};
    const Expected exitWithResult{4, u"TraceProbe", u"TraceProbe::Run Exited: (0x80004005)"};
    const Expected exitPlain{4, u"TraceProbe", u"TraceProbe::Run Exited."};
    struct Case {
        DWORD feature, data;
        std::vector<Expected> lines;
    };
    // Levels are bit sets. Bits 1 and 2 alone enable nothing here. Bit 4 on the feature gives the
    // entry line and a plain exit line. Bit 4 on the data feature gives the input and output lines
    // plus an exit line that carries the result. In every case the exit line is filed under the
    // main feature, even when only the data level asks for it.
    const Case cases[] = {
        {0, 0, {}},
        {1 | 2, 1 | 2, {}},
        {4, 0, {entered, exitPlain}},
        {0, 4, {input, params, exitWithResult}},
        {4, 4, {entered, input, params, exitWithResult}},
        {7, 7, {entered, input, params, exitWithResult}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "feature=" << c.feature << " data=" << c.data);
        CapturingLogger logger;
        logger.setLevel(u"TraceProbe", c.feature);
        logger.setLevel(u"TraceProbe.Data", c.data);
        TraceProbe probe;
        DWORD out = 0;
        // Run returns the value it was given and stores 7 through its pointer at every level
        // combination, so tracing does not change the outcome.
        EXPECT_EQ(probe.Run(plat::E_FAIL, &out), plat::E_FAIL);
        EXPECT_EQ(out, 7u);
        EXPECT_EQ(summary(logger.lines()), c.lines);
    }
}

TEST(TracedCall, ExitLineIsWrittenWhenTheMethodThrows) {
    CapturingLogger logger;
    logger.setLevel(u"TraceProbe", 4);
    logger.setLevel(u"TraceProbe.Data", 4);
    TraceProbe probe;
    EXPECT_THROW(probe.Throw(), std::runtime_error);
    EXPECT_EQ(logger.texts(), (std::vector<std::u16string>{u"TraceProbe::Throw Entered.",
                                                           u"TraceProbe::Throw Exited: (0x    8002)"}));
}

TEST(TracedCall, NothingExistsWithoutALogger) {
    TraceProbe probe;
    DWORD out = 0;
    EXPECT_EQ(probe.Run(plat::S_OK, &out), plat::S_OK);
    // No CapturingLogger exists in this test, so the probe stays unbound: it has no logger and an
    // empty feature name.
    EXPECT_EQ(probe.GetLogObject(), nullptr);
    EXPECT_EQ(probe.GetFeatureName(), u"");
}

class TraceFixture : public testing::Test {
  protected:
    TraceFixture() {
        logger_.setLevel(u"Fixture", 4);
        logger_.setLevel(u"Fixture.Data", 4);
    }
    CFuncTrace* makeTrace(const char16_t* function) {
        // The same cell serves as both the feature level and the data level, so its single value 4
        // enables every kind of line.
        return new CFuncTrace(function, &logger_, &feature_, &cell_, &dataFeature_, &cell_);
    }
    CapturingLogger logger_;
    std::u16string feature_ = u"Fixture";
    std::u16string dataFeature_ = u"Fixture.Data";
    LevelCell cell_{4};
};

TEST_F(TraceFixture, ExitLineShowsEachResultKind) {
    HRESULT hr = plat::E_FAIL;
    bool yes = true;
    bool no = false;
    int n = -3;
    std::u16string s = u"text";
    void* p = reinterpret_cast<void*>(std::uintptr_t{0x12345'0000ABCD});
    DWORD d = 0x1F;
    struct Case {
        TraceResult result;
        const char16_t* exit;
    };
    // Each result kind has its own form. An HRESULT is shown as eight zero-padded hex digits, a
    // bool as TRUE or FALSE, and an int in signed decimal. A string is shown as is. A pointer or
    // DWORD shows its low 32 bits in hex, padded with spaces to eight places, so 0x123450000ABCD
    // appears as ABCD. An empty TraceResult gives the exit line without brackets.
    const Case cases[] = {
        {&hr, u"F Exited: (0x80004005)"}, {&yes, u"F Exited: (TRUE)"},
        {&no, u"F Exited: (FALSE)"},      {TraceResult::Int(&n), u"F Exited: (-3)"},
        {&s, u"F Exited: (text)"},        {&p, u"F Exited: (0x    ABCD)"},
        {&d, u"F Exited: (0x      1F)"},  {TraceResult(), u"F Exited."},
    };
    for (const Case& c : cases) {
        logger_.clear();
        CFuncTrace* t = makeTrace(u"F");
        // Records the result that the exit line then carries.
        t->Log(c.result, nullptr);
        delete t;
        EXPECT_EQ(logger_.texts(), (std::vector<std::u16string>{u"F Entered.", c.exit}));
    }
}

TEST_F(TraceFixture, OutputParametersAreReadAsTheirTypeCodesSay) {
    const std::uint8_t byte = 0xF0;
    const std::uint16_t word = 0xFFFE;
    const std::int32_t hr = std::int32_t(0x80070005);
    const std::uint32_t ul = 4000000000u;
    const float f = 1.5f;
    const double dbl = -2.25;
    const std::int64_t big = -5'000'000'000;
    const std::u16string str = u"wide";
    const char16_t* bstr = u"<Result/>";
    const char16_t* nullText = nullptr;
    struct Case {
        OutParam param;
        const char16_t* text;
    };
    // The type code, not the format, decides how the pointed bytes are read: 0xF0 is 240 as
    // unsigned and -16 as signed, and 0xFFFE is -2 as a 16-bit signed value. PARAM_HANDLE on
    // -5000000000 shows only the low 32 bits, D5FA0E00. PARAM_PSTRING follows a pointer to text
    // and prints (null) for a null one. An unknown code replaces the whole text.
    const Case cases[] = {
        {{u"u8=%d", &byte, PARAM_UINT8}, u"u8=240"},
        {{u"i8=%d", &byte, PARAM_INT8}, u"i8=-16"},
        {{u"*pbyData = %d", &byte, PARAM_BYTE}, u"*pbyData = 240"},
        {{u"u16=%d", &word, PARAM_UINT16}, u"u16=65534"},
        {{u"hr = 0x%08X", &hr, PARAM_LONG}, u"hr = 0x80070005"},
        {{u"i16=%d", &word, PARAM_INT16}, u"i16=-2"},
        {{u"*pulState = %u", &ul, PARAM_ULONG}, u"*pulState = 4000000000"},
        {{u"f=%.2f", &f, PARAM_FLOAT}, u"f=1.50"},
        {{u"d=%.2f", &dbl, PARAM_DOUBLE}, u"d=-2.25"},
        {{u"i64=%I64d", &big, PARAM_INT64}, u"i64=-5000000000"},
        {{u"rc = 0x%08X", &big, PARAM_HANDLE}, u"rc = 0xD5FA0E00"},
        {{u"s=%s", &str, PARAM_STRING}, u"s=wide"},
        {{u"*pstrOut = \r\n%s", &bstr, PARAM_PSTRING}, u"*pstrOut = \r\n<Result/>"},
        {{u"*pstrOut = %s", &nullText, PARAM_PSTRING}, u"*pstrOut = (null)"},
        {{u"x=%d", &byte, 13}, u"[Unknown Param Type]"},
    };
    for (const Case& c : cases) {
        logger_.clear();
        CFuncTrace* t = makeTrace(u"F");
        t->AddParams({c.param});
        delete t;
        const auto texts = logger_.texts();
        // These are the entry line, the single parameter line prefixed with the function name and
        // a colon, and the exit line.
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[1], u"F: " + std::u16string(c.text));
    }
}

TEST_F(TraceFixture, AddParamsStopsAtANullPointerAndLaterCallsOverwriteFromZero) {
    const DWORD a = 1, b = 2, c = 3;
    CFuncTrace* t = makeTrace(u"F");
    // The null pointer given for b ends the list, so c is dropped even though its pointer is
    // valid.
    t->AddParams({{u"a=%d", &a, PARAM_ULONG}, {u"b=%d", nullptr, PARAM_ULONG}, {u"c=%d", &c, PARAM_ULONG}});
    delete t;
    EXPECT_EQ(logger_.texts()[1], u"F: a=1");

    logger_.clear();
    t = makeTrace(u"F");
    t->AddParams({{u"a=%d", &a, PARAM_ULONG}, {u"b=%d", &b, PARAM_ULONG}});
    // A second call fills the slots again from the first one, so c replaces a while b stays in the
    // second slot; entries are joined by a comma and a space.
    t->AddParams({{u"c=%d", &c, PARAM_ULONG}});
    delete t;
    EXPECT_EQ(logger_.texts()[1], u"F: c=3, b=2");
}

// A logger that refuses the lines a predicate picks, the way a failing sink would.
class ThrowingLogger final : public CLogInterface {
  public:
    explicit ThrowingLogger(std::function<bool(DWORD, std::u16string_view)> refuse)
        : refuse_(std::move(refuse)) {}
    void Log(DWORD level, DWORD, DWORD, const char16_t*, const char16_t* feature,
             const char16_t* text) override {
        // A refused line throws before it is recorded, so lines holds only what the sink accepted.
        if (refuse_(level, feature)) throw std::runtime_error("sink failed");
        lines.push_back({level, feature, text});
    }
    std::vector<Expected> lines;

  private:
    std::function<bool(DWORD, std::u16string_view)> refuse_;
};

TEST(FuncTraceFailures, ParameterLineFailuresAreReportedAndTheExitLineStillGoesOut) {
    const std::u16string feature = u"F", data = u"F.Data";
    const LevelCell cell{4};
    const DWORD value = 9;
    struct Case {
        std::function<bool(DWORD, std::u16string_view)> refuse;
        std::vector<Expected> lines;
    };
    // In the first case only level-4 data lines fail, so the level-1 report on the data feature
    // goes through and carries the parameter text. In the second case every data line fails, so
    // the report falls back to the main feature. In both cases the exit line follows.
    const Case cases[] = {
        {[](DWORD level, std::u16string_view f) { return f == u"F.Data" && level == 4; },
         {{4, u"F", u"G Entered."}, {1, u"F.Data", u"G: v=9 Exception Caught."}, {4, u"F", u"G Exited."}}},
        {[](DWORD, std::u16string_view f) { return f == u"F.Data"; },
         {{4, u"F", u"G Entered."},
          {1, u"F", u"Unhandled exception while trying to log output paramters"},
          {4, u"F", u"G Exited."}}},
    };
    for (const Case& c : cases) {
        ThrowingLogger logger(c.refuse);
        auto* t = new CFuncTrace(u"G", &logger, &feature, &cell, &data, &cell);
        t->AddParams({{u"v=%d", &value, PARAM_ULONG}});
        delete t;
        EXPECT_EQ(logger.lines, c.lines);
    }
}

TEST(LoggingFailures, AnExceptionInsideALogOperationGoesToTheDebugger) {
    ThrowingLogger logger([](DWORD, std::u16string_view) { return true; });
    // Swaps the refusing logger into the module holder and keeps the previous logger to put back
    // afterwards.
    CLogInterface* previous = GetLogObjectHolder()->m_pLogger.exchange(&logger);
    std::vector<std::u16string> debug;
    // Debug output is captured through a hook; the hook that was there before is kept and restored
    // below.
    auto hook = plat::setDebugOutputHook([&](std::u16string_view t) { debug.emplace_back(t); });
    TraceProbe probe;
    probe._LogFmtError(u"a");
    probe._LogFmtWarn(u"b");
    probe._LogFmtInfo(u"c");
    probe._LogDataFmtError(u"d");
    probe._LogDataFmtWarn(u"e");
    probe._LogDataFmtInfo(u"f");
    // The hook and the holder are both restored before the check, so later tests see the state
    // they had before this one.
    plat::setDebugOutputHook(std::move(hook));
    GetLogObjectHolder()->m_pLogger.store(previous);
    // Each of the six helpers catches the sink's exception and reports it by its own name with a
    // trailing newline, so no exception leaves the calls above.
    EXPECT_EQ(debug,
              (std::vector<std::u16string>{
                  u"Unhandled exception in _LogFmtError\n", u"Unhandled exception in _LogFmtWarn\n",
                  u"Unhandled exception in _LogFmtInfo\n", u"Unhandled exception in _LogDataFmtError\n",
                  u"Unhandled exception in _LogDataFmtWarn\n", u"Unhandled exception in _LogDataFmtInfo\n"}));
}

}  // namespace
