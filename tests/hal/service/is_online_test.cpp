// Whether the service's device is present, over the prefix's device set with kdx-simd serving the scanner
// that kdx-install put in device key 0000; and the registry value that forbids the service scanner.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "hal/service/zrn_hal_kdx_service_module.h"
#include "platform/base/ascii_case.h"
#include "platform/base/utf.h"
#include "platform/registry/registry.h"
#include "platform/registry/unique_key.h"
#include "support/log_interface.h"
#include "tests/hal/service/service_test_module.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/scan_job.h"
#include "tests/testing/sim_daemon.h"
#include "tests/testing/temp_prefix.h"

namespace {

// This is device key 0000, where installDriver puts the simulated scanner; the last check deletes
// its SymbolicName.
constexpr char16_t kKey0000[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0000";
// A name in the same format for a different device, so the comparison finds no match.
constexpr char16_t kOtherPath[] =
    u"\\\\?\\usb#vid_e9d2&pid_04e1#sim&9#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

// The subclass exposes m_strSymbolicName so each case can set the name IsOnLine compares without
// going through init.
class OnLineModule final : public CZRNHALKDXServiceModule {
  public:
    void SetSymbolicName(std::u16string name) { m_strSymbolicName = std::move(name); }
};

// Initialising as KDXHJ_0000_0 points the reader at key 0000, so this returns the name the
// installer stored there.
std::u16string StoredSymbolicName() {
    std::u16string name;
    OnLineModule reader;
    reader.InitHALInstance(u"C:\\Program Files\\Brantomel\\KDX\\KDXHJ_0000_0.exe");
    return reader.GetSymbolicName();
}

TEST(IsOnLine, FindsTheDeviceWhoseKeyHoldsOurSymbolicName) {
    kdx::testing::TempPrefix prefix;
    kdx::testing::SimDaemon daemon;
    ASSERT_TRUE(daemon.ready());
    ASSERT_EQ(kdx::testing::installDriver().code, 0);
    const std::u16string path = StoredSymbolicName();
    ASSERT_FALSE(path.empty());
    kdx::testing::CapturingLogger logger;
    // Enabling error and information lines for this source is what lets the IsOnLine traces and
    // the FAILED line be captured.
    logger.setLevel(u"HAL Service Module", LOG_ERROR | LOG_INFORMATION);

    struct Case {
        const char* name;
        std::u16string ours;
        bool online;
        std::vector<std::u16string> lines;
    };
    // Upper-casing every ASCII letter tests that the match ignores case: the shouted name still
    // matches at dwIndex 0.
    std::u16string shouted = path;
    std::ranges::transform(shouted, shouted.begin(), plat::asciiUpper);
    const Case cases[] = {
        {"ours, in other case",
         shouted,
         true,
         {u"IsOnLine compare '" + path + u"' vs '" + shouted + u"' dwIndex = 0",
          u"IsOnLine found our device '" + path + u"' dwIndex = 0"}},
        {"another device's name",
         kOtherPath,
         false,
         {u"IsOnLine compare '" + path + u"' vs '" + kOtherPath + u"' dwIndex = 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log per case means each case sees only its own lines, filtered to those
        // starting "IsOnLine ".
        logger.clear();
        OnLineModule module;
        module.SetSymbolicName(c.ours);
        EXPECT_EQ(module.IsOnLine(), c.online);
        std::vector<std::u16string> texts;
        for (const std::u16string& text : logger.texts())
            if (text.starts_with(u"IsOnLine ")) texts.push_back(text);
        EXPECT_EQ(texts, c.lines);
    }

    // A device whose key no longer names it has no driver key: it is skipped with the setup error.
    plat::UniqueKey key;
    ASSERT_EQ(plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, kKey0000, 0, plat::KEY_ALL_ACCESS, key.out()), 0);
    plat::RegDeleteValueW(key.get(), u"SymbolicName");
    logger.clear();
    OnLineModule module;
    module.SetSymbolicName(path);
    EXPECT_FALSE(module.IsOnLine());
    std::vector<std::u16string> texts;
    for (const std::u16string& text : logger.texts())
        if (text.find(u"FAILED") != std::u16string::npos) texts.push_back(text);
    EXPECT_EQ(texts,
              std::vector<std::u16string>{u"SetupDiOpenDevRegKey FAILED with error E0000204 dwIndex = 0"});
}

TEST(NoButtonPoll, OnlyTheDwordOfItsOwnValueForbidsTheServiceScanner) {
    struct Case {
        const char* name;
        plat::DWORD type;
        std::vector<plat::BYTE> bytes;  // empty: no value
        bool forbidden;
    };
    // Only REG_DWORD bytes F4 78 00 00 forbid polling; read little-endian they are 0x78F4 = 30964.
    // Neither 30965 nor the same bytes stored as REG_SZ count.
    const Case cases[] = {
        {"absent", plat::REG_DWORD, {}, false},
        {"30964", plat::REG_DWORD, {0xF4, 0x78, 0, 0}, true},
        {"another number", plat::REG_DWORD, {0xF5, 0x78, 0, 0}, false},
        {"its bytes as text", plat::REG_SZ, {0xF4, 0x78, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh prefix for each case keeps one case's value from carrying into the next.
        kdx::testing::TempPrefix prefix;
        // The "absent" case writes nothing, so the value does not exist at all.
        if (!c.bytes.empty())
            kdx::testing::SetRawValue(u"software\\brantomel\\ZRN", u"NoButtonPoll", c.type, c.bytes);
        // ButtonPollForbidden is static, so it is asked without building or initialising a module.
        EXPECT_EQ(CZRNHALKDXServiceModule::ButtonPollForbidden(), c.forbidden);
    }
}

}  // namespace
