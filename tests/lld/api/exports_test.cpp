/*
 * Drives the exported Control and Read functions end to end. A stub driver serves as the device
 * object, a fake enumerator supplies the listed paths, a temporary prefix holds named events, and
 * a capturing logger records the error lines. The control helper calls Control with the given
 * Args, copies both BSTR outputs into an Answer and frees them, so each test compares plain
 * strings. Opening needs the path's device-present event to exist and be set; the handle Control
 * writes out is then the key for device words, Read and Close. For device words the handle is
 * looked up first, and the flag and argument checks then stop bad calls before they reach the
 * object.
 */
#include "lld/api/lld_exports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include "lld/api/device_list.h"
#include "lld/api/lld_error_result.h"
#include "lld/contract/command_words.h"
#include "lld/contract/read_boundaries.h"
#include "platform/base/format.h"
#include "platform/devices/device_enumerator.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/wait.h"
#include "tests/lld/api/stub_driver.h"
#include "tests/platform/kernel/kernel_object_commands.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/child_process.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::CapturingLogger;
using kdx::testing::TempPrefix;

constexpr char16_t kPath[] =
    u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1a2b3c&0&2#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

// Builds the Result document every call writes to its result string, with the code in decimal via
// %u; for example, 0x8005 appears as 32773.
std::u16string resultDoc(DWORD code, const char16_t* text) {
    return plat::FormatWC(u"<Result><ErrorCode>%u</ErrorCode><Description>%s</Description></Result>", code,
                          text);
}
const std::u16string kInvalidParameter =
    resultDoc(0x8005, u"An LLD function has received an invalid parameter.");
const std::u16string kInvalidHandle =
    resultDoc(0x8003, u"An invalid device handle has been passed to the LLD.");
const std::u16string kNotImplemented =
    resultDoc(0x800A, u"The requested function is not implemented in the LLD.");
// A success that reached no device object still gets a document, with the generic text because no
// device text can be looked up.
const std::u16string kSuccessNoObject = resultDoc(0, u"Unknown Error Code");

// One Control call with its outputs taken into owned strings.
struct Answer {
    BOOL ok = -1;
    std::u16string result;
    std::u16string out;
    // Records whether Control allocated a result string at all, apart from its text.
    bool resultWritten = false;
};

struct Args {
    void* handle = nullptr;
    const char16_t* strIn = nullptr;
    // When false, Control gets a null out pointer, which words that produce text refuse as an
    // invalid parameter.
    bool withOut = true;
    void* pIn = nullptr;
    std::size_t sizeIn = 0;
    void* pOut = nullptr;
    // Points at the caller's size: the capacity of pOut going in, and the bytes written (or zero
    // on refusal) coming out.
    std::size_t* outSize = nullptr;
};

Answer control(DWORD word, const Args& a = {}) {
    Answer answer;
    // Both BSTRs start null so a call that writes nothing leaves nothing to free; both are freed
    // once their text is copied.
    BSTR out = nullptr;
    BSTR result = nullptr;
    answer.ok = Control(a.handle, word, a.strIn, a.withOut ? &out : nullptr, a.pIn, a.sizeIn, a.pOut,
                        a.outSize, &result);
    answer.resultWritten = result != nullptr;
    answer.result = plat::bstrView(result);
    answer.out = plat::bstrView(out);
    plat::SysFreeString(result);
    plat::SysFreeString(out);
    return answer;
}

class Exports : public testing::Test {
  protected:
    Exports() {
        ResetStub();
        logger_.setLevel(u"KDX LLD API", 7);
        // Swaps in the fake enumerator and keeps the previous one for the destructor to restore,
        // so the device list depends only on setPaths.
        previous_ = plat::setDeviceEnumerator(devices_);
    }
    ~Exports() override { plat::setDeviceEnumerator(previous_); }

    // The service's side: the device-present event of kPath, set or not.
    plat::UniqueHandle makePresent(bool set = true) {
        // The name follows kPath: its vid, pid and instance parts upper-cased, '&' turned into
        // '_', and an _ON suffix.
        plat::UniqueHandle event(plat::CreateEventW(nullptr, TRUE, set ? TRUE : FALSE,
                                                    u"Global\\ZRN_VID_E9D2_PID_04E1#5_1A2B3C_0_2_ON"));
        EXPECT_TRUE(event);
        return event;
    }
    // Opens kPath; null when the open fails.
    void* open() {
        std::uint64_t handle = 0;
        std::size_t size = sizeof handle;
        const Answer a =
            control(ZRNLLD_CMD_OPEN_SCANNER, {.strIn = kPath, .pOut = &handle, .outSize = &size});
        // A handle counts only when Control succeeded and wrote back exactly 8 bytes; anything
        // else yields null.
        return a.ok == TRUE && size == 8 ? reinterpret_cast<void*>(handle) : nullptr;
    }

