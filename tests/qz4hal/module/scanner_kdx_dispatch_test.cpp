// ScanCommand and Scan over a scripted wrapper: what each command does with the record, the status and
// HRESULT it answers, the error kept between the steps of an image, and the rows without a record or
// without a wrapper.
#include <gtest/gtest.h>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>
#include "platform/com/bstr.h"
#include "platform/memory/low_memory.h"
#include "qz4hal/twain_wrap_factory.h"
#include "tests/qz4hal/module/scanner_fixture.h"

namespace {

using kdx::testing::ScannerFixture;
using plat::HRESULT;

// What the scripted wrapper answers and what it was asked.
struct Script {
    // Each status field is what the matching wrapper call returns; adf starts as ADF_PAGE so that
    // GETADFSTATUS has a status to pass on that differs from OK. Config and ConfigDSData both
    // answer with the config field.
    _QZSTATUS open = QZHARDWARE_STATUS_OK;
    _QZSTATUS close = QZHARDWARE_STATUS_OK;
    _QZSTATUS adf = QZHARDWARE_STATUS_ADF_PAGE;
    _QZSTATUS config = QZHARDWARE_STATUS_OK;
    _QZSTATUS start = QZHARDWARE_STATUS_OK;
    _QZSTATUS finish = QZHARDWARE_STATUS_OK;
    // One scripted Read: the byte count it returns, the status and the end flag it reports. Blocks
    // are used up front first, so a test must queue one for every Read the scanner will make.
    struct Block {
        plat::LONG bytes;
        _QZSTATUS status;
        plat::BOOL end;
    };
    std::deque<Block> reads;
    // calls records the wrapper methods in the order they were invoked; made records the kind of
    // every wrapper the factory built.
    std::vector<std::string> calls;
    std::vector<QZ4WrapKind> made;
};
// makeScripted is a free function with no context of its own, so the wrapper and the factory reach
// the current test's script through this pointer. It is set in the fixture's constructor and
// cleared in its destructor.
Script* g_script = nullptr;

class ScriptedWrap final : public CTWAINwrap {
  public:
    // These methods read g_script's fields before note gets to check it, so any call made while
    // g_script is null would dereference null; the fixture's teardown order prevents that.
    _QZSTATUS Open(_QZSCANINFO*, const char16_t*) override { return note("Open", g_script->open); }
    _QZSTATUS Close(_QZSCANINFO*) override { return note("Close", g_script->close); }
    _QZSTATUS GetADFStatus() override { return note("GetADFStatus", g_script->adf); }
    _QZSTATUS Config(_QZSCANINFO*) override { return note("Config", g_script->config); }
    _QZSTATUS ConfigDSData(_QZSCANINFO*) override { return note("ConfigDSData", g_script->config); }
    _QZSTATUS Start(_QZSCANINFO*) override { return note("Start", g_script->start); }
    plat::LONG Read(_QZSCANINFO*, plat::BYTE* buffer, plat::LONG size, _QZSTATUS* status,
                    plat::BOOL* end) override {
        note("Read", QZHARDWARE_STATUS_OK);
        const Script::Block block = g_script->reads.front();
        g_script->reads.pop_front();
        // Fills at most size bytes, and only when a buffer is given, with 0x5A so that a test can
        // see that Read wrote. The returned count is the scripted one, whatever size was.
        if (buffer) std::memset(buffer, 0x5A, static_cast<std::size_t>(std::min(block.bytes, size)));
        *status = block.status;
        *end = block.end;
        return block.bytes;
    }
    _QZSTATUS Finish(_QZSCANINFO*) override { return note("Finish", g_script->finish); }
    _QZSTATUS Cancel() override { return note("Cancel", QZHARDWARE_STATUS_OK); }

  private:
    static _QZSTATUS note(const char* call, _QZSTATUS status) {
        // The null check means that only Read's note, and the calls that read no script field
        // (Cancel), are safe without a script.
        if (g_script) g_script->calls.push_back(call);
        return status;
    }
};

// Every wrapper built while this factory is installed is recorded by kind, whatever the kind, and
// all of them share the one script.
std::unique_ptr<CTWAINwrap> makeScripted(QZ4WrapKind kind) {
    g_script->made.push_back(kind);
    return std::make_unique<ScriptedWrap>();
}

class ScannerDispatch : public ScannerFixture {
  protected:
    // The base fixture has already created scanner_ by the time this body runs. Replacing the
    // factory here still takes effect because the scanner builds its wrapper at INITIALIZE and not
    // at creation, which the case list at 341 checks.
    ScannerDispatch() {
        g_script = &script_;
        previous_ = QZ4ReplaceWrapFactory(makeScripted);
    }
    // The scanner, and the wrapper it owns, are released first, while the scripted factory and
    // g_script still exist. Any wrapper call made during that release therefore still finds the
    // script. The previous factory is then restored for the tests that follow.
    ~ScannerDispatch() override {
        scanner_.reset();
        QZ4ReplaceWrapFactory(previous_);
        g_script = nullptr;
    }

