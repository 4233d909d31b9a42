// The in-process object's IZRNHAL side over a recording service served from the test's own process.
#include "inproc/zrn_hal_kdx_inproc.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include "framework/include/zrn_mem_mgr.h"
#include "hal/contract/hal_definitions.h"
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/com/apartment.h"
#include "platform/com/com_ptr.h"
#include "platform/com/guid.h"
#include "tests/inproc/fake_service.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::FakeService;

// Same feature name as the module logs under. The constructor limits it to errors and warnings.
constexpr char16_t kFeature[] = u"CZRNHALScannerInProc Interface";
// The fake registers under this class. kServiceClassText is its braced text, while kOtherClassText
// names no registered class, so creating it fails with REGDB_E_CLASSNOTREG.
constexpr plat::CLSID kServiceClass{
    0x1C2A5F10, 0x7A3B, 0x4C11, {0x90, 0x0D, 0x31, 0x5E, 0x62, 0xA8, 0x01, 0x01}};
constexpr char16_t kServiceClassText[] = u"{1C2A5F10-7A3B-4C11-900D-315E62A80101}";
constexpr char16_t kOtherClassText[] = u"{1C2A5F10-7A3B-4C11-900D-315E62A80102}";
// Process id passed to LockScanner and recorded by the fake. Its data trace prints 4242 as
// 0x00001092.
constexpr plat::LONG kPid = 4242;

// The document as the panel writes it.
std::u16string OpenDocument(std::u16string_view classId) {
    // Carriage return, line feed and tab around the class text test that the module trims
    // whitespace inside HAL_CLSID.
    return u"<HAL_CLSID>\r\n\t" + std::u16string(classId) + u"\r\n</HAL_CLSID>";
}

std::string Pid() {
    // The module sends this process's id to the service with code 0x23 right after creating it,
    // and the fake records it as a VT_UI4 value.
    return std::to_string(plat::GetCurrentProcessId());
}

class InProcScannerTest : public testing::Test {
  public:
    // Creating the object does not create the service; only the open code does, as the `created`
    // counts in the tests show.
    InProcScannerTest() {
        plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED);
        service_.emplace(kServiceClass);
        logger_.setLevel(kFeature, LOG_ERROR | LOG_WARNING);
        EXPECT_EQ(plat::createObject<CZRNHALKDXInProc>(nullptr, plat::IID_IZRNHAL, hal_.outVoid()),
                  plat::S_OK);
    }
    ~InProcScannerTest() override {
        hal_.reset();
        service_.reset();
        plat::CoUninitialize();
    }

    plat::HRESULT Control(plat::LONG code, std::optional<std::u16string> text = {},
                          std::u16string* answer = nullptr) {
        // An absent text sends a null string, not an empty one. Whatever came back in the output
        // string is copied to `answer` even when the call fails.
        plat::Bstr in(text.value_or(u""));
        plat::Bstr out;
        plat::VARIANT bufIn{}, bufOut{};
        const plat::HRESULT hr = hal_->Control(code, text ? in.get() : nullptr, out.out(), &bufIn, &bufOut);
        if (answer) *answer = out.view();
        return hr;
    }
    // Code 14 with the fake's class, the fake's calls and the lines forgotten.
    void Open() {
        ASSERT_EQ(Control(ZRNHAL_CC_OPEN_SCANNER, OpenDocument(kServiceClassText)), plat::S_OK);
        service_->calls.clear();
        logger_.clear();
    }
    plat::HRESULT Lock(plat::LONG pid = kPid, plat::LONG* status = nullptr) {
        plat::LONG own = 77;
        // Status starts at 77 so tests can tell whether the module wrote it. The timeout of 5000
        // appears in the fake's "LockScanner 4242 5000" record.
        return hal_->LockScanner(pid, status ? status : &own, 5000);
    }
    plat::HRESULT Unlock() {
        plat::LONG status = 77;
        return hal_->UnlockScanner(&status);
    }
    plat::HRESULT Read(plat::LONG boundary = 3) {
        // Buffer names are fixed. The boundary defaults to 3, which lies in the range the lock
        // test shows reaching the service.
        return hal_->Read(plat::Bstr(u"Raster.1").get(), plat::Bstr(u"Meta.1").get(), boundary);
    }

    kdx::testing::TempPrefix prefix_;
    kdx::testing::CapturingLogger logger_;
    // Held in optional so it can be created after CoInitializeEx and destroyed before
    // CoUninitialize.
    std::optional<FakeService> service_;
    plat::ComPtr<plat::IZRNHAL> hal_;
};

