// The driver classes' construction from the device key, their small services and the power-time sends.
#include <gtest/gtest.h>
#include <filesystem>
#include <sstream>
#include "lld/core/scanner_lld.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/wait.h"
#include "sim/classic_command_set.h"
#include "sim/in_process_scanner.h"
#include "sim/kdx_command_set.h"
#include "support/file_version.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-install/install_command.h"

namespace {

using kdx::testing::TempPrefix;

// KDXJ_PATH comes from the build. The driver's folder is the install source, and the file itself
// is copied as the data source.
const std::filesystem::path kDriver = KDXJ_PATH;

// Runs the install tool in-process with the extra `--from` arguments. A failing ASSERT returns
// only from Install, so the calling test goes on after a failed install.
void Install(std::vector<std::string> args) {
    args.insert(args.end(), {"--from", kDriver.parent_path().string()});
    const kdx::testing::ToolRun install = kdx::testing::runTool(runKdxInstall, args);
    ASSERT_EQ(install.code, 0) << install.err;
}

// Builds a USB device-interface path for vendor e9d2 and product 04e1 around the given instance
// text.
std::u16string PathOf(const char16_t* instance) {
    return std::u16string(u"\\\\?\\usb#vid_e9d2&pid_04e1#") + instance +
           u"#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
}

// The family with what tests look at, on a device it attaches itself.
class FamilyLLD : public VIVIDAvadovAVA {
  public:
    // `newFamily` sets m_bNewFamily, which Attach copies into the layer's m_bNewProtocol.
    explicit FamilyLLD(std::u16string_view path, bool newFamily = true) : VIVIDAvadovAVA(path) {
        m_bNewFamily = newFamily ? 1 : 0;
    }
    // Opens the device named by the path and hands it to the layer. The power-time sends below
    // need this to have been done first.
    void Attach() {
        m_ScannerDevice.SetUniqueName(m_strDevicePath);
        ASSERT_TRUE(m_ScannerDevice.OpenDevice(false));
        ASSERT_TRUE(m_RudizorScanner.SetDevice(&m_ScannerDevice, 0));
        m_RudizorScanner.m_bNewProtocol = m_bNewFamily != 0;
    }
    DWORD CommandTimeout() const { return m_dwCommandTimeout; }
    DWORD LayerTimeout() const { return m_RudizorScanner.m_dwTimeout; }
    HANDLE ButtonToken() const { return m_hButtonThreadToken.get(); }
    const std::u16string& FriendlyName() const { return m_strFriendlyName; }
    const std::u16string& HalModel() const { return m_strHALModel; }
    const std::u16string& TwainVersion() const { return m_strTwainVersion; }
    const std::u16string& DriverVersion() const { return m_strDriverVersion; }
};

// With two keys installed, the lookup returns the value of the key whose instance matches the
// path. HAL_MODEL comes out as KDX even though the install arguments never name it.
TEST(DeviceClassKey, FindsTheValueOfTheKeyWhoseSymbolicNameIsThePath) {
    TempPrefix prefix;
    Install({"--key", "0000", "--instance", "5&1a2b3c&0&1", "--name", "First"});
    Install({"--key", "0001", "--instance", "5&1a2b3c&0&2", "--name", "Second"});

    EXPECT_EQ(CZRNBaseLLD::FindDeviceClassKey(u"FriendlyName", PathOf(u"5&1a2b3c&0&2")), u"Second");
    EXPECT_EQ(CZRNBaseLLD::FindDeviceClassKey(u"FriendlyName", PathOf(u"5&1a2b3c&0&1")), u"First");
    EXPECT_EQ(CZRNBaseLLD::FindDeviceClassKey(u"HAL_MODEL", PathOf(u"5&1a2b3c&0&1")), u"KDX");
    // The match is whole and case-sensitive; a missing value is empty.
    EXPECT_EQ(CZRNBaseLLD::FindDeviceClassKey(u"FriendlyName", PathOf(u"5&1A2B3C&0&1")), u"");
    EXPECT_EQ(CZRNBaseLLD::FindDeviceClassKey(u"FriendlyName", PathOf(u"5&1a2b3c&0&")), u"");
    EXPECT_EQ(CZRNBaseLLD::FindDeviceClassKey(u"NoSuchValue", PathOf(u"5&1a2b3c&0&1")), u"");
}

// Copying the driver binary to the data-source location the key names makes the TWAIN version
// equal to the suite's own file version. An uninstalled instance gives empty names and the
// placeholder "X, X, X, X".
TEST(DeviceClassKey, TheConstructorTakesTheNamesAndVersionsFromTheKey) {
    TempPrefix prefix;
    Install({"--instance", "5&1a2b3c&0&1", "--name", "Desk scanner"});
    // The data source the key names for this 64-bit machine carries the suite's version.
    const auto dataSource = prefix.driveC() / "Windows" / "twain_64" / "KDX" / "KDX.ds";
    std::filesystem::create_directories(dataSource.parent_path());
    std::filesystem::copy_file(kDriver, dataSource);

    const FamilyLLD installed(PathOf(u"5&1a2b3c&0&1"));
    EXPECT_EQ(installed.FriendlyName(), u"Desk scanner");
    EXPECT_EQ(installed.HalModel(), u"KDX");
    EXPECT_EQ(installed.TwainVersion(), OwnFileVersion());
    EXPECT_EQ(installed.DriverVersion(), OwnFileVersion());

    const FamilyLLD unknown(PathOf(u"9&9&9&9"));
    EXPECT_EQ(unknown.FriendlyName(), u"");
    EXPECT_EQ(unknown.HalModel(), u"");
    EXPECT_EQ(unknown.TwainVersion(), u"X, X, X, X");
}

// The event name is "Global\\" plus the path with its punctuation removed, and
// "_ButtonThreadEvent" appended: usb#vid_e9d2&pid_04e1#5&1a2b3c&0&1#{…} becomes
// usbvide9d2pid04e151a2b3c01 followed by the GUID's digits. Both objects open the same auto-reset
// event, so the first zero-time wait takes it and the second finds it taken.
TEST(DriverObject, TheButtonThreadTokenIsNamedAfterThePathAndStartsFree) {
    TempPrefix prefix;
    const std::u16string path = PathOf(u"5&1a2b3c&0&1");
    const FamilyLLD first(path);
    ASSERT_NE(first.ButtonToken(), nullptr);
    const FamilyLLD second(path);
    ASSERT_NE(second.ButtonToken(), nullptr);
    // One token for both objects: whoever takes it holds it for the other too.
    EXPECT_EQ(plat::WaitForSingleObject(first.ButtonToken(), 0), plat::WAIT_OBJECT_0);
    EXPECT_NE(plat::WaitForSingleObject(second.ButtonToken(), 0), plat::WAIT_OBJECT_0);
    const plat::UniqueHandle byName(plat::OpenEventW(plat::SYNCHRONIZE, FALSE,
                                                     u"Global\\usbvide9d2pid04e151a2b3c01"
                                                     u"6bdd1fc6810f11d0bec708002be2092f_ButtonThreadEvent"));
    EXPECT_TRUE(byName.valid());
}

TEST(DriverObject, LogsUnderTheModelsFeatureAndAnswersTheDeviceTexts) {
    TempPrefix prefix;
    kdx::testing::CapturingLogger logger;
    CScannerLLD lld(PathOf(u"5&1a2b3c&0&1"));
    EXPECT_TRUE(lld.ReservedQuery());
    EXPECT_FALSE(lld.CanUpdateFirmware());
    lld.LogError(u"x");
    EXPECT_EQ(lld.GetFeatureName(), u"ZRN KDX LLD");
    EXPECT_EQ(lld.GetLastErrorString(7),
              u"No documents are loaded in the scanner. Place a document in the scanner. Click on Retry to "
              u"continue scanning.");
}

struct PowerOffCase {
    BYTE byte149;
    bool supported;
};

TEST(PowerTimes, PowerOffNeedsBothInquiryBits) {
    TempPrefix prefix;
    FamilyLLD lld(PathOf(u"1"));
    // Only values with both 0x01 and 0x04 set report support: 0x05 and 0xFF do, while 0x01 or 0x04
    // alone does not.
    const PowerOffCase cases[] = {{0x00, false}, {0x01, false}, {0x04, false}, {0x05, true}, {0xFF, true}};
    for (const PowerOffCase& c : cases) {
        RudizorInq inquiry{};
        inquiry.ExtCaps1[3] = c.byte149;
        EXPECT_EQ(lld.SupportsPowerOffTime(inquiry), c.supported) << int(c.byte149);
    }
}

// After a power-saving send, the layer's timeout equals the driver's command timeout. A refused
// send answers false and leaves the stored 45 minutes unchanged.
TEST(PowerTimes, SentWithTheCommandTimeOutInTheActiveFamily) {
    TempPrefix prefix;
    auto answers = std::make_shared<sim::KdxCommandSet>();
    sim::InProcessScanner device(sim::Identity{}, answers);
    FamilyLLD lld(device.path());
    lld.Attach();
    EXPECT_TRUE(lld.SendPowerSavingTime(45));
    EXPECT_EQ(lld.LayerTimeout(), lld.CommandTimeout());
    EXPECT_TRUE(lld.SendPowerOffTime(480));
    EXPECT_EQ(answers->model().nvram.powerSavingMinutes, 45);
    EXPECT_EQ(answers->model().nvram.powerOffMinutes, 480);

    // A device that refuses the send: false.
    answers->checkOn({.operation = 0xAA, .sense = {.key = 5, .asc = 0x26, .ascq = 0}});
    EXPECT_FALSE(lld.SendPowerSavingTime(10));
    EXPECT_EQ(answers->model().nvram.powerSavingMinutes, 45);
}

// The classic framing and command set are used, and both power times must go out as kClassicSend
// command blocks.
TEST(PowerTimes, TheClassicFamilySendsItsOwnBlocks) {
    TempPrefix prefix;
    auto classic = std::make_shared<sim::ClassicCommandSet>();
    sim::InProcessScanner device(sim::Identity{}, classic);
    device.scanner().setFraming(sim::Framing::Classic);
    FamilyLLD lld(device.path(), false);
    lld.Attach();
    device.scanner().clearTransfers();
    EXPECT_TRUE(lld.SendPowerSavingTime(20));
    EXPECT_TRUE(lld.SendPowerOffTime(90));
    std::vector<BYTE> operations;
    // Only command-phase bulk-out transfers are kept, and their first byte is taken as the
    // operation.
    for (const sim::TransferRecord& r : device.scanner().transfers())
        if (r.op == sim::Operation::BulkOut && r.phase == sim::Phase::Command)
            operations.push_back(r.data.at(0));
    EXPECT_EQ(operations, (std::vector<BYTE>{sim::kClassicSend, sim::kClassicSend}));
}

}  // namespace