    _QZSTATUS command(_QZSCANCOMMAND cmd, _QZSCANINFO* info) {
        // The status starts at a value that no case expects, so a command that never writes its
        // status fails the comparison.
        _QZSTATUS status = static_cast<_QZSTATUS>(0x12345678);
        EXPECT_EQ(scanner_->ScanCommand(cmd, info, &status), plat::S_OK);
        return status;
    }
    plat::LONG lastError() {
        plat::LONG error = 0;
        plat::Bstr message;
        EXPECT_EQ(scanner_->GetLastError(&error, message.out()), plat::S_OK);
        return error;
    }
    // The calls made by INITIALIZE (Open) are cleared, so each test sees only the wrapper calls of
    // its own steps.
    void initialize() {
        _QZSCANINFO info{};
        ASSERT_EQ(command(QZSCAN_INITIALIZE, &info), QZHARDWARE_STATUS_OK);
        script_.calls.clear();
    }
    HRESULT scan(_QZSCANCOMMAND cmd, plat::LONG& written, plat::LONG size = sizeof buffer_) {
        written = -1;
        return scanner_->Scan(cmd, &info_, size, buffer_, &written);
    }
    // A text in memory whose address fits the 32-bit Value, as the application's would.
    plat::LONG lowText(const char* text) {
        // The text goes into low memory so that its address passes valueFromAddress32 and fits the
        // 32-bit Value. Blocks are kept until TearDown, because the scanner reads them after this
        // returns.
        void* block = plat::lowMemoryAllocate(std::strlen(text) + 1);
        std::memcpy(block, text, std::strlen(text) + 1);
        blocks_.push_back(block);
        plat::LONG value = 0;
        EXPECT_TRUE(plat::valueFromAddress32(block, value));
        return value;
    }
    void TearDown() override {
        for (void* block : blocks_)
            plat::lowMemoryFree(block);
    }

    Script script_;
    _QZSCANINFO info_{};
    // Its size is the default size passed to Scan.
    plat::BYTE buffer_[512] = {};
    std::vector<void*> blocks_;