    // Named kernel objects live as files under this root, which a test can inspect or block.
    TempPrefix prefix_;
    CapturingLogger logger_;
    std::shared_ptr<plat::FakeDeviceEnumerator> devices_ = std::make_shared<plat::FakeDeviceEnumerator>();
    std::shared_ptr<plat::DeviceEnumerator> previous_;
};

TEST_F(Exports, ResetHardwareIsAnsweredAsNotImplemented) {
    // 1 was never returned by an open, yet the answer is not-implemented rather than
    // invalid-handle, so this word is refused before any handle lookup.
    const Answer a = control(ZRNLLD_CMD_RESET_HARDWARE, {.handle = reinterpret_cast<void*>(1)});
    EXPECT_EQ(a.ok, FALSE);
    EXPECT_EQ(a.result, kNotImplemented);
}

TEST_F(Exports, NullResultPointerDoesNothing) {
    for (DWORD word : {ZRNLLD_CMD_GET_NAMESPACE_LIST, ZRNLLD_CMD_GET_STATUS, ZRNLLD_CMD_RESET_HARDWARE}) {
        BSTR out = nullptr;
        // With no result pointer Control fails at once, leaving out untouched and logging nothing.
        EXPECT_EQ(Control(nullptr, word, nullptr, &out, nullptr, 0, nullptr, nullptr, nullptr), FALSE);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_TRUE(logger_.texts().empty());
}

TEST_F(Exports, ChecksFlagsAndArgumentsInOrder) {
    std::byte buffer[8];
    std::size_t size = 8, zero = 0;
    DWORD value = 1;
    struct Case {
        DWORD word;
        Args args;
        std::u16string result;
    };
    // Each case differs from a valid call in one place, so the expected code shows which check
    // fires first.
    const Case cases[] = {
        {0x00000099, {}, kNotImplemented},
        {0x00000001, {}, kNotImplemented},  // an operation number without its flags
        {ZRNLLD_CMD_GET_SCHEMA, {.strIn = nullptr}, kInvalidParameter},
        {ZRNLLD_CMD_GET_SCHEMA, {.strIn = u"x", .withOut = false}, kInvalidParameter},
        {ZRNLLD_CMD_GET_DEVICE_LIST, {.withOut = false}, kInvalidParameter},
        {ZRNLLD_CMD_OPEN_SCANNER, {.strIn = nullptr, .pOut = buffer, .outSize = &size}, kInvalidParameter},
        {ZRNLLD_CMD_OPEN_SCANNER, {.strIn = kPath, .pOut = nullptr, .outSize = &size}, kInvalidParameter},
        {ZRNLLD_CMD_OPEN_SCANNER, {.strIn = kPath, .pOut = buffer, .outSize = nullptr}, kInvalidParameter},
        {ZRNLLD_CMD_OPEN_SCANNER, {.strIn = kPath, .pOut = buffer, .outSize = &zero}, kInvalidParameter},
        // A device word with an unknown handle fails there; its arguments are not looked at.
        {ZRNLLD_CMD_POLL_SENSOR, {.handle = reinterpret_cast<void*>(0x1234)}, kInvalidHandle},
        {ZRNLLD_CMD_SET_INDICATOR,
         {.handle = reinterpret_cast<void*>(0x1234), .pIn = &value, .sizeIn = 4},
         kInvalidHandle},
        {ZRNLLD_CMD_CLOSE_SCANNER, {.handle = reinterpret_cast<void*>(0x1234)}, kInvalidHandle},
        {0x80000099, {.handle = reinterpret_cast<void*>(0x1234)}, kInvalidHandle},
    };
    for (const Case& c : cases) {
        // Prints the word in hex, so a failing case can be found.
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        const Answer a = control(c.word, c.args);
        EXPECT_EQ(a.ok, FALSE);
        EXPECT_EQ(a.result, c.result);
    }
}

TEST_F(Exports, NullHandleIsLoggedWithTheSystemsText) {
    // A null handle on a device word is refused in the lookup step and logged once at level 1
    // under the API feature.
    EXPECT_EQ(control(ZRNLLD_CMD_GET_STATUS).result, kInvalidHandle);
    EXPECT_EQ(logger_.texts(),
              std::vector<std::u16string>{
                  u"LockScannerClass failed because pvDevHandle or  g_lst_Devices is empty= NULL"});
    EXPECT_EQ(logger_.lines()[0].feature, u"KDX LLD API");
    EXPECT_EQ(logger_.lines()[0].level, 1u);
}

TEST_F(Exports, DeviceListNamesTheModelsScannersInOrder) {
    const std::u16string second =
        u"\\\\?\\usb#vid_e9d2&pid_04e1#7&2&0&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
    const std::u16string other =
        u"\\\\?\\usb#vid_e9d2&pid_04e2#1&1&0&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
    struct Case {
        std::vector<std::u16string> present;
        std::u16string document;
    };
    // The path with pid_04e2 is left out, and the IDs count only the kept entries, so second
    // becomes ID 1 even though it was listed third.
    const Case cases[] = {
        {{}, u"<DeviceList ScannerModel=\"KDX\">\r\n</DeviceList>"},
        {{kPath},
         u"<DeviceList ScannerModel=\"KDX\">\r\n\t<DeviceID ID=\"0\"><![CDATA[" + std::u16string(kPath) +
             u"]]></DeviceID>\r\n</DeviceList>"},
        {{kPath, other, second},
         u"<DeviceList ScannerModel=\"KDX\">\r\n\t<DeviceID ID=\"0\"><![CDATA[" + std::u16string(kPath) +
             u"]]></DeviceID>\r\n\t<DeviceID ID=\"1\"><![CDATA[" + second +
             u"]]></DeviceID>\r\n</DeviceList>"},
    };
    for (const Case& c : cases) {
        devices_->setPaths(c.present);
        const Answer a = control(ZRNLLD_CMD_GET_DEVICE_LIST);
        EXPECT_EQ(a.ok, TRUE);
        EXPECT_EQ(a.out, c.document);
        EXPECT_EQ(a.result, kSuccessNoObject);
    }
}

TEST_F(Exports, NamespaceListAndSchemas) {
    const Answer list = control(ZRNLLD_CMD_GET_NAMESPACE_LIST);
    EXPECT_EQ(list.ok, TRUE);
    EXPECT_EQ(
        list.out,
        u"<NamespaceList>         <Namespace>http://www.brantomel.example/xmlschemas/1.0/Scanner</Namespace>"
        u"         <Namespace>http://www.brantomel.example/xmlschemas/1.0/ZRNTypes</Namespace>         "
        u"<Namespace>http://www.brantomel.example/xmlschemas/1.0/Transform</Namespace>         "
        u"<Namespace>http://www.brantomel.example/xmlschemas/1.0/Document</Namespace>       "
        u"</NamespaceList>");
    EXPECT_EQ(list.result, kSuccessNoObject);

    // A recognised namespace passes the argument check and fails later, so it gets this code
    // rather than invalid parameter.
    const std::u16string failure =
        resultDoc(0x8002, u"The LLD has stopped responding or an unexpected error has occurred.");
    for (const char16_t* uri : {u"http://www.brantomel.example/xmlschemas/1.0/Scanner",
                                u"http://www.brantomel.example/xmlschemas/1.0/Document"})
        EXPECT_EQ(control(ZRNLLD_CMD_GET_SCHEMA, {.strIn = uri}).result,
                  failure);  // no schema resources here
    // The namespace must match exactly: the empty string, a change of case and a trailing space
    // are all refused as invalid parameters.
    for (const char16_t* text : {u"", u"http://www.brantomel.example/xmlschemas/1.0/scanner",
                                 u"http://www.brantomel.example/xmlschemas/1.0/Scanner "})
        EXPECT_EQ(control(ZRNLLD_CMD_GET_SCHEMA, {.strIn = text}).result, kInvalidParameter);
}

TEST_F(Exports, OpenWithTooSmallABufferWritesNothing) {
    unsigned char handle[8];
    std::memset(handle, 0xEE, sizeof handle);
    // One byte short of a 64-bit handle: Control refuses before opening anything and sets size to
    // zero, leaving the buffer's 0xEE pattern intact.
    std::size_t size = 7;
    const Answer a = control(ZRNLLD_CMD_OPEN_SCANNER, {.strIn = kPath, .pOut = handle, .outSize = &size});
    EXPECT_EQ(a.result, kInvalidParameter);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(handle[0], 0xEE);
    EXPECT_EQ(Stub().opened, 0);
}

TEST_F(Exports, OpenOfAnAbsentDeviceIsRefused) {
    std::uint64_t handle = 0x5555;
    std::size_t size = 8;
    // No present event exists in this test, so the open is refused before the stub is opened, and
    // nothing is listed.
    const Answer a = control(ZRNLLD_CMD_OPEN_SCANNER, {.strIn = kPath, .pOut = &handle, .outSize = &size});
    EXPECT_EQ(a.ok, FALSE);
    EXPECT_EQ(a.result, resultDoc(0x8000, u"Cannot connect to the scanner."));
    EXPECT_EQ(handle, 0u);  // cleared before the test
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(Stub().opened, 0);
    EXPECT_EQ(Devices().Count(), 0u);
}

TEST_F(Exports, SupportedSettingsFallBackToTheDescriptionWithoutADevice) {
    // 0x77 was never opened, yet this word answers from the built-in description instead of
    // failing the lookup, and reports success with the generic text.
    const Answer a = control(ZRNLLD_CMD_GET_SUPPORTED, {.handle = reinterpret_cast<void*>(0x77)});
    EXPECT_EQ(a.ok, TRUE);
    EXPECT_EQ(a.out, u"<Scanner Model=\"KDX\">stand-in description</Scanner>\n");
    EXPECT_EQ(a.result, kSuccessNoObject);
    // No fallback without somewhere to put the description.
    EXPECT_EQ(
        control(ZRNLLD_CMD_GET_SUPPORTED, {.handle = reinterpret_cast<void*>(0x77), .withOut = false}).result,
        kInvalidHandle);
}

TEST_F(Exports, ReadChecksItsArgumentsAndAnswersWithTheResultDocument) {
    BYTE buffer[16];
    std::size_t size = sizeof buffer, zero = 0;
    DWORD boundary = 0;
    BSTR meta = nullptr;
    void* const unknown = reinterpret_cast<void*>(0x99);
    struct Case {
        void* handle;
        BYTE* buffer;
        std::size_t* size;
        BSTR* meta;
        DWORD* boundary;
        DWORD code;
        const char16_t* log;
    };
    // The cases follow Read's check order, each valid up to the argument under test. The last case
    // has an unknown handle that passes every argument check and fails only at the object lookup.
    const Case cases[] = {
        {nullptr, buffer, &size, &meta, &boundary, 0x8003, u"Read failed because pvDevHandle = NULL"},
        {unknown, nullptr, &size, &meta, &boundary, 0x8005, u"Read failed because pbyBufferOut = NULL"},
        {unknown, buffer, nullptr, &meta, &boundary, 0x8005, u"Read failed because pstActualSizeOut = NULL"},
        {unknown, buffer, &zero, &meta, &boundary, 0x8005, u"Read failed because bufSize = 0"},
        {unknown, buffer, &size, nullptr, &boundary, 0x8005, u"Read failed because pstrMetaOut = NULL"},
        {unknown, buffer, &size, &meta, nullptr, 0x8005, u"Read failed because pdwBoundary = NULL"},
        {unknown, buffer, &size, &meta, &boundary, 0x8003, u"Read failed because pLLD = NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code);
        logger_.clear();
        // Reset so a case without a meta pointer is not compared against the previous case's freed
        // string.
        meta = nullptr;
        EXPECT_EQ(Read(c.handle, c.buffer, c.size, c.meta, c.boundary), FALSE);
        std::vector<std::u16string> expected{c.log};
        // When a meta pointer is given, Read writes the Result document there and logs a second
        // line quoting it; without one, only the reason is logged.
        if (c.meta) {
            // Read reached no object in any case, so the no-object text is expected.
            const std::u16string doc = LLDErrorResult(c.code, nullptr);
            EXPECT_EQ(plat::bstrView(meta), doc);
            expected.push_back(plat::FormatWC(u"Read failed with err = %d, error string = %s", c.code, doc));
            plat::SysFreeString(meta);
        }
        EXPECT_EQ(logger_.texts(), expected);
    }
}

// The error line of a refused open names the event and what is wrong with it.
TEST_F(Exports, OpenNeedsTheDevicePresentEventSet) {
    const std::u16string refused =
        u"OpenDevice failed because the device-present event "
        u"Global\\ZRN_VID_E9D2_PID_04E1#5_1A2B3C_0_2_ON ";
    // No event exists yet, so the open fails and the system's error number appears in the log
    // line.
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(logger_.texts().back(), refused + u"cannot be opened (error 2)");
    // Something else than an object's name file under the event's name.
    const std::filesystem::path name =
        prefix_.root() / "objects" / "o-ZRN_VID_E9D2_PID_04E1%235_1A2B3C_0_2_ON";
    std::filesystem::create_directories(name);
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(logger_.texts().back(), refused + u"cannot be opened (error 6)");
    std::filesystem::remove(name);
    // The event exists but is not set, so the open is still refused and the stub is never opened.
    plat::UniqueHandle present = makePresent(false);
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(logger_.texts().back(), refused + u"is not set");
    EXPECT_EQ(Stub().opened, 0);
    plat::SetEvent(present.get());
    void* handle = open();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Stub().opened, 1);
    EXPECT_EQ(Stub().lastPath, kPath);
    void* second = open();  // every open makes its own object and handle
    EXPECT_NE(second, handle);
    EXPECT_EQ(Devices().Count(), 2u);
    // Close reports success with the same text used when no object is passed.
    EXPECT_EQ(control(ZRNLLD_CMD_CLOSE_SCANNER, {.handle = handle}).result, kSuccessNoObject);
    EXPECT_EQ(control(ZRNLLD_CMD_CLOSE_SCANNER, {.handle = second}).ok, TRUE);
    EXPECT_EQ(Devices().Count(), 0u);
}

TEST_F(Exports, AnotherAccountCannotPlantThePresentEvent) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child under another account";
    // Even with the prefix opened to that account, the objects folder is the owner's alone.
    ASSERT_EQ(::chmod(prefix_.root().c_str(), 0711), 0);
    { plat::UniqueHandle warm(plat::CreateEventW(nullptr, TRUE, FALSE, u"Warm")); }  // the folder exists
    kdx::testing::ChildProcess squatter(
        kdx::testing::kKernelObjectCommands,
        {"as-user", "65534", "present", "Global\\ZRN_VID_E9D2_PID_04E1#5_1A2B3C_0_2_ON",
         "Global\\ChildReady"});
    // The child exits with the access-denied code because it could not create the event in the
    // owner's folder.
    EXPECT_EQ(squatter.wait(), static_cast<int>(plat::ERROR_ACCESS_DENIED));
    // With no event planted, the open is still refused and the stub is never opened.
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(Stub().opened, 0);
}

