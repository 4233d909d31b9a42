/*
 * Tests SetCurrentWithDevice, which applies a settings document to the settings object and sends
 * any changed sleep or off time to the device. A recording fake device stands in for the scanner.
 * Each case checks the returned code and the exact order of device calls: lock, sends, unlock,
 * wakeup. It also checks that a failure restores both the settings and the cached device data.
 */
#include "lld/settings/settings_device_step.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "platform/com/bstr.h"
#include "tests/lld/settings/settings_fixture.h"

namespace {

// Records what the command asks of the device.
class FakeDevice final : public ISettingsDevice, public LoggingMixin {
  public:
    FakeDevice() : LoggingMixin(u"ZRN KDX LLD") {}
    DWORD GetStatus() override { return status; }
    DWORD LockScanner(DWORD timeout) override {
        // Writing "?" for any other timeout makes the call lists below also pin the lock timeout
        // to 1500.
        calls.push_back(u"lock " + std::u16string(timeout == 1500 ? u"1500" : u"?"));
        return lockResult;
    }
    DWORD UnlockScanner() override {
        calls.push_back(u"unlock");
        return 0;
    }
    bool SendPowerSavingTime(WORD minutes) override {
        calls.push_back(u"sleep " + plat::FormatW(u"%d", minutes));
        return sleepOk;
    }
    bool SendPowerOffTime(WORD minutes) override {
        calls.push_back(u"off " + plat::FormatW(u"%d", minutes));
        return offOk;
    }
    bool SupportsPowerOffTime() override { return true; }
    DWORD LastTransportError() override { return transportError; }
    void SignalWakeupEvent() override { calls.push_back(u"wakeup"); }
    LoggingMixin& DriverLog() override { return *this; }

    // With status 1 the command locks the scanner around the sends. With status 2 it sends without
    // locking.
    DWORD status = 1;
    DWORD lockResult = 0;
    bool sleepOk = true;
    bool offOk = true;
    // Returned as the command's result when a send fails. It appears in decimal as 32769 in the
    // logged message.
    DWORD transportError = 0x8001;
    std::vector<std::u16string> calls;
};

// Builds a document with only the time elements that are given. A null argument leaves that
// element out.
std::u16string Times(const char16_t* sleep, const char16_t* off) {
    std::u16string doc = u"<Scanner><HardwareSettings>";
    if (sleep)
        doc += u"<SleepTimeout><Range><Value>" + std::u16string(sleep) + u"</Value></Range></SleepTimeout>";
    if (off) doc += u"<OffTimeout><Range><Value>" + std::u16string(off) + u"</Value></Range></OffTimeout>";
    return doc + u"</HardwareSettings></Scanner>";
}

class DeviceStep : public kdx::testing::SettingsTest {
  protected:
    void SetUp() override {
        logger_.setLevel(u"ZRN KDX LLD", 7);
        // The base settings logger is silenced, and the logger is cleared after Init, so
        // logger_.texts() holds only the command's own lines.
        logger_.setLevel(u"ZRN ScannerSettingsBase", 0);  // only the command's own lines
        ASSERT_TRUE(
            settings_.Init(kdx::testing::TestInquiry(), kdx::testing::TestNVMData(), u"", u"", &driver_));
        logger_.clear();
    }
    WORD CachedSleep() {
        CDeviceDataLock lock;
        // The device data lock guards the cached NVM copy. The failure tests read the sleep time
        // here to show it was restored to 15.
        return lock.CachedNVMData().PowerSavingMinutes;
    }
    FakeDevice device_;
};

TEST_F(DeviceStep, ChangedTimesAreSentUnderALock) {
    struct Case {
        std::u16string doc;
        DWORD status;
        DWORD result;
        std::vector<std::u16string> calls;
    };
    // Sleep 15 matches the cached value, so only the wakeup is signalled. The off time 20 goes out
    // as 30. Sleep 500 is sent as 240 and returns 0x800C. A document without times makes no device
    // call at all, not even a wakeup.
    const std::vector<Case> kCases = {
        {Times(u"30", nullptr), 1, 0, {u"lock 1500", u"sleep 30", u"unlock", u"wakeup"}},
        {Times(u"30", nullptr), 2, 0, {u"sleep 30", u"wakeup"}},
        {Times(u"15", nullptr), 1, 0, {u"wakeup"}},  // unchanged: nothing is sent
        {Times(u"30", u"20"), 1, 0, {u"lock 1500", u"sleep 30", u"off 30", u"unlock", u"wakeup"}},
        {Times(u"500", nullptr),
         1,
         0x800C,
         {u"lock 1500", u"sleep 240", u"unlock", u"wakeup"}},  // adjusted, still sent
        {u"<Scanner><DocumentSourceModes><Enum><Value "
         u"IsCurrent=\"true\">SingleSource</Value></Enum></DocumentSourceModes></Scanner>",
         1,
         0,
         {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.calls.size());
        // Re-initialising resets the cached sleep time to 15, so an earlier case's send cannot
        // make a later one look unchanged.
        ASSERT_TRUE(
            settings_.Init(kdx::testing::TestInquiry(), kdx::testing::TestNVMData(), u"", u"", &driver_));
        device_.calls.clear();
        device_.status = c.status;
        EXPECT_EQ(SetCurrentWithDevice(settings_, device_, c.doc.c_str()), c.result);
        EXPECT_EQ(device_.calls, c.calls);
    }
}

TEST_F(DeviceStep, AFailedSendPutsEverythingBack) {
    plat::Bstr before;
    before.attach(settings_.GetSupported());
    device_.sleepOk = false;
    // A failed send still unlocks and signals the wakeup, and the result is the device's transport
    // error.
    EXPECT_EQ(SetCurrentWithDevice(settings_, device_, Times(u"30", nullptr).c_str()), 0x8001u);
    EXPECT_EQ(device_.calls, (std::vector<std::u16string>{u"lock 1500", u"sleep 30", u"unlock", u"wakeup"}));
    plat::Bstr after;
    after.attach(settings_.GetSupported());
    // Supported settings compare equal to the snapshot taken before, so the document's changes
    // were rolled back.
    EXPECT_EQ(after.view(), before.view());
    EXPECT_EQ(CachedSleep(), 15);
    EXPECT_EQ(logger_.texts(),
              std::vector<std::u16string>{
                  u"SetScannerCurrentString failed because SendPowerSavingTime failed with 32769"});
}

TEST_F(DeviceStep, AFailedLockIsTheAnswer) {
    device_.lockResult = 0x8008;
    // The lock's own failure code is returned. Nothing is sent and no unlock follows, but the
    // wakeup is still signalled.
    EXPECT_EQ(SetCurrentWithDevice(settings_, device_, Times(u"30", nullptr).c_str()), 0x8008u);
    EXPECT_EQ(device_.calls, (std::vector<std::u16string>{u"lock 1500", u"wakeup"}));
    EXPECT_EQ(CachedSleep(), 15);
}

TEST_F(DeviceStep, ARefusedDocumentSendsNothing) {
    // A malformed document fails in SetCurrent with 0x8004, logged as 32772, before any device
    // call, including the wakeup.
    EXPECT_EQ(SetCurrentWithDevice(settings_, device_, u"<Scanner"), 0x8004u);
    EXPECT_TRUE(device_.calls.empty());
    EXPECT_EQ(logger_.texts().back(),
              u"SetScannerCurrentString failed because m_pSettings->SetCurrent failed with 32772");
}

}  // namespace