// Before the open, code 0 answers S_OK, most codes E_NOTIMPL, and 0x80000001 E_FAIL with a log
// line. After the open, with the fake answering 12 to every code, codes 1, 8, 15, 38, 0x00010008
// and 0x80000001 are relayed, while 35, 39, 255 and 0xC0000001 still are not.
TEST_F(InProcScannerTest, RoutesEachCodeByItsByteAndFlagsWithAndWithoutAService) {
    struct Case {
        plat::LONG code;
        plat::HRESULT unbound;  // the answer before code 14
        std::vector<std::u16string> unboundLines;
        plat::HRESULT bound;  // the answer with the fake's answer of 12 to every relayed code
        bool relayed;
    };
    const Case kCases[] = {
        {0, plat::S_OK, {}, plat::S_OK, false},
        {1, plat::E_NOTIMPL, {}, 12, true},
        {8, plat::E_NOTIMPL, {}, 12, true},
        {15, plat::E_NOTIMPL, {}, 12, true},
        {35, plat::E_NOTIMPL, {}, plat::E_NOTIMPL, false},
        {38, plat::E_NOTIMPL, {}, 12, true},
        {39, plat::E_NOTIMPL, {}, plat::E_NOTIMPL, false},
        {255, plat::E_NOTIMPL, {}, plat::E_NOTIMPL, false},
        {0x00010008, plat::E_NOTIMPL, {}, 12, true},
        {plat::hresultOf(0x80000001), plat::E_FAIL, {u"No HAL Service opened"}, 12, true},
        {plat::hresultOf(0xC0000001), plat::E_NOTIMPL, {}, plat::E_NOTIMPL, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c.code);
        logger_.clear();
        EXPECT_EQ(Control(c.code), c.unbound);
        EXPECT_EQ(logger_.texts(), c.unboundLines);
    }
    // Code 14 without a document is refused before anything is created.
    EXPECT_EQ(Control(ZRNHAL_CC_OPEN_SCANNER), plat::E_FAIL);
    EXPECT_EQ(service_->created, 0);
    EXPECT_TRUE(service_->calls.empty());

    Open();
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c.code);
        service_->controlAnswers[c.code] = 12;
        logger_.clear();
        EXPECT_EQ(Control(c.code, u"<In/>"), c.bound);
        std::vector<std::string> relayed;
        if (c.relayed) {
            char word[11];
            // The fake records codes as "0x" and eight uppercase hex digits; 11 chars hold those
            // 10 and the terminator.
            std::snprintf(word, sizeof word, "0x%08X", static_cast<unsigned>(c.code));
            relayed.push_back(std::string("Control ") + word + " <In/>");
        }
        EXPECT_EQ(service_->calls, relayed);
        EXPECT_TRUE(logger_.texts().empty());
        service_->calls.clear();
    }
}

// Answers pass through unchanged. 170 is not a failure by FAILED's sign rule, so only
// E_ACCESSDENIED is logged. The close code 15 does not unbind the service, and it is created once.
TEST_F(InProcScannerTest, PassesTheServicesAnswersThroughAndLogsOnlyItsFailures) {
    Open();
    service_->controlAnswers = {{3, 170}, {4, plat::E_ACCESSDENIED}, {15, plat::S_OK}};
    EXPECT_EQ(Control(3), 170);
    EXPECT_EQ(Control(4), plat::E_ACCESSDENIED);
    EXPECT_EQ(Control(15), plat::S_OK);
    EXPECT_EQ(logger_.texts(),
              std::vector<std::u16string>{
                  u"CZRNHALScannerInProc::raw_Control HAL Service threw exception 0x80070005 on Control"});
    // The service stays bound after code 15.
    EXPECT_EQ(Control(3), 170);
    EXPECT_EQ(service_->created, 1);
}

TEST_F(InProcScannerTest, RefusesNullOutputArgumentsForEveryCode) {
    plat::Bstr out;
    plat::VARIANT in{}, answer{};
    // Each null output argument is refused with E_FAIL and one log line, whatever the code,
    // including 0 and the open code. The output string is never set.
    for (const plat::LONG code : {0, 14, 8}) {
        SCOPED_TRACE(code);
        logger_.clear();
        EXPECT_EQ(hal_->Control(code, nullptr, nullptr, &in, &answer), plat::E_FAIL);
        EXPECT_EQ(hal_->Control(code, nullptr, out.out(), nullptr, &answer), plat::E_FAIL);
        EXPECT_EQ(hal_->Control(code, nullptr, out.out(), &in, nullptr), plat::E_FAIL);
        EXPECT_EQ(logger_.texts(), std::vector<std::u16string>(3, u"NULL argument error"));
    }
    EXPECT_FALSE(out.get());
}