  private:
    QZ4WrapFactory previous_ = nullptr;
};

// The first INITIALIZE fails in Open, and its status also becomes the last error. After
// UNINITIALIZE (Close), the second INITIALIZE opens the same wrapper again rather than building
// another: made holds a single Over entry.
TEST_F(ScannerDispatch, InitializeMakesTheModulesOwnWrapperOnceAndOpensIt) {
    script_.open = QZHARDWARE_STATUS_DRIVERNOLOAD;
    _QZSCANINFO info{};
    EXPECT_EQ(command(QZSCAN_INITIALIZE, &info), QZHARDWARE_STATUS_DRIVERNOLOAD);
    EXPECT_EQ(static_cast<std::uint32_t>(lastError()), QZHARDWARE_STATUS_DRIVERNOLOAD);
    script_.open = QZHARDWARE_STATUS_OK;
    EXPECT_EQ(command(QZSCAN_UNINITIALIZE, &info), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(command(QZSCAN_INITIALIZE, &info), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(script_.made, std::vector<QZ4WrapKind>{QZ4WrapKind::Over});
    EXPECT_EQ(script_.calls, (std::vector<std::string>{"Open", "Close", "Open"}));
}

TEST_F(ScannerDispatch, ScanCommandAnswersEachCommandThroughValueAndStatus) {
    initialize();
    struct Case {
        _QZSCANCOMMAND cmd;
        plat::LONG valueIn;
        plat::LONG valueOut;
        _QZSTATUS status;
        const char* wrapperCall;  // or null
    };
    // valueIn is 9 in every row, so a valueOut of 9 means the command left Value untouched; the
    // other rows show the constant each query writes. Only ADF status, CANCELSCAN and UNINITIALIZE
    // reach the wrapper.
    const Case kCases[] = {
        {QZSCAN_GETMINWIDTH, 9, 225, QZHARDWARE_STATUS_OK, nullptr},
        {QZSCAN_GETMINHEIGHT, 9, 200, QZHARDWARE_STATUS_OK, nullptr},
        {QZSCAN_GET_MIN_ADF_LONG_DOC_LIMIT, 9, 14000, QZHARDWARE_STATUS_OK, nullptr},
        {QZSCAN_GETBORDERFILLSUPPORT, 9, 0, QZHARDWARE_STATUS_OK, nullptr},
        {QZSCAN_ISBORDERFILLENABLED, 9, 0, QZHARDWARE_STATUS_OK, nullptr},
        {QZSCAN_CONTROLBORDERFILL, 9, 0, QZHARDWARE_STATUS_OK, nullptr},
        {QZSCAN_GET_SCANNER_TYPE, 9, 1, QZHARDWARE_STATUS_OK, nullptr},
        {QZSCAN_GETADFSTATUS, 9, 9, QZHARDWARE_STATUS_ADF_PAGE, "GetADFStatus"},
        {QZSCAN_GETADFSTATUSEX, 9, 9, QZHARDWARE_STATUS_ADF_PAGE, "GetADFStatus"},
        {QZSCAN_CANCELSCAN, 9, 9, QZHARDWARE_STATUS_OK, "Cancel"},
        {QZSCAN_UNINITIALIZE, 9, 9, QZHARDWARE_STATUS_OK, "Close"},
        {QZSCAN_LOAD_ADF, 9, 9, QZHARDWARE_STATUS_OK, nullptr},
        {QZSCAN_GETFIRMWAREVERSION, 9, 9, QZHARDWARE_STATUS_OK, nullptr},
        {QZSCAN_SET_NETWORKNAME, 9, 9, QZHARDWARE_STATUS_OK, nullptr},
        {QZSCAN_GET_SER_NUMBER, 9, 9, QZHARDWARE_STATUS_OK, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.cmd);
        script_.calls.clear();
        _QZSCANINFO info{};
        info.Value = c.valueIn;
        EXPECT_EQ(command(c.cmd, &info), c.status);
        EXPECT_EQ(info.Value, c.valueOut);
        // Each command stores its status as the last error, OK included.
        EXPECT_EQ(static_cast<_QZSTATUS>(lastError()), c.status);
        EXPECT_EQ(script_.calls,
                  c.wrapperCall ? std::vector<std::string>{c.wrapperCall} : std::vector<std::string>{});
    }
    // The ADF status is the wrapper's own answer, passed through unchanged; info_ is the fixture's
    // zeroed record.
    script_.adf = QZHARDWARE_STATUS_ADF_EMPTY;
    EXPECT_EQ(command(QZSCAN_GETADFSTATUS, &info_), QZHARDWARE_STATUS_ADF_EMPTY);
    EXPECT_EQ(static_cast<std::uint32_t>(lastError()), QZHARDWARE_STATUS_ADF_EMPTY);
}

TEST_F(ScannerDispatch, CommandsWithoutARecordOrBeforeInitializeFailOrDoNothing) {
    struct Case {
        _QZSCANCOMMAND cmd;
        _QZSTATUS status;
    };
    // No wrapper exists yet: the session commands that need none give 0.
    const Case kCases[] = {
        {QZSCAN_INITIALIZE, QZHARDWARE_STATUS_FAIL},       {QZSCAN_GETMINWIDTH, QZHARDWARE_STATUS_FAIL},
        {QZSCAN_GET_SCANNER_TYPE, QZHARDWARE_STATUS_FAIL}, {QZSCAN_CUSTOMIZE_EVENT, QZHARDWARE_STATUS_FAIL},
        {QZSCAN_GET_NETWORKNAME, QZHARDWARE_STATUS_FAIL},  {QZSCAN_SET_FRIENDLY_NUMBER, QZHARDWARE_STATUS_OK},
        {QZSCAN_UNINITIALIZE, QZHARDWARE_STATUS_OK},       {QZSCAN_CANCELSCAN, QZHARDWARE_STATUS_OK},
        {QZSCAN_GETADFSTATUS, QZHARDWARE_STATUS_FAIL},     {QZSCAN_LOAD_ADF, QZHARDWARE_STATUS_OK},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.cmd);
        EXPECT_EQ(command(c.cmd, nullptr), c.status);
    }
    EXPECT_TRUE(script_.made.empty());

    // The data path without a wrapper: every step fails, CONFIG through written.
    plat::LONG written = 0;
    // CONFIG alone answers E_FAIL and puts the FAIL status into written. START, SCAN and FINISH
    // instead return the status itself as the HRESULT and set written to 0.
    EXPECT_EQ(scan(QZSCAN_CONFIG, written), plat::E_FAIL);
    EXPECT_EQ(static_cast<std::uint32_t>(written), QZHARDWARE_STATUS_FAIL);
    EXPECT_EQ(static_cast<std::uint32_t>(scan(QZSCAN_START, written)), QZHARDWARE_STATUS_FAIL);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(scan(QZSCAN_SCAN, written)), QZHARDWARE_STATUS_FAIL);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(scan(QZSCAN_FINISH, written)), QZHARDWARE_STATUS_FAIL);
    EXPECT_EQ(written, 0);
    // Other commands do nothing, written untouched.
    EXPECT_EQ(scan(QZSCAN_GETMINWIDTH, written), plat::S_OK);
    EXPECT_EQ(written, -1);
}

