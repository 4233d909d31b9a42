// The usage counters copied into the registry: from a scripted document, and from the simulated scanner
// through the driver library.
#include <gtest/gtest.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "hal/scanner/zrn_hal_scanner.h"
#include "lld/contract/command_words.h"
#include "platform/base/utf.h"
#include "platform/devices/device_interface_path.h"
#include "platform/files/environment.h"
#include "platform/files/private_profile.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/registry/registry.h"
#include "platform/registry/unique_key.h"
#include "support/device_path_names.h"
#include "support/model_usb_ids.h"
#include "tests/hal/scanner/fake_driver_exports.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/sim_daemon.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-install/install_command.h"

namespace {

using kdx::testing::DriverAnswer;
using kdx::testing::FakeDriverExports;
using kdx::testing::ResultDocument;

constexpr char16_t kFeature[] = u"CZRNHALScannerBase Interface";
constexpr char16_t kPath[] = u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1&0&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
// Counters go to a subkey of this key named by the serial number, under HKEY_LOCAL_MACHINE.
constexpr char16_t kInfoKey[] = u"Software\\Brantomel\\KDX\\Info";
// Order of the values Counters returns; the last test's expected vector follows it.
const std::vector<std::u16string> kNames = {
    u"PadScanCount",         u"SeparationRollerScanCount", u"RollerScanCount", u"ADFCount",
    u"ClearRollerScanCount", u"ADFSimplexCount",           u"ADFDuplexCount",  u"ADFMultifeedCount",
    u"ADFJamCount",          u"FlatbedScanCount"};

// The switch in the model's HWProps.ini, which the scanner reads when it is made.
void SetSwitch(const kdx::testing::TempPrefix& prefix, const char16_t* value) {
    // The folder is made under the prefix's drive first so the ini file can be written; an ASSERT
    // failure here returns only from SetSwitch.
    std::filesystem::create_directories(prefix.driveC() / "Program Files (x86)" / "Brantomel" / "KDX");
    ASSERT_TRUE(plat::WritePrivateProfileStringW(u"HAL", u"UpdateCountersInRegistry", value,
                                                 u"C:\\Program Files (x86)\\Brantomel\\KDX\\HWProps.ini"));
}

struct Stored {
    plat::DWORD type;
    plat::DWORD value;
    bool operator==(const Stored&) const = default;
};

// Gives no value when the key or the value cannot be read; the buffer holds four bytes.
std::optional<Stored> Value(const std::u16string& key, const std::u16string& name) {
    plat::UniqueKey open;
    if (plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, key.c_str(), 0, plat::KEY_READ, open.out()) != 0)
        return std::nullopt;
    Stored stored{};
    plat::DWORD size = sizeof stored.value;
    if (plat::RegQueryValueExW(open.get(), name.c_str(), nullptr, &stored.type,
                               reinterpret_cast<plat::BYTE*>(&stored.value), &size) != 0)
        return std::nullopt;
    return stored;
}

std::vector<plat::DWORD> Counters(const std::u16string& key) {
    std::vector<plat::DWORD> values;
    for (const std::u16string& name : kNames) {
        const auto stored = Value(key, name);
        // An absent value, or one of another type, shows up as 0xDEADBEEF so it cannot pass for a
        // counter.
        values.push_back(stored && stored->type == plat::REG_DWORD ? stored->value : 0xDEADBEEF);
    }
    return values;
}

bool KeyExists(const std::u16string& key) {
    plat::UniqueKey open;
    return plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, key.c_str(), 0, plat::KEY_READ, open.out()) == 0;
}

// RollerScanCount comes before the longer names holding it, ADFCount is not a number,
// ADFDuplexCount is past the 32-bit range, and ADFMultifeedCount and FlatbedScanCount are absent.
std::u16string InfoDocument(const std::u16string& serial) {
    return u"<ZRNScanner>\r\n\t<SerialNumber><![CDATA[" + serial +
           u"]]></SerialNumber>\r\n\t<PadScanCount>12</PadScanCount>\r\n"
           u"\t<RollerScanCount>4294967294</RollerScanCount>\r\n"
           u"\t<SeparationRollerScanCount>34</SeparationRollerScanCount>\r\n\t<ADFCount>x</ADFCount>\r\n"
           u"\t<ADFSimplexCount>7</ADFSimplexCount>\r\n\t<ADFDuplexCount>99999999999</ADFDuplexCount>\r\n"
           u"\t<ClearRollerScanCount>5</ClearRollerScanCount>\r\n"
           u"\t<ADFJamCount>3</ADFJamCount>\r\n</ZRNScanner>\r\n";
}