TEST_F(InProcScannerTest, ListsTheTenServiceClassesBetweenThirtyOneBlanks) {
    std::u16string list;
    // The list is built without creating any service. It holds the ten ZRNHALInstanceTable
    // entries, numbered from 0, with 31 spaces before each element and before the closing tag.
    ASSERT_EQ(Control(ZRNHAL_CC_GET_SCANNERS, {}, &list), plat::S_OK);
    const std::u16string gap(31, u' ');
    std::u16string expected = u"<HALIDList ScannerModel=\"KDX\">";
    for (std::size_t n = 0; n < 10; ++n)
        expected += gap + u"<HALGUID ID=\"" + plat::toUtf16(std::to_string(n)) + u"\">" +
                    ZRNHALInstanceTable[n].HAL_CLSID + u"</HALGUID>";
    expected += gap + u"</HALIDList>";
    EXPECT_EQ(list, expected);
    // Pins the literal start of the list independently of the table, so a change to the table's
    // first entry or to the spacing shows up here.
    constexpr std::u16string_view kStart =
        u"<HALIDList ScannerModel=\"KDX\">                               <HALGUID "
        u"ID=\"0\">{5A06CC06-2B73-4DD5-A026-8A4F6ED43A80}</HALGUID>                               <HALGUID "
        u"ID=\"1\">";
    EXPECT_EQ(list.substr(0, kStart.size()), kStart);
    EXPECT_EQ(service_->created, 0);
}

TEST_F(InProcScannerTest, OpensOneServiceTellsItThePidOnceAndRelaysEveryOpenToIt) {
    // Information level adds entry, exit and code-header lines to the errors.
    logger_.setLevel(kFeature, LOG_ERROR | LOG_INFORMATION);
    EXPECT_EQ(Control(ZRNHAL_CC_OPEN_SCANNER, OpenDocument(kServiceClassText)), plat::S_OK);
    EXPECT_EQ(Control(ZRNHAL_CC_CLOSE_SCANNER), plat::S_OK);
    EXPECT_EQ(Control(ZRNHAL_CC_OPEN_SCANNER, u"<Other>  " + std::u16string(kOtherClassText) + u" </Other>"),
              plat::S_OK);
    // The second open is relayed to the first service without creating another one, and the
    // process id is sent only once. Its log line still names the other class from the document.
    EXPECT_EQ(service_->created, 1);
    const std::string open = "Control 0x0000000E " + plat::toUtf8(OpenDocument(kServiceClassText));
    EXPECT_EQ(service_->calls,
              (std::vector<std::string>{
                  "Control 0x00000023 (null) VT_UI4 " + Pid(), open, "Control 0x0000000F (null)",
                  "Control 0x0000000E <Other>  " + plat::toUtf8(kOtherClassText) + " </Other>"}));
    EXPECT_EQ(
        logger_.texts(),
        (std::vector<std::u16string>{
            u"raw_Control Entered.", u"STANDARD CONTROL CODE: CC = 0x0E, Flags = 0x00, Value = 0x0000",
            u"HAL Service Opened - \"{1C2A5F10-7A3B-4C11-900D-315E62A80101}\"", u"raw_Control Exited.",
            u"raw_Control Entered.", u"STANDARD CONTROL CODE: CC = 0x0F, Flags = 0x00, Value = 0x0000",
            u"raw_Control Exited.", u"raw_Control Entered.",
            u"STANDARD CONTROL CODE: CC = 0x0E, Flags = 0x00, Value = 0x0000",
            u"HAL Service Opened - \"{1C2A5F10-7A3B-4C11-900D-315E62A80102}\"", u"raw_Control Exited."}));
}