TEST_F(Exports, AFailedOpenListsNothingAndLosesTheDeviceText) {
    auto present = makePresent();
    // A nonzero open result makes Control destroy the new object and list nothing. The text then
    // comes from the export layer's own table, or is the generic text when the table has none for
    // the code.
    Stub().openResult = 3;
    std::uint64_t handle = 0;
    std::size_t size = 8;
    const Answer a = control(ZRNLLD_CMD_OPEN_SCANNER, {.strIn = kPath, .pOut = &handle, .outSize = &size});
    EXPECT_EQ(a.result, resultDoc(3, u"Unknown Error Code"));  // no object: no device text
    EXPECT_EQ(Stub().destroyed, 1);
    EXPECT_EQ(Devices().Count(), 0u);
    Stub().openResult = 2;
    // The failed open zeroed size, so it is restored before the next attempt.
    size = 8;
    EXPECT_EQ(control(ZRNLLD_CMD_OPEN_SCANNER, {.strIn = kPath, .pOut = &handle, .outSize = &size}).result,
              resultDoc(2, u"An item is jammed in the scanner."));
}

TEST_F(Exports, DeviceWordsReachTheObjectAndCarryItsText) {
    auto present = makePresent();
    void* handle = open();
    ASSERT_NE(handle, nullptr);
    DWORD seen = 0;
    // The stub passes only the word, the input string and the out pointer to this callback.
    Stub().control = [&](DWORD word, const char16_t*, BSTR* out) {
        seen = word;
        *out = plat::SysAllocString(u"<Info/>");
        return DWORD{0};
    };
    Answer a = control(ZRNLLD_CMD_GET_INFO, {.handle = handle});
    EXPECT_EQ(seen, ZRNLLD_CMD_GET_INFO);
    EXPECT_EQ(a.out, u"<Info/>");
    // With an object, success takes the device's text for code 0, unlike the no-object success
    // documents.
    EXPECT_EQ(a.result, resultDoc(0, u"OK"));
    Stub().control = [](DWORD, const char16_t*, BSTR*) { return DWORD{3}; };
    // Code 3 has no text in the export layer, so the device's own text is used.
    EXPECT_EQ(control(ZRNLLD_CMD_GET_INFO, {.handle = handle}).result, resultDoc(3, u"Device Not Ready"));
    // With a device, the flag checks run and stop the call before the object.
    seen = 0;
    EXPECT_EQ(control(ZRNLLD_CMD_POLL_SENSOR, {.handle = handle, .strIn = u"x"}).result, kInvalidParameter);
    EXPECT_EQ(control(ZRNLLD_CMD_GET_INFO, {.handle = handle, .withOut = false}).result, kInvalidParameter);
    // seen stays zero: neither refused call reached the callback.
    EXPECT_EQ(seen, 0u);
    control(ZRNLLD_CMD_CLOSE_SCANNER, {.handle = handle});
    EXPECT_EQ(control(ZRNLLD_CMD_GET_INFO, {.handle = handle}).result, kInvalidHandle);  // gone for good
}