class UpdateCountersTest : public testing::Test {
  protected:
    UpdateCountersTest() { logger_.setLevel(kFeature, LOG_ERROR); }

    std::unique_ptr<CZRNHALScanner> Make() {
        auto scanner =
            std::make_unique<CZRNHALScanner>(nullptr, kPath, driver_.exports(), u"KDXJ.dll", u"", true);
        // Drops any driver calls made while the scanner was built, so tests see only
        // UpdateCounters' calls.
        driver_.calls.clear();
        return scanner;
    }

    kdx::testing::TempPrefix prefix_;
    kdx::testing::CapturingLogger logger_;
    FakeDriverExports driver_;
};

TEST_F(UpdateCountersTest, WithTheSwitchOffNothingIsAsked) {
    // The switch set to 0, and no ini file at all (nullptr skips SetSwitch), both leave it off.
    for (const char16_t* value : {u"0", static_cast<const char16_t*>(nullptr)}) {
        if (value) SetSwitch(prefix_, value);
        auto scanner = Make();
        EXPECT_FALSE(scanner->UpdateCountersInRegistry());
        scanner->UpdateCounters(reinterpret_cast<void*>(FakeDriverExports::kHandle));
        EXPECT_TRUE(driver_.calls.empty());
        EXPECT_FALSE(KeyExists(kInfoKey));
    }
}

TEST_F(UpdateCountersTest, WritesEachCounterByItsNameUnderTheSerialOnlyWhenItChanged) {
    SetSwitch(prefix_, u"1");
    auto scanner = Make();
    ASSERT_TRUE(scanner->UpdateCountersInRegistry());
    const std::u16string key = std::u16string(kInfoKey) + u"\\KDX1A0012345";
    // Stored already: the pad count with the same number but another type (a rewrite would make it a
    // REG_DWORD), the jam count with another number.
    plat::HKEY open = nullptr;
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, plat::KEY_WRITE,
                                    nullptr, &open, nullptr),
              0);
    const plat::DWORD twelve = 12, old = 1;
    plat::RegSetValueExW(open, u"PadScanCount", 0, plat::REG_BINARY,
                         reinterpret_cast<const plat::BYTE*>(&twelve), 4);
    plat::RegSetValueExW(open, u"ADFJamCount", 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&old),
                         4);
    plat::RegCloseKey(open);

    driver_.script(ZRNLLD_CMD_GET_INFO, {DriverAnswer{1, ResultDocument(0), InfoDocument(u"KDX1A0012345")}});
    // One GET_INFO is sent, with empty text, on the device passed in.
    scanner->UpdateCounters(reinterpret_cast<void*>(FakeDriverExports::kHandle));
    ASSERT_EQ(driver_.calls.size(), 1u);
    EXPECT_EQ(driver_.calls[0].word, ZRNLLD_CMD_GET_INFO);
    EXPECT_TRUE(driver_.calls[0].hasText);
    EXPECT_EQ(driver_.calls[0].text, u"");
    EXPECT_EQ(driver_.calls[0].device, reinterpret_cast<void*>(FakeDriverExports::kHandle));
    // The pad count keeps its binary type: its number, 12, already matched, so it was not
    // rewritten.
    EXPECT_EQ(Value(key, u"PadScanCount"), (Stored{plat::REG_BINARY, 12}));
    // The jam count changed from 1 to 3, so it was rewritten.
    EXPECT_EQ(Value(key, u"ADFJamCount"), (Stored{plat::REG_DWORD, 3}));
    // Absent and unreadable numbers give 0; the first occurrence of a name counts, one character after it.
    EXPECT_EQ(Value(key, u"SeparationRollerScanCount"), (Stored{plat::REG_DWORD, 34}));
    EXPECT_EQ(Value(key, u"RollerScanCount"), (Stored{plat::REG_DWORD, 4294967294}));
    EXPECT_EQ(Value(key, u"ADFCount"), (Stored{plat::REG_DWORD, 0}));
    EXPECT_EQ(Value(key, u"ClearRollerScanCount"), (Stored{plat::REG_DWORD, 5}));
    EXPECT_EQ(Value(key, u"ADFSimplexCount"), (Stored{plat::REG_DWORD, 7}));
    // Too large stops at the maximum, which is what a missing value counts as: nothing is written.
    EXPECT_EQ(Value(key, u"ADFDuplexCount"), std::nullopt);
    // Names missing from the document are written as 0.
    EXPECT_EQ(Value(key, u"ADFMultifeedCount"), (Stored{plat::REG_DWORD, 0}));
    EXPECT_EQ(Value(key, u"FlatbedScanCount"), (Stored{plat::REG_DWORD, 0}));
    EXPECT_TRUE(logger_.texts().empty());
}

