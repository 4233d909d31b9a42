/*
 * Checks WTSGetActiveConsoleSessionId and consoleUserId against the prefix's SYSTEM\Prefix\Console
 * key. They read ActiveSessionId and UserId and answer 0xFFFFFFFF or nullopt when the key or value
 * is missing, is text, or is shorter than four bytes.
 */
#include "platform/com/console_session.h"

#include <gtest/gtest.h>
#include <optional>
#include "platform/registry/registry.h"
#include "tests/testing/temp_prefix.h"

namespace {

using namespace plat;

struct Stored {
    DWORD type;
    std::vector<BYTE> bytes;
};

void store(const char16_t* name, const std::optional<Stored>& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\Prefix\\Console", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              0);
    // Without a value the key is still created, so the absent case checks a key that has no
    // values.
    if (value)
        RegSetValueExW(key, name, 0, value->type, value->bytes.data(),
                       static_cast<DWORD>(value->bytes.size()));
    RegCloseKey(key);
}

TEST(ConsoleSession, AnswersThePrefixsValuesAndNobodyWithoutThem) {
    struct Case {
        const char* name;
        std::optional<Stored> value;
        std::optional<DWORD> expected;
    };
    // DWORD bytes are little-endian: {0x10, 0x27, 0, 0} is 0x2710, which is 10000.
    const Case kCases[] = {
        {"absent", std::nullopt, std::nullopt},
        {"session 1", Stored{REG_DWORD, {1, 0, 0, 0}}, 1},
        {"session 0", Stored{REG_DWORD, {0, 0, 0, 0}}, 0},
        {"large", Stored{REG_DWORD, {0x10, 0x27, 0, 0}}, 10000},
        {"text", Stored{REG_SZ, {u'1', 0, 0, 0}}, std::nullopt},
        {"short", Stored{REG_DWORD, {1, 0}}, std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh prefix, so values from the previous case never remain.
        kdx::testing::TempPrefix prefix;
        EXPECT_EQ(WTSGetActiveConsoleSessionId(), 0xFFFFFFFFu);  // no console key at all
        EXPECT_EQ(consoleUserId(), std::nullopt);
        store(u"ActiveSessionId", c.value);
        store(u"UserId", c.value);
        EXPECT_EQ(WTSGetActiveConsoleSessionId(), c.expected.value_or(0xFFFFFFFF));
        EXPECT_EQ(consoleUserId(), c.expected);
    }
}

}  // namespace