TEST_F(Exports, ABusyDeviceRefusesAtOnceButTakesForcedWords) {
    auto present = makePresent();
    void* handle = open();
    ASSERT_NE(handle, nullptr);
    std::promise<void> entered, release;
    // Shared, so the reader thread can wait on it while the test keeps the promise that releases
    // it.
    std::shared_future<void> released = release.get_future().share();
    // Read blocks inside the object until released, holding the unforced busy mark the whole time.
    Stub().read = [&](BSTR*, DWORD* boundary) {
        entered.set_value();
        released.wait();
        *boundary = ZRNHAL_BOUNDARY_JOB;
        return DWORD{0};
    };
    DWORD sessionWord = 0;
    Stub().control = [&](DWORD word, const char16_t*, BSTR*) {
        sessionWord = word;
        return DWORD{0};
    };
    auto reading = std::async(std::launch::async, [&] {
        BYTE buffer[4];
        std::size_t size = sizeof buffer;
        BSTR meta = nullptr;
        DWORD boundary = 0;
        const BOOL ok = Read(handle, buffer, &size, &meta, &boundary);
        plat::SysFreeString(meta);
        return ok;
    });
    entered.get_future().wait();

    char16_t sensor[] = u"Sensors/List/Item[@ID='PaperPresentADF']";
    DWORD state = 0;
    std::size_t stateSize = 4;
    // An unforced word is refused at once rather than waiting for the read to finish.
    EXPECT_EQ(control(ZRNLLD_CMD_POLL_SENSOR,
                      {.handle = handle, .strIn = sensor, .pOut = &state, .outSize = &stateSize})
                  .result,
              resultDoc(0x8008, u"The scanner is in use by another application."));
    EXPECT_EQ(logger_.texts().back(), u"LockScannerClass failed because device is used by other program");
    const Answer supported = control(ZRNLLD_CMD_GET_SUPPORTED, {.handle = handle});
    EXPECT_EQ(supported.ok, TRUE);  // the description still comes, from the library itself
    EXPECT_EQ(supported.result, resultDoc(0, u"OK"));
    DWORD event = 1;
    // The session-state word is forced, so it reaches the object despite the running read.
    EXPECT_EQ(control(ZRNLLD_CMD_SESSION_STATE_CHANGED, {.handle = handle, .pIn = &event, .sizeIn = 4}).ok,
              TRUE);
    EXPECT_EQ(sessionWord, ZRNLLD_CMD_SESSION_STATE_CHANGED);

    release.set_value();
    EXPECT_EQ(reading.get(), TRUE);
    // Once the read has returned, an unforced word gets the device again.
    EXPECT_EQ(control(ZRNLLD_CMD_GET_STATUS, {.handle = handle, .pOut = &state, .outSize = &stateSize}).ok,
              TRUE);
    control(ZRNLLD_CMD_CLOSE_SCANNER, {.handle = handle});
}