TEST_F(InProcScannerTest, AFailedProcessIdIsTheOpensAnswerAndTheServiceStaysBound) {
    // A fresh object per answer. The process-id answer, even 170, becomes the open's result and is
    // logged as a creation failure, and that open's document is never relayed. The service stays
    // bound: SET_CURRENT and a second open reach it, with no new id, for three calls in all. Each
    // object creates one service.
    for (const plat::HRESULT answer : {plat::E_FAIL, 170}) {
        SCOPED_TRACE(answer);
        plat::ComPtr<plat::IZRNHAL> other;
        ASSERT_EQ(plat::createObject<CZRNHALKDXInProc>(nullptr, plat::IID_IZRNHAL, other.outVoid()),
                  plat::S_OK);
        service_->calls.clear();
        service_->controlAnswers = {{ZRNHAL_CC_SET_PROCESS_ID, answer}};
        logger_.clear();
        plat::Bstr out;
        plat::VARIANT in{}, bufOut{};
        EXPECT_EQ(other->Control(ZRNHAL_CC_OPEN_SCANNER, plat::Bstr(OpenDocument(kServiceClassText)).get(),
                                 out.out(), &in, &bufOut),
                  answer);
        EXPECT_EQ(logger_.texts(), std::vector<std::u16string>{
                                       u"Couldn't CoCreate a \"{1C2A5F10-7A3B-4C11-900D-315E62A80101}\""});
        EXPECT_EQ(other->Control(ZRNHAL_CC_SET_CURRENT, nullptr, out.out(), &in, &bufOut), plat::S_OK);
        EXPECT_EQ(other->Control(ZRNHAL_CC_OPEN_SCANNER, plat::Bstr(OpenDocument(kOtherClassText)).get(),
                                 out.out(), &in, &bufOut),
                  plat::S_OK);
        EXPECT_EQ(service_->calls.size(), 3u);
        EXPECT_EQ(service_->calls[1], "Control 0x00000008 (null)");
    }
    EXPECT_EQ(service_->created, 2);
}

TEST_F(InProcScannerTest, RefusesAnOpenDocumentWithoutAUsableClassId) {
    struct Case {
        std::optional<std::u16string> text;
        plat::HRESULT expected;
        std::u16string line;
    };
    // Null or non-XML text fails at the root. Text that is not a braced GUID fails to parse. A
    // well-formed but unregistered class fails at creation with REGDB_E_CLASSNOTREG.
    const Case kCases[] = {
        {std::nullopt, plat::E_FAIL, u"Couldn't seek to XML root"},
        {u"not xml", plat::E_FAIL, u"Couldn't seek to XML root"},
        {u"<HAL_CLSID>ZRNHALKDX_0</HAL_CLSID>", plat::E_FAIL, u"Couldn't parse a CLSID from XML"},
        {u"<HAL_CLSID>5A06CC06-2B73-4DD5-A026-8A4F6ED43A80</HAL_CLSID>", plat::E_FAIL,
         u"Couldn't parse a CLSID from XML"},
        {OpenDocument(kOtherClassText), plat::REGDB_E_CLASSNOTREG,
         u"Couldn't CoCreate a \"{1C2A5F10-7A3B-4C11-900D-315E62A80102}\""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text ? plat::toUtf8(*c.text) : "(null)");
        logger_.clear();
        EXPECT_EQ(Control(ZRNHAL_CC_OPEN_SCANNER, c.text), c.expected);
        EXPECT_EQ(logger_.texts(), std::vector<std::u16string>{c.line});
    }
    EXPECT_EQ(service_->created, 0);
}