TEST_F(ScannerDispatch, CustomizeEventSwitchesDuplexOnlyForTheWholeUpperCaseWords) {
    struct Case {
        const char* text;
        std::int32_t duplexIn;
        std::int32_t duplexOut;
    };
    // Only the exact words count: DUPLEX turns a 0 Duplex into 1 but leaves 5 as 5, and SIMPLEX
    // sets 0. Lowercase, empty, extended or shortened words change nothing, yet the status is
    // still OK.
    const Case kCases[] = {{"DUPLEX", 0, 1}, {"DUPLEX", 5, 5},  {"SIMPLEX", 5, 0}, {"duplex", 0, 0},
                           {"", 0, 0},       {"DUPLEX2", 0, 0}, {"SIMPLE", 5, 5}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        _QZSCANINFO info{};
        info.Duplex = c.duplexIn;
        info.Value = lowText(c.text);
        EXPECT_EQ(command(QZSCAN_CUSTOMIZE_EVENT, &info), QZHARDWARE_STATUS_OK);
        EXPECT_EQ(info.Duplex, c.duplexOut);
    }
    // A Value that is no address of the application's changes nothing.
    for (const plat::LONG value : {0, 1, 0x8000, -1}) {
        _QZSCANINFO info{};
        info.Value = value;
        EXPECT_EQ(command(QZSCAN_CUSTOMIZE_EVENT, &info), QZHARDWARE_STATUS_FAIL);
        EXPECT_EQ(info.Duplex, 0);
    }
}

TEST_F(ScannerDispatch, SetFriendlyNumberNamesTheInstanceAndSearchesAgain) {
    struct Case {
        bool record;
        plat::LONG number;
        std::u16string name;
    };
    // Any nonzero number is appended as " #n", negatives included (-3 gives "#-3"), and 0 gives
    // the bare model name. A null record answers OK but keeps the previous name: the 7 is never
    // seen, so the name stays "#2".
    const Case kCases[] = {{true, 2, u"Telqa Orvandel #2"},
                           {false, 7, u"Telqa Orvandel #2"},
                           {true, 0, u"Telqa Orvandel"},
                           {true, -3, u"Telqa Orvandel #-3"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.number);
        _QZSCANINFO info{};
        info.Value = c.number;
        EXPECT_EQ(command(QZSCAN_SET_FRIENDLY_NUMBER, c.record ? &info : nullptr), QZHARDWARE_STATUS_OK);
        plat::Bstr name;
        ASSERT_EQ(scanner_->get_FriendlyName(name.out()), plat::S_OK);
        EXPECT_EQ(name.view(), c.name);
    }
}

