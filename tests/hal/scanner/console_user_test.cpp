/*
 * These tests check how a scanner finds the console user's SID and decides whether the user shell
 * runs. Before each case they write registry values under a fresh temporary prefix and then build
 * a new scanner. ConsoleScanner fixes the shell answer and records each object created in the
 * console session, so a case can tell whether the session agent was asked. The fixture registers
 * the session agent module with the regsvr tool and keeps an apartment on the test thread for
 * those creations.
 */
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include "framework/include/session_agent.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "platform/base/utf.h"
#include "platform/com/class_objects.h"
#include "platform/kernel/process_info.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/com_test_support.h"
#include "tests/testing/temp_prefix.h"

namespace {

using plat::BYTE;
using plat::DWORD;

constexpr char16_t kPath[] = u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1&0&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
constexpr char16_t kWinlogon[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
constexpr char16_t kZrn[] = u"SOFTWARE\\Brantomel\\ZRN";

// A registry value's type and raw bytes, so a case can write malformed data such as a wrong type,
// an odd size or a missing terminator.
struct RegValue {
    DWORD type;
    std::vector<BYTE> bytes;
};

// The UTF-16 bytes of `text`, with its terminating zero when `terminated`.
RegValue Text(std::u16string text, DWORD type = plat::REG_SZ, bool terminated = true) {
    // The terminator is appended before the bytes are taken, so it is counted: u"S-1-5-21-7" gives
    // 22 bytes when terminated and 20 when not.
    if (terminated) text.push_back(u'\0');
    const auto* bytes = reinterpret_cast<const BYTE*>(text.data());
    return {type, std::vector<BYTE>(bytes, bytes + text.size() * sizeof(char16_t))};
}

// The key is created if absent; a nullopt value deletes the named value, and the result of that
// delete is not checked, so a value that is already missing is fine.
void SetValue(const char16_t* subKey, const char16_t* name, const std::optional<RegValue>& value) {
    plat::HKEY key = nullptr;
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, subKey, 0, nullptr, 0, plat::KEY_ALL_ACCESS,
                                    nullptr, &key, nullptr),
              0);
    if (value)
        EXPECT_EQ(plat::RegSetValueExW(key, name, 0, value->type, value->bytes.data(),
                                       static_cast<DWORD>(value->bytes.size())),
                  0);
    else
        plat::RegDeleteValueW(key, name);
    plat::RegCloseKey(key);
}

void SetConsoleUser(std::optional<DWORD> user) {
    // Points into the parameter's storage and is only read within this call; it stays null when no
    // user is given.
    const auto* bytes = reinterpret_cast<const BYTE*>(user ? &*user : nullptr);
    SetValue(u"SYSTEM\\Prefix\\Console", u"UserId",
             user
                 ? std::optional<RegValue>({plat::REG_DWORD, std::vector<BYTE>(bytes, bytes + sizeof(DWORD))})
                 : std::nullopt);
}

// A scanner whose shell answer a test sets and which counts the objects it creates in the console session.
class ConsoleScanner final : public CZRNHALScanner {
  public:
    ConsoleScanner() : CZRNHALScanner(nullptr, kPath, DriverExports{}, u"KDXJ.dll", u"", false) {}
    bool IsUserShellRunning() override { return shellRunning; }
    // Records the request and then delegates, so the real session agent is created and its answer
    // is used.
    plat::HRESULT CreateInConsoleSession(const plat::CLSID& clsid, const plat::IID& iid,
                                         void** ppv) override {
        created.emplace_back(clsid, iid);
        return CZRNHALScanner::CreateInConsoleSession(clsid, iid, ppv);
    }
    bool shellRunning = false;
    std::vector<std::pair<plat::CLSID, plat::IID>> created;
};

// A fresh prefix with the session agent registered from the build, and an apartment on the test's thread.
class ConsoleUserTest : public testing::Test {
  protected:
    // prefix_ and apartment_ are constructed before this body runs, so the registration lands in
    // the fresh prefix.
    ConsoleUserTest() {
        const kdx::testing::ToolRun run = kdx::testing::kdxRegsvr({SESSION_AGENT_MODULE});
        EXPECT_EQ(run.code, 0) << run.err;
    }
    // Runs before the members are destroyed, so the agent module is unloaded while the apartment
    // and prefix still exist.
    ~ConsoleUserTest() override { plat::CoFreeUnusedLibraries(); }

  private:
    kdx::testing::TempPrefix prefix_;
    kdx::testing::ApartmentScope apartment_;
};