TEST_F(InProcScannerTest, LocksUnlocksAndReadsByItsOwnFlagBeforeAskingTheService) {
    plat::LONG status = 77;
    // Before code 14.
    EXPECT_EQ(Unlock(), plat::E_FAIL);
    EXPECT_EQ(Read(), ZRNHAL_E_SCANNER_NOT_LOCKED);
    EXPECT_EQ(Lock(kPid, &status), plat::E_NOTIMPL);
    EXPECT_EQ(status, 77);
    EXPECT_EQ(Lock(0), plat::E_INVALIDARG);
    EXPECT_EQ(hal_->LockScanner(kPid, nullptr, 0), plat::E_INVALIDARG);
    EXPECT_EQ(hal_->UnlockScanner(nullptr), plat::E_INVALIDARG);
    EXPECT_EQ(Unlock(), plat::E_FAIL);  // the E_NOTIMPL lock set nothing

    Open();
    struct Step {
        const char* what;
        // A captureless lambda converts to this function pointer, so each step calls one helper on
        // the fixture.
        plat::HRESULT (*call)(InProcScannerTest&);
        plat::HRESULT answer;  // the fake's
        plat::HRESULT expected;
        const char* relayed;  // the fake's record, or null
        const char16_t* line;
    };
    // After the open, the lock flag is set by any answer the service gives to LockScanner,
    // including 170 and E_FAIL. It is cleared only by an unlock the service answers without
    // failure. Boundaries 0 and 7 are refused locally, while 1, 3 and 6 reach the service.
    const Step kSteps[] = {
        {"unlock before lock", [](InProcScannerTest& t) { return t.Unlock(); }, 0, plat::E_FAIL, nullptr,
         nullptr},
        {"read before lock", [](InProcScannerTest& t) { return t.Read(); }, 0, ZRNHAL_E_SCANNER_NOT_LOCKED,
         nullptr, nullptr},
        {"lock refused", [](InProcScannerTest& t) { return t.Lock(); }, 170, 170, "LockScanner 4242 5000",
         nullptr},
        {"read after refusal", [](InProcScannerTest& t) { return t.Read(); }, 12, 12,
         "Read Raster.1 Meta.1 3", nullptr},
        {"boundary 0", [](InProcScannerTest& t) { return t.Read(0); }, 0, ZRNHAL_E_UNKNOWN_SESSION_LEVEL,
         nullptr, nullptr},
        {"boundary 7", [](InProcScannerTest& t) { return t.Read(7); }, 0, ZRNHAL_E_UNKNOWN_SESSION_LEVEL,
         nullptr, nullptr},
        {"boundary 6", [](InProcScannerTest& t) { return t.Read(6); }, plat::E_FAIL, plat::E_FAIL,
         "Read Raster.1 Meta.1 6",
         u"CZRNHALScannerInProc::raw_Read HAL Service threw exception 0x80004005 on Read"},
        {"unlock fails", [](InProcScannerTest& t) { return t.Unlock(); }, plat::E_ACCESSDENIED,
         plat::E_ACCESSDENIED, "UnlockScanner",
         u"CZRNHALScannerInProc::raw_UnlockScanner HAL Service threw exception 0x80070005 on UnlockScanner"},
        {"still locked", [](InProcScannerTest& t) { return t.Read(1); }, 0, 0, "Read Raster.1 Meta.1 1",
         nullptr},
        {"unlock", [](InProcScannerTest& t) { return t.Unlock(); }, 0, 0, "UnlockScanner", nullptr},
        {"read after unlock", [](InProcScannerTest& t) { return t.Read(); }, 0, ZRNHAL_E_SCANNER_NOT_LOCKED,
         nullptr, nullptr},
        {"lock fails", [](InProcScannerTest& t) { return t.Lock(); }, plat::E_FAIL, plat::E_FAIL,
         "LockScanner 4242 5000",
         u"CZRNHALScannerInProc::raw_LockScanner HAL Service threw exception 0x80004005 on LockScanner"},
        {"read after failed lock", [](InProcScannerTest& t) { return t.Read(); }, 0, 0,
         "Read Raster.1 Meta.1 3", nullptr},
    };
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.what);
        // One answer serves all three service calls, because each step makes at most one of them.
        service_->lockAnswer = service_->unlockAnswer = service_->readAnswer = s.answer;
        service_->calls.clear();
        logger_.clear();
        EXPECT_EQ(s.call(*this), s.expected);
        EXPECT_EQ(service_->calls,
                  s.relayed ? std::vector<std::string>{s.relayed} : std::vector<std::string>{});
        EXPECT_EQ(logger_.texts(),
                  s.line ? std::vector<std::u16string>{s.line} : std::vector<std::u16string>{});
    }
}

TEST_F(InProcScannerTest, LogsLockAndUnlockWithTheirStatus) {
    // The .Data sub-feature carries the parameter line. The other lines come from the main
    // feature, and the status is printed in hex on exit.
    logger_.setLevel(kFeature, LOG_INFORMATION);
    logger_.setLevel(std::u16string(kFeature) + u".Data", LOG_INFORMATION);
    Open();
    EXPECT_EQ(Lock(kPid), plat::S_OK);
    EXPECT_EQ(Unlock(), plat::S_OK);
    EXPECT_EQ(logger_.texts(),
              (std::vector<std::u16string>{u"LockScanner Entered",
                                           u"LockScanner Params: PID = 0x00001092, DWORD dwTimeout = 5000",
                                           u"LockScanner Exit. [0x00000000]", u"UnlockScanner Entered",
                                           u"UnlockScanner Exit. [0x00000000]"}));
    logger_.setLevel(std::u16string(kFeature) + u".Data", 0);
}

