// The family's dispatcher: every device word reaches its operation, with the size rules, the wake-up
// event and the reopen after a device arrival.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "lld/contract/command_words.h"
#include "lld/contract/result_codes.h"
#include "lld/core/vivid_avadov_ava.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/wait.h"
#include "sim/in_process_scanner.h"
#include "sim/kdx_command_set.h"
#include "tests/testing/temp_prefix.h"

namespace {

// Records which operation the dispatcher called and answers with `answer`.
class SpyLLD final : public VIVIDAvadovAVA {
  public:
    // A private auto-reset event takes the place of the wake-up handle, so the spy can watch the
    // dispatcher's signal without any real device.
    explicit SpyLLD(std::u16string_view path) : VIVIDAvadovAVA(path) {
        m_hWakeupEvent.reset(plat::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    }

    // A zero-time wait on an auto-reset event both tests and clears it, so each call reports only
    // the signals since the previous call.
    bool WakeupSignalled() {
        return plat::WaitForSingleObject(m_hWakeupEvent.get(), 0) == plat::WAIT_OBJECT_0;
    }
    void SetState(DWORD state) { m_ulStatus = state; }
    CUSBDevice& Usb() { return m_ScannerDevice; }
    // The device counts as open while its file handle is anything other than INVALID_HANDLE_VALUE.
    bool UsbOpen() const { return m_ScannerDevice.m_hDeviceFile != plat::INVALID_HANDLE_VALUE; }

    std::vector<std::string> calls;
    DWORD answer = 0;
    DWORD lastValue = 0;

    // GetStatus succeeds with 2 rather than 0, and SizeRules reads that value back as the state
    // written to the output.
    DWORD GetStatus() override { return Called("GetStatus", 2); }
    DWORD LockScanner(void*, std::size_t) override { return Called("LockScanner"); }
    DWORD UnlockScanner() override { return Called("UnlockScanner"); }
    DWORD ResetCurrentSettings(BSTR*) override { return Called("ResetCurrentSettings"); }
    DWORD ResetHardware() override { return Called("ResetHardware"); }
    DWORD CancelOperation() override { return Called("CancelOperation"); }
    DWORD GetScannerInfoString(BSTR*) override { return Called("GetScannerInfoString"); }
    DWORD GetScannerSupportedString(BSTR*) override { return Called("GetScannerSupportedString"); }
    DWORD GetScannerCurrentString(BSTR*) override { return Called("GetScannerCurrentString"); }
    DWORD SetScannerCurrentString(const char16_t*) override { return Called("SetScannerCurrentString"); }
    DWORD PollSensor(void*, const char16_t*) override { return Called("PollSensor"); }
    DWORD PollButton(void*, const char16_t*) override { return Called("PollButton"); }
    DWORD PollButtons(BSTR*) override { return Called("PollButtons"); }
    DWORD WriteFirmware(void*, std::size_t, const char16_t*) override { return Called("WriteFirmware"); }
    DWORD WriteDefaultFirmware() override { return Called("WriteDefaultFirmware"); }
    DWORD GetIndicator(void*, std::size_t*, const char16_t*) override { return Called("GetIndicator"); }
    DWORD SetIndicator(void*, std::size_t, const char16_t*) override { return Called("SetIndicator"); }
    DWORD ResetScannerCounter(void*, std::size_t, const char16_t*) override {
        return Called("ResetScannerCounter");
    }
    DWORD ExecControl(void*, std::size_t, const char16_t*) override { return Called("ExecControl"); }
    DWORD SessionStateChanged(void*, std::size_t) override { return Called("SessionStateChanged"); }
    // Keeps the DWORD the dispatcher passes in, so SizeRules can see whether a short input arrives
    // as 0.
    DWORD SetLCDLanguage(const char16_t*, DWORD value) override {
        lastValue = value;
        return Called("SetLCDLanguage");
    }
    DWORD ReservedCommand(void*, const char16_t*) override { return Called("ReservedCommand"); }
    DWORD WriteToLCD(void*, std::size_t, const char16_t*) override { return Called("WriteToLCD"); }
    // CloseScanner is not recorded and answers 0, so closing never shows up in `calls`.
    DWORD CloseScanner() override { return 0; }

  private:
    // Appends the name, then answers the forced `answer` when it is non-zero, otherwise the
    // operation's own success value.
    DWORD Called(const char* name, DWORD success = 0) {
        calls.emplace_back(name);
        return answer ? answer : success;
    }
};

// None of the tests that use this path create a simulated scanner for it, so only the spy's
// overrides answer.
constexpr char16_t kNoDevice[] = u"\\\\?\\usb#vid_e9d2&pid_04e1#none#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

// A command word, the operation name the spy must record for it, and whether the wake-up event
// must be signalled afterwards.
struct Route {
    DWORD word;
    const char* operation;
    bool wakeup;
};

// One spy serves every route. Clearing `calls` and reading the auto-reset event each time keep one
// route's result from leaking into the next.
TEST(Dispatch, EveryDeviceWordReachesItsOperationAndSignalsAfterDeviceActivity) {
    kdx::testing::TempPrefix prefix;
    const Route routes[] = {
        {ZRNLLD_CMD_UNLOCK_SCANNER, "UnlockScanner", false},
        {ZRNLLD_CMD_RESET_HARDWARE, "ResetHardware", true},
        {ZRNLLD_CMD_CANCEL_OPERATION, "CancelOperation", true},
        {ZRNLLD_CMD_WRITE_DEFAULT_FIRMWARE, "WriteDefaultFirmware", true},
        {ZRNLLD_CMD_SET_LCD_LANGUAGE, "SetLCDLanguage", false},
        {ZRNLLD_CMD_GET_STATUS, "GetStatus", false},
        {ZRNLLD_CMD_LOCK_SCANNER, "LockScanner", false},
        {ZRNLLD_CMD_WRITE_LCD, "WriteToLCD", false},
        {ZRNLLD_CMD_SESSION_STATE_CHANGED, "SessionStateChanged", false},
        {ZRNLLD_CMD_GET_INFO, "GetScannerInfoString", true},
        {ZRNLLD_CMD_GET_SUPPORTED, "GetScannerSupportedString", false},
        {ZRNLLD_CMD_GET_CURRENT, "GetScannerCurrentString", false},
        {ZRNLLD_CMD_RESET_CURRENT_SETTINGS, "ResetCurrentSettings", false},
        {ZRNLLD_CMD_POLL_BUTTONS, "PollButtons", false},
        {ZRNLLD_CMD_SET_CURRENT, "SetScannerCurrentString", false},
        {ZRNLLD_CMD_POLL_SENSOR, "PollSensor", true},
        {ZRNLLD_CMD_POLL_BUTTON, "PollButton", false},
        {ZRNLLD_CMD_GET_INDICATOR, "GetIndicator", true},
        {ZRNLLD_CMD_WRITE_FIRMWARE, "WriteFirmware", true},
        {ZRNLLD_CMD_SET_INDICATOR, "SetIndicator", true},
        {ZRNLLD_CMD_EXEC_CONTROL, "ExecControl", true},
        {ZRNLLD_CMD_RESET_SCANNER_COUNTER, "ResetScannerCounter", true},
        {ZRNLLD_CMD_RESERVED_25, "ReservedCommand", false},
    };
    SpyLLD lld(kNoDevice);
    for (const Route& route : routes) {
        SCOPED_TRACE(route.operation);
        lld.calls.clear();
        DWORD value = 0;
        BSTR out = nullptr;
        std::size_t size = sizeof value;
        lld.answer = 0x1234;  // whatever the operation answers is the dispatcher's answer
        // The same DWORD serves as input and output, with a size of 4, so every size rule the
        // dispatcher applies is met and only the routing is tested.
        const DWORD code = lld.DoControlCode(route.word, u"", &out, &value, sizeof value, &value, &size);
        EXPECT_EQ(lld.calls, std::vector<std::string>{route.operation});
        // GET_STATUS answers the state itself.
        EXPECT_EQ(code, route.word == ZRNLLD_CMD_GET_STATUS ? 0u : 0x1234u);
        EXPECT_EQ(lld.WakeupSignalled(), route.wakeup);
    }
}

// These words are handled by the base, which answers NOT_IMPLEMENTED without calling any spy
// operation and without signalling wake-up.
TEST(Dispatch, OtherWordsGoToTheBaseWhichAnswersTheFirmwareVersionAndNothingElse) {
    kdx::testing::TempPrefix prefix;
    SpyLLD lld(kNoDevice);
    for (const DWORD word : {ZRNLLD_CMD_GET_CALIBRATION_STATUS, ZRNLLD_CMD_PASS_THROUGH,
                             ZRNLLD_CMD_LCD_SPLASH, ZRNLLD_CMD_GET_DEVICE_LIST, DWORD{0x8000FFFF}}) {
        std::size_t size = 0;
        EXPECT_EQ(lld.DoControlCode(word, nullptr, nullptr, nullptr, 0, nullptr, &size),
                  ZRNLLD_ERR_NOT_IMPLEMENTED);
    }
    EXPECT_TRUE(lld.calls.empty());
    EXPECT_FALSE(lld.WakeupSignalled());

    // Before any device data were read the firmware version is an empty text.
    plat::Bstr version;
    // GET_FIRMWARE_VERSION answers 0 with a non-null BSTR of length 0 when nothing has been read
    // from the device.
    EXPECT_EQ(lld.DoControlCode(ZRNLLD_CMD_GET_FIRMWARE_VERSION, nullptr, version.out(), nullptr, 0, nullptr,
                                nullptr),
              0u);
    ASSERT_NE(version.get(), nullptr);
    EXPECT_EQ(plat::SysStringLen(version.get()), 0u);

    // No background was captured: 0x8007, and the size answered is the raster's (none).
    BYTE raster[16];
    std::size_t size = sizeof raster;
    plat::Bstr meta;
    EXPECT_EQ(
        lld.DoControlCode(ZRNLLD_CMD_GET_BACKGROUND_DATA, nullptr, meta.out(), nullptr, 0, raster, &size),
        ZRNLLD_ERR_WRONG_SEQUENCE);
}

TEST(Dispatch, SizeRules) {
    kdx::testing::TempPrefix prefix;
    SpyLLD lld(kNoDevice);

    // GET_STATUS needs room for a DWORD; nothing is written without it.
    BYTE out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // With 3 bytes of room, GET_STATUS fails before calling GetStatus and leaves both the size and
    // the buffer untouched. With 8 bytes, the size is cut down to 4 and the spy's 2 is written.
    std::size_t size = 3;
    EXPECT_EQ(lld.DoControlCode(ZRNLLD_CMD_GET_STATUS, nullptr, nullptr, nullptr, 0, out, &size),
              ZRNLLD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_TRUE(lld.calls.empty());
    size = 8;
    EXPECT_EQ(lld.DoControlCode(ZRNLLD_CMD_GET_STATUS, nullptr, nullptr, nullptr, 0, out, &size), 0u);
    EXPECT_EQ(size, 4u);
    DWORD state = 0;
    std::memcpy(&state, out, 4);
    EXPECT_EQ(state, 2u);

    // POLL_SENSOR and POLL_BUTTON: too small is 0x8005 (the sensor still wakes the device up); a failed
    // poll answers no bytes, a good one 4.
    for (const DWORD word : {ZRNLLD_CMD_POLL_SENSOR, ZRNLLD_CMD_POLL_BUTTON}) {
        SCOPED_TRACE(word);
        const bool wakes = word == ZRNLLD_CMD_POLL_SENSOR;
        lld.calls.clear();
        size = 2;
        EXPECT_EQ(lld.DoControlCode(word, u"Media", nullptr, nullptr, 0, out, &size),
                  ZRNLLD_ERR_INVALID_PARAMETER);
        EXPECT_TRUE(lld.calls.empty());
        EXPECT_EQ(lld.WakeupSignalled(), wakes);
        // A failing poll (0x8000 here) passes its code through and sets the answered size to 0.
        lld.answer = 0x8000;
        size = 4;
        EXPECT_EQ(lld.DoControlCode(word, u"Media", nullptr, nullptr, 0, out, &size), 0x8000u);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(lld.WakeupSignalled(), wakes);
        lld.answer = 0;
        // A successful poll shrinks a 16-byte room down to the 4 bytes written.
        size = 16;
        EXPECT_EQ(lld.DoControlCode(word, u"Media", nullptr, nullptr, 0, out, &size), 0u);
        EXPECT_EQ(size, 4u);
        EXPECT_EQ(lld.WakeupSignalled(), wakes);
    }

    // SET_PAGE_NUMBER needs a DWORD in; a short one leaves the counter alone.
    DWORD page = 7;
    // A 2-byte input is refused, and the page number keeps its starting value of 1.
    EXPECT_EQ(lld.DoControlCode(ZRNLLD_CMD_SET_PAGE_NUMBER, nullptr, nullptr, &page, 2, nullptr, nullptr),
              ZRNLLD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lld.GetPageNumber(), 1u);
    EXPECT_EQ(lld.DoControlCode(ZRNLLD_CMD_SET_PAGE_NUMBER, nullptr, nullptr, &page, 4, nullptr, nullptr),
              0u);
    EXPECT_EQ(lld.GetPageNumber(), 7u);

    // SET_LCD_LANGUAGE passes the DWORD in, or 0 when there is none.
    DWORD language = 0x411;
    // Four input bytes pass 0x411 through. Three bytes count as no input, so 0 is passed instead.
    lld.DoControlCode(ZRNLLD_CMD_SET_LCD_LANGUAGE, u"", nullptr, &language, 4, nullptr, nullptr);
    EXPECT_EQ(lld.lastValue, 0x411u);
    lld.DoControlCode(ZRNLLD_CMD_SET_LCD_LANGUAGE, u"", nullptr, &language, 3, nullptr, nullptr);
    EXPECT_EQ(lld.lastValue, 0u);
}

// The unmodified family class on a simulated device answers NOT_IMPLEMENTED for both words.
// Transfers are cleared after construction, so the empty record proves that these two calls moved
// no data.
TEST(Dispatch, FamilyAnswersNotImplementedForTheLanguageAndTheReservedWord) {
    kdx::testing::TempPrefix prefix;
    auto answers = std::make_shared<sim::KdxCommandSet>();
    sim::InProcessScanner device(sim::Identity{}, answers);
    VIVIDAvadovAVA lld(device.path());
    device.scanner().clearTransfers();
    DWORD value = 1;
    EXPECT_EQ(lld.DoControlCode(ZRNLLD_CMD_SET_LCD_LANGUAGE, u"", nullptr, &value, 4, nullptr, nullptr),
              ZRNLLD_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(lld.DoControlCode(ZRNLLD_CMD_RESERVED_25, u"", nullptr, &value, 4, nullptr, nullptr),
              ZRNLLD_ERR_NOT_IMPLEMENTED);
    EXPECT_TRUE(device.scanner().transfers().empty());
}

// A command word, the driver state set before it, and whether the device file must be open
// afterwards, with a bulk-in drain.
struct Reopen {
    DWORD word;
    DWORD state;
    bool reopened;
};

// Each case builds a fresh spy that has the device name but no open file. A reopen must happen
// only for device words while the driver is OPEN or LOCKED. It must not happen when CLOSED, for
// SESSION_STATE_CHANGED, or for GET_DEVICE_LIST.
TEST(Dispatch, ADeviceWordAfterAnArrivalReopensTheDeviceWithADrain) {
    kdx::testing::TempPrefix prefix;
    sim::InProcessScanner device(sim::Identity{}, std::make_shared<sim::KdxCommandSet>());
    const Reopen cases[] = {
        {ZRNLLD_CMD_GET_INFO, ZRNLLD_STATUS_OPEN, true},
        {ZRNLLD_CMD_UNLOCK_SCANNER, ZRNLLD_STATUS_LOCKED, true},
        {ZRNLLD_CMD_GET_INFO, ZRNLLD_STATUS_CLOSED, false},             // nothing to reopen for
        {ZRNLLD_CMD_SESSION_STATE_CHANGED, ZRNLLD_STATUS_OPEN, false},  // the arrival's own word
        {ZRNLLD_CMD_GET_DEVICE_LIST, ZRNLLD_STATUS_OPEN, false},        // no device word
    };
    for (const Reopen& c : cases) {
        SCOPED_TRACE(c.word);
        SpyLLD lld(device.path());
        lld.Usb().SetUniqueName(device.path());
        lld.SetState(c.state);
        device.scanner().clearTransfers();
        DWORD value = 0;
        std::size_t size = 4;
        lld.DoControlCode(c.word, u"", nullptr, &value, 4, &value, &size);
        EXPECT_EQ(lld.UsbOpen(), c.reopened);
        bool drained = false;
        // Any bulk-in transfer counts as the drain, and one must occur exactly when the device was
        // reopened.
        for (const sim::TransferRecord& r : device.scanner().transfers())
            drained = drained || r.op == sim::Operation::BulkIn;
        EXPECT_EQ(drained, c.reopened);
    }
}

}  // namespace