TEST_F(Exports, AFailedReadAnswersWithTheResultDocumentOnly) {
    auto present = makePresent();
    void* handle = open();
    ASSERT_NE(handle, nullptr);
    // The object fails with code 10 and leaves its own string in meta; Read answers with the
    // Result document in its place.
    Stub().read = [](BSTR* meta, DWORD*) {
        *meta = plat::SysAllocString(u"<Result>half-built metadata</Result>");
        return DWORD{10};
    };
    BYTE buffer[4];
    std::size_t size = sizeof buffer;
    BSTR meta = nullptr;
    DWORD boundary = 0;
    EXPECT_EQ(Read(handle, buffer, &size, &meta, &boundary), FALSE);
    const std::u16string doc = resultDoc(10, u"Multiple pages were fed through the ADF at one time.");
    EXPECT_EQ(plat::bstrView(meta), doc);  // the object's string is freed, not leaked (the sanitizer checks)
    EXPECT_EQ(logger_.texts().back(), u"Read failed with err = 10, error string = " + doc);
    plat::SysFreeString(meta);
    control(ZRNLLD_CMD_CLOSE_SCANNER, {.handle = handle});
}

// A close needs the busy mark like any unforced word: while a forced call runs, it is refused and the
// object stays whole; once the call has left, it closes. (The list's own test covers a forced call that
// enters while a close holds the mark.)
TEST_F(Exports, CloseWhileAForcedCallRunsIsRefusedAndFreesNothing) {
    auto present = makePresent();
    void* handle = open();
    ASSERT_NE(handle, nullptr);
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    Stub().control = [&](DWORD word, const char16_t*, BSTR*) {
        if (word == ZRNLLD_CMD_SESSION_STATE_CHANGED) {
            entered.set_value();
            released.wait();
        }
        return DWORD{0};
    };
    auto forced = std::async(std::launch::async, [&] {
        DWORD event = 1;
        return control(ZRNLLD_CMD_SESSION_STATE_CHANGED, {.handle = handle, .pIn = &event, .sizeIn = 4});
    });
    entered.get_future().wait();
    EXPECT_EQ(control(ZRNLLD_CMD_CLOSE_SCANNER, {.handle = handle}).result,
              resultDoc(0x8008, u"The scanner is in use by another application."));
    EXPECT_EQ(Stub().closed, 0);
    EXPECT_EQ(Stub().destroyed, 0);
    release.set_value();
    EXPECT_EQ(forced.get().ok, TRUE);
    // Once the forced call is gone, the same close succeeds, and the object is closed and
    // destroyed once each.
    EXPECT_EQ(control(ZRNLLD_CMD_CLOSE_SCANNER, {.handle = handle}).result, kSuccessNoObject);
    EXPECT_EQ(Stub().closed, 1);
    EXPECT_EQ(Stub().destroyed, 1);
}