// Releasing the object sends nothing to the service, not even an unlock. It releases the service
// (live 0) and logs "~ctor(KDXIP)".
TEST_F(InProcScannerTest, DroppingTheObjectLeavesTheLockToTheService) {
    logger_.setLevel(kFeature, LOG_INFORMATION);
    Open();
    EXPECT_EQ(Lock(), plat::S_OK);
    service_->calls.clear();
    logger_.clear();
    hal_.reset();
    EXPECT_TRUE(service_->calls.empty());
    EXPECT_EQ(service_->live, 0);
    EXPECT_EQ(logger_.texts(), std::vector<std::u16string>{u"~ctor(KDXIP)"});
}

TEST_F(InProcScannerTest, NamesBuffersToTheServiceOnceItIsOpen) {
    plat::ComPtr<IZRNMemMgr> memory;
    ASSERT_EQ(hal_.as(memory), plat::S_OK);
    // Before the open, both memory calls answer E_NOTIMPL without creating a service.
    EXPECT_EQ(memory->CreateMMFile(plat::Bstr(u"abc").get(), 4096), plat::E_NOTIMPL);
    EXPECT_EQ(memory->ReleaseMMFile(plat::Bstr(u"abc").get()), plat::E_NOTIMPL);
    Open();
    service_->controlOutputs[ZRNHAL_CC_RELEASEVBUFF] = u"<Left/>";
    service_->controlAnswers[ZRNHAL_CC_ALLOCATEVBUFF] = 12;
    // After the open, CreateMMFile becomes code 0x14 and ReleaseMMFile code 0x15, each with a
    // Parameters document, and the service's answer passes through. Output text the service
    // returns to a release is dropped with a log line.
    EXPECT_EQ(memory->CreateMMFile(plat::Bstr(u"abc").get(), 4096), 12);
    EXPECT_EQ(memory->ReleaseMMFile(plat::Bstr(u"abc").get()), plat::S_OK);
    EXPECT_EQ(service_->calls,
              (std::vector<std::string>{
                  "Control 0x00000014 <Parameters><MMFName>abc</MMFName><ReqSize>4096</ReqSize></Parameters>",
                  "Control 0x00000015 <Parameters><MMFName>abc</MMFName></Parameters>"}));
    EXPECT_EQ(logger_.texts(),
              std::vector<std::u16string>{u"SendHALControl losing orphaned XML output: <Left/>"});
}

// ReleaseMMFile with a null name, and no service, writes four .Data lines: the call,
// SendHALControl's input, raw_Control's input and a null output of 0x00000000. Pointer values vary
// between runs, so only prefixes are compared. CreateMMFile prints a null name as "NULL".
TEST_F(InProcScannerTest, TracesControlAndSendHALControlWithTheirDataLines) {
    logger_.setLevel(std::u16string(kFeature) + u".Data", LOG_INFORMATION);
    plat::ComPtr<IZRNMemMgr> memory;
    ASSERT_EQ(hal_.as(memory), plat::S_OK);
    logger_.clear();
    memory->ReleaseMMFile(nullptr);
    std::vector<std::u16string> data;
    for (const auto& line : logger_.lines())
        if (line.feature == std::u16string(kFeature) + u".Data") data.push_back(line.text);
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(data[0], u"ReleaseMMFile: strName = (null)");
    EXPECT_TRUE(data[1].starts_with(
        u"SendHALControl: lControlCode = [0x00000015], strXMLIn=<Parameters><MMFName>(null)"
        u"</MMFName></Parameters>, pstrXMLOut=[0x"))
        << plat::toUtf8(data[1]);
    EXPECT_EQ(data[3], u"SendHALControl: *pstrXMLOut=[0x00000000]");
    EXPECT_TRUE(data[2].starts_with(u"raw_Control: lCC = 0x00000015, strXMLIn = \"<Parameters>"))
        << plat::toUtf8(data[2]);
    logger_.clear();
    memory->CreateMMFile(nullptr, -1);
    data.clear();
    for (const auto& line : logger_.lines())
        if (line.feature == std::u16string(kFeature) + u".Data") data.push_back(line.text);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data[0], u"CreateMMFile: strName = NULL, lReqSize = -1");
    logger_.setLevel(std::u16string(kFeature) + u".Data", 0);
}

}  // namespace