TEST_F(ScannerDispatch, GetNetworkNameWritesOnlyIntoTheApplicationsBuffer) {
    // Thirteen X's plus the zero make fourteen bytes, the size of the application's buffer. With
    // no device installed in the fresh prefix, the name written is empty.
    const plat::LONG buffer = lowText("XXXXXXXXXXXXX");
    _QZSCANINFO info{};
    info.Value = buffer;
    EXPECT_EQ(command(QZSCAN_GET_NETWORKNAME, &info), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(std::strcmp(static_cast<const char*>(plat::addressFromValue32(buffer)), ""), 0);
    // An address the application did not allocate is refused with FAIL.
    info.Value = 0x100;
    EXPECT_EQ(command(QZSCAN_GET_NETWORKNAME, &info), QZHARDWARE_STATUS_FAIL);
}

TEST_F(ScannerDispatch, ConfigAnswersThroughWrittenAndFailsOnlyForErrorsButLampWarmUp) {
    initialize();
    struct Case {
        _QZSTATUS status;
        HRESULT hr;
    };
    // The wrapper's status goes into written unchanged. The HRESULT is S_OK for OK, LAMPWARMUP and
    // ADF_PAGE, and E_FAIL for PAPERJAM, FAIL and the unnamed 0x40000000.
    const Case kCases[] = {
        {QZHARDWARE_STATUS_OK, plat::S_OK},       {QZHARDWARE_STATUS_LAMPWARMUP, plat::S_OK},
        {QZHARDWARE_STATUS_ADF_PAGE, plat::S_OK}, {QZHARDWARE_STATUS_PAPERJAM, plat::E_FAIL},
        {QZHARDWARE_STATUS_FAIL, plat::E_FAIL},   {static_cast<_QZSTATUS>(0x40000000), plat::E_FAIL}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.status);
        script_.config = c.status;
        info_.Window = {0, 0, 8, 8};
        plat::LONG written = 0;
        EXPECT_EQ(scan(QZSCAN_CONFIG, written), c.hr);
        EXPECT_EQ(static_cast<_QZSTATUS>(written), c.status);
    }
}

TEST_F(ScannerDispatch, ConfigSetsTheGeometryByDataType) {
    initialize();
    struct Case {
        std::int32_t dataType;
        std::int32_t pixelBits;
        std::int32_t widthBytes;
        const char* call;
    };
    // With a window 110-10 = 100 pixels wide and 70-20 = 50 lines high: 1 bit gives ceil(100/8) =
    // 13 bytes, 8 bits give 100 and 24 bits give 300. GREY16 gets the bitonal geometry. DSDATA
    // goes to ConfigDSData and leaves the four fields at their -1.
    const Case kCases[] = {{QZSCANMODE_BITONAL, 1, 13, "Config"},
                           {QZSCANMODE_GREY, 8, 100, "Config"},
                           {QZSCANMODE_COLOR, 24, 300, "Config"},
                           {QZSCANMODE_GREY16, 1, 13, "Config"},
                           {QZSCANMODE_DSDATA, -1, -1, "ConfigDSData"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.dataType);
        script_.calls.clear();
        info_ = {};
        // Presetting these fields to -1 shows which of them CONFIG writes; PagesScanned is reset
        // to 0 for every data type.
        info_.PixelBits = info_.WidthBytes = info_.Lines = info_.WidthPixels = -1;
        info_.PagesScanned = 4;
        info_.DataType = static_cast<_QZSCANMODE>(c.dataType);
        info_.Window = {10, 20, 110, 70};
        plat::LONG written = 0;
        EXPECT_EQ(scan(QZSCAN_CONFIG, written), plat::S_OK);
        EXPECT_EQ(info_.PagesScanned, 0);
        EXPECT_EQ(info_.PixelBits, c.pixelBits);
        EXPECT_EQ(info_.WidthBytes, c.widthBytes);
        EXPECT_EQ(info_.Lines, c.call == std::string("Config") ? 50 : -1);
        EXPECT_EQ(info_.WidthPixels, c.call == std::string("Config") ? 100 : -1);
        EXPECT_EQ(script_.calls, std::vector<std::string>{c.call});
    }
}

TEST_F(ScannerDispatch, StartDeliversTheFirstBlockAndTheEndOfAnImageGivesOneEmptyRead) {
    initialize();
    // START both starts the scan and makes the first Read, so its 100 bytes come back from START.
    // The second block carries the end flag.
    script_.reads = {{100, QZHARDWARE_STATUS_OK, 0}, {60, QZHARDWARE_STATUS_OK, 1}};
    plat::LONG written = 0;
    EXPECT_EQ(scan(QZSCAN_START, written), plat::S_OK);
    EXPECT_EQ(written, 100);
    EXPECT_EQ(buffer_[0], 0x5A);
    EXPECT_EQ(scan(QZSCAN_SCAN, written), plat::S_OK);
    EXPECT_EQ(written, 60);
    EXPECT_EQ(scan(QZSCAN_SCAN, written), plat::S_OK);  // the end flag's read: the wrapper is not asked
    EXPECT_EQ(written, 0);
    EXPECT_EQ(scan(QZSCAN_FINISH, written), plat::S_OK);
    EXPECT_EQ(written, 0);
    // There are only two Reads: once the end flag has been seen, the next SCAN returns 0 bytes
    // without asking the wrapper.
    EXPECT_EQ(script_.calls, (std::vector<std::string>{"Start", "Read", "Read", "Finish"}));
    EXPECT_EQ(lastError(), 0);
}