// The cases show the choice order: the export layer's own text for the code first, then the
// object's device text when an object is given, and otherwise the generic text.
TEST(LLDErrorResult, ChoosesTheTextInTheSystemsOrder) {
    ResetStub();
    auto object = CreateDriverObject(kPath);  // its texts are the device texts
    struct Case {
        DWORD code;
        bool withObject;
        const char16_t* text;
    };
    const Case cases[] = {
        {0, true, u"OK"},
        {0, false, u"Unknown Error Code"},
        {2, true, u"An item is jammed in the scanner."},  // the export layer's own text beats "Paper Jam"
        {75, false, u"The ADF cable is not securely plugged into the base of the scanner."},
        {3, true, u"Device Not Ready"},
        {3, false, u"Unknown Error Code"},
        {0x8001, true, u"The scanner did not respond within a specified time period."},
        {0x800C, false,
         u"The LLD accepted the settings but at least one value was adjusted to an allowed value."},
        {77, true, u"Unknown Error Code"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LLDErrorResult(c.code, c.withObject ? object.get() : nullptr), resultDoc(c.code, c.text))
            << c.code;
    // Each of the five XML special characters becomes its entity.
    EXPECT_EQ(XmlEscape(u"a<b>&\"'"), u"a&lt;b&gt;&amp;&quot;&apos;");
}

}  // namespace