// The serial has to be able to name a subkey: absent, empty, with a backslash or with a control
// character, it is logged in quotes and not even the Info key is made.
TEST_F(UpdateCountersTest, ASerialThatCannotNameAKeyIsNotWritten) {
    SetSwitch(prefix_, u"1");
    struct Case {
        const char* what;
        std::optional<std::u16string> serial;  // none: no serial element
        std::u16string shown;
    };
    const Case kCases[] = {
        {"absent", std::nullopt, u""},
        {"empty", u"", u""},
        {"a backslash", u"..\\..\\Run", u"..\\..\\Run"},
        {"a control character", u"KDX\n1", u"KDX\n1"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        logger_.clear();
        auto scanner = Make();
        const std::u16string document =
            c.serial ? InfoDocument(*c.serial) : u"<ZRNScanner><PadScanCount>1</PadScanCount></ZRNScanner>";
        driver_.script(ZRNLLD_CMD_GET_INFO, {DriverAnswer{1, ResultDocument(0), document}});
        // No device is needed because the fake answers any call.
        scanner->UpdateCounters(nullptr);
        EXPECT_FALSE(KeyExists(kInfoKey));
        EXPECT_EQ(logger_.texts(), (std::vector<std::u16string>{u"UpdateCounters: the serial number \"" +
                                                                c.shown + u"\" cannot name a registry key"}));
    }
    // A failed command or no document writes nothing and says nothing.
    for (const DriverAnswer& answer :
         {DriverAnswer{0, ResultDocument(1), InfoDocument(u"S1")}, DriverAnswer{1, ResultDocument(0)}}) {
        logger_.clear();
        auto scanner = Make();
        driver_.script(ZRNLLD_CMD_GET_INFO, {answer});
        scanner->UpdateCounters(nullptr);
        EXPECT_FALSE(KeyExists(kInfoKey));
        EXPECT_TRUE(logger_.texts().empty());
    }
}

// The service's scanner on the driver library and the simulated scanner: connecting copies the counters.
TEST(UpdateCountersDriverTest, TheServiceScannersConnectCopiesTheSimulatedScannersCounters) {
    kdx::testing::TempPrefix prefix;
    kdx::testing::SimDaemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.errors();
    const std::filesystem::path driver = KDXJ_PATH;
    const kdx::testing::ToolRun install = kdx::testing::runTool(
        runKdxInstall, {"--instance", "sim&1", "--from", driver.parent_path().string()});
    ASSERT_EQ(install.code, 0) << install.err;
    SetSwitch(prefix, u"1");
    const std::u16string path = plat::makeDeviceInterfacePath({kKdxVendorId, kKdxProductId, u"sim&1"});
    // Created already signalled, under the name derived from the path, so the driver sees the
    // device as present.
    const plat::UniqueHandle present(
        plat::CreateEventW(nullptr, TRUE, TRUE, devicePresentEventName(path)->c_str()));
    char16_t search[4096] = {};
    plat::GetEnvironmentVariableW(u"Path", search, 4096);
    const std::u16string saved = search;
    // The model folder becomes the search path so the scanner finds KDXJ.dll; the old value is
    // restored after the block.
    plat::SetEnvironmentVariableW(u"Path", u"C:\\Program Files\\Brantomel\\KDX");
    {
        // No exports are passed, so this scanner loads the driver library by name.
        CZRNHALScanner scanner(nullptr, path, u"KDXJ.dll", u"", true);
        ASSERT_TRUE(scanner.OpenScanner());
        scanner.CloseScanner();
    }
    plat::SetEnvironmentVariableW(u"Path", saved.c_str());
    // The simulated scanner's NVRAM: pad 1234, roller 61234, simplex 56789, duplex 4321, 17 multifeeds,
    // 9 jams, no flatbed scans; the driver has no separation roller count, and its clear roller count is
    // the ADF scans since the last roller cleaning.
    EXPECT_EQ(Counters(std::u16string(kInfoKey) + u"\\KDX1A0012345"),
              (std::vector<plat::DWORD>{1234, 0, 61234, 61110, 61110, 56789, 4321, 17, 9, 0}));
}

}  // namespace