TEST_F(ConsoleUserTest, TheRecordedSidFirstAndTheAgentsOnlyWhenNoneIsRecordedAndTheShellRuns) {
    // 259 characters is the longest recorded SID that is accepted; the cases built from it plus
    // one character are refused.
    const std::u16string longest(259, u'7');
    struct Case {
        const char* name;
        std::optional<RegValue> recorded;
        bool shellRunning;
        std::optional<DWORD> consoleUser;
        std::u16string expected;
        bool agentAsked;
    };
    // A recorded REG_SZ or REG_EXPAND_SZ value that is terminated, of even size, non-empty and at
    // most 259 characters is returned unexpanded, and the agent is not asked. Otherwise the agent
    // is asked only when the shell runs, and it answers the console user id in decimal, or an
    // empty string when nobody is at the console.
    const Case kCases[] = {
        {"recorded", Text(u"S-1-5-21-7"), true, 1000, u"S-1-5-21-7", false},
        {"recorded, no shell", Text(u"S-1-5-21-7"), false, 1000, u"S-1-5-21-7", false},
        {"expandable, not expanded", Text(u"%SID%", plat::REG_EXPAND_SZ), false, {}, u"%SID%", false},
        {"longest", Text(longest), false, {}, longest, false},
        {"one too long", Text(longest + u"7"), false, {}, u"", false},
        {"one too long, shell", Text(longest + u"7"), true, 1000, u"1000", true},
        {"wrong type", Text(u"S-1-5-21-7", plat::REG_BINARY), false, 1000, u"", false},
        {"wrong type, shell", Text(u"S-1-5-21-7", plat::REG_BINARY), true, 1000, u"1000", true},
        {"unterminated", Text(u"S-1-5-21-7", plat::REG_SZ, false), false, 1000, u"", false},
        {"odd size", RegValue{plat::REG_SZ, {'S', 0, 0}}, false, 1000, u"", false},
        {"empty, no shell", Text(u""), false, 1000, u"", false},
        {"empty, shell", Text(u""), true, 1000, u"1000", true},
        {"missing, shell", std::nullopt, true, 1000, u"1000", true},
        {"missing, shell, nobody at the console", std::nullopt, true, {}, u"", true},
        {"missing, no shell", std::nullopt, false, 1000, u"", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetValue(kZrn, u"CurrentUserSID", c.recorded);
        SetConsoleUser(c.consoleUser);
        // Each case gets a new scanner, built after that case's registry values are written.
        ConsoleScanner scanner;
        scanner.shellRunning = c.shellRunning;
        EXPECT_EQ(scanner.GetConsoleUserSid(), c.expected);
        const std::vector<std::pair<plat::CLSID, plat::IID>> agent = {
            {CLSID_SessionAgent, IID_ISessionAgent}};
        // When the agent is asked, exactly one creation is expected, with the session agent's
        // class and interface.
        EXPECT_EQ(scanner.created, c.agentAsked ? agent : decltype(agent){});
    }
}

TEST_F(ConsoleUserTest, TheShellRunsWhenAProcessRunsItsExecutableOrWhenNoneIsConfigured) {
    // The file name of this test executable, which is the name a running process is matched
    // against.
    const std::u16string self = plat::toUtf16(plat::executablePath().filename().string());
    std::u16string shouted = self;
    // Only ASCII letters are upper-cased, giving the name in a different case.
    for (char16_t& c : shouted)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    struct Case {
        const char* name;
        std::optional<RegValue> shell;
        bool running;
    };
    // Per these cases, the shell counts as running when Shell is missing, empty or unreadable; 127
    // characters plus the terminator make 256 bytes, which is still read, while 128 make 258,
    // which is not. A readable name, expandable included, counts only if a process runs it,
    // compared without regard to case.
    const Case kCases[] = {
        {"not configured", std::nullopt, true},
        {"empty", Text(u""), true},
        {"this process", Text(self), true},  // "hal_scanner_test": its command name is cut to 15 characters
        {"this process, other case", Text(shouted), true},
        {"expandable", Text(self, plat::REG_EXPAND_SZ), true},
        {"no process", Text(u"no-such-shell.exe"), false},
        {"256 bytes", Text(std::u16string(127, u'x')), false},
        {"longer than 256 bytes: unreadable", Text(std::u16string(128, u'x')), true},
        {"not a string: unreadable", RegValue{plat::REG_DWORD, {1, 0, 0, 0}}, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetValue(kWinlogon, u"Shell", c.shell);
        // The real class is used here, not ConsoleScanner, so IsUserShellRunning performs its real
        // check.
        CZRNHALScanner scanner(nullptr, kPath, DriverExports{}, u"KDXJ.dll", u"", false);
        EXPECT_EQ(scanner.IsUserShellRunning(), c.running);
    }
}

}  // namespace