TEST_F(ScannerDispatch, StartAndReadErrorsAreTheHresultAndAKeptSkewWinsAtFinish) {
    initialize();
    plat::LONG written = 0;

    // A failing start writes nothing and reads nothing; its error is kept, but only a skew replaces a
    // later error of FINISH.
    script_.start = QZHARDWARE_STATUS_PAPERJAM;
    // A failing Start makes no Read, and its status comes back as the HRESULT. Because PAPERJAM is
    // no skew, FINISH then returns its own TIMEOUT.
    EXPECT_EQ(static_cast<std::uint32_t>(scan(QZSCAN_START, written)), QZHARDWARE_STATUS_PAPERJAM);
    EXPECT_EQ(written, 0);
    script_.finish = QZHARDWARE_STATUS_TIMEOUT;
    EXPECT_EQ(static_cast<std::uint32_t>(scan(QZSCAN_FINISH, written)), QZHARDWARE_STATUS_TIMEOUT);

    // A skew from a read: the read's HRESULT, kept, and FINISH's error becomes the skew.
    script_.start = QZHARDWARE_STATUS_OK;
    // A zero-byte Read that reports DOCSKEW during START becomes START's HRESULT and the last
    // error, and the later TIMEOUT from FINISH is reported as DOCSKEW. A FINISH that itself
    // succeeds then returns S_OK.
    script_.reads = {{0, QZHARDWARE_STATUS_DOCSKEW, 0}};
    EXPECT_EQ(static_cast<std::uint32_t>(scan(QZSCAN_START, written)), QZHARDWARE_STATUS_DOCSKEW);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(lastError()), QZHARDWARE_STATUS_DOCSKEW);
    EXPECT_EQ(static_cast<std::uint32_t>(scan(QZSCAN_FINISH, written)), QZHARDWARE_STATUS_DOCSKEW);
    script_.finish = QZHARDWARE_STATUS_OK;
    EXPECT_EQ(scan(QZSCAN_FINISH, written), plat::S_OK);

    // CONFIG and START clear the kept error.
    script_.reads = {{0, QZHARDWARE_STATUS_DOCSKEW, 0}};
    EXPECT_EQ(static_cast<std::uint32_t>(scan(QZSCAN_SCAN, written)), QZHARDWARE_STATUS_DOCSKEW);
    // CONFIG discards the skew kept from the SCAN, so FINISH reports its own LIDOPEN.
    EXPECT_EQ(scan(QZSCAN_CONFIG, written), plat::S_OK);
    script_.finish = QZHARDWARE_STATUS_LIDOPEN;
    EXPECT_EQ(static_cast<std::uint32_t>(scan(QZSCAN_FINISH, written)), QZHARDWARE_STATUS_LIDOPEN);

    // The back side is no error.
    script_.reads = {{8, QZHARDWARE_STATUS_BACKSIDE, 0}};
    EXPECT_EQ(scan(QZSCAN_SCAN, written), plat::S_OK);
    EXPECT_EQ(written, 8);
}

TEST_F(ScannerDispatch, ScanRefusesMissingBuffersAndCountsANegativeSizeAsNone) {
    initialize();
    plat::LONG written = 0;
    // A null buffer with a positive size is refused before the wrapper is asked.
    EXPECT_EQ(scanner_->Scan(QZSCAN_START, &info_, 16, nullptr, &written), plat::E_POINTER);
    EXPECT_EQ(scanner_->Scan(QZSCAN_SCAN, &info_, 16, nullptr, &written), plat::E_POINTER);
    EXPECT_TRUE(script_.calls.empty());
    // With a negative size, the null buffer is accepted: one scripted Read is consumed and 0 bytes
    // are written.
    script_.reads = {{0, QZHARDWARE_STATUS_OK, 0}};
    EXPECT_EQ(scanner_->Scan(QZSCAN_SCAN, &info_, -5, nullptr, &written), plat::S_OK);
    EXPECT_EQ(written, 0);
}

}  // namespace
