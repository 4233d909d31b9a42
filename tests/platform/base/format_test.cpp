/*
 * Tests the printf-style wide formatter against a table of format strings, argument lists and
 * expected outputs. It checks flags, widths, precisions and length modifiers, and the treatment of
 * missing, wrong-kind and `%n` arguments. Further tests show that output grows without a fixed
 * limit and that a null format gives empty text. They also show that `FormatW` follows the
 * process's numeric locale while `FormatWC` always uses a decimal point; a temporary comma locale
 * is built for that test.
 */
#include "platform/base/format.h"

#include <gtest/gtest.h>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// One row of the table: format text, arguments in order, and the exact expected output.
struct Case {
    const char16_t* format;
    std::vector<plat::FormatArg> args;
    const char16_t* expected;
};

// Target for the `%n` case. Its value must stay untouched, because `%n` consumes the argument
// without writing.
int g_anchor;
// Shows that a `std::u16string` argument is accepted as well as a character pointer.
const std::u16string g_owned = u"owned";

// Every conversion the suite's texts use, with the flags, widths and precisions they pair it with.
const std::vector<Case>& cases() {
    // Integer arguments are cut to the conversion's width. %d of 0x100000005 prints 5, %u of -1
    // prints 4294967295, %hd of 70000 prints 70000 - 65536 = 4464, and %hhd of 300 prints 300 -
    // 256 = 44. A negative star width such as -4 left-justifies in 4 columns. A zero precision
    // with a zero value prints nothing.
    static const std::vector<Case> kCases = {
        {u"plain text", {}, u"plain text"},
        {u"100%%", {}, u"100%"},
        {u"%s", {u"wide"}, u"wide"},
        {u"[%s]", {g_owned}, u"[owned]"},
        {u"%S", {"narrow"}, u"narrow"},
        {u"%hs|%ls|%ws", {"n", u"l", u"w"}, u"n|l|w"},
        {u"%s", {static_cast<const char16_t*>(nullptr)}, u"(null)"},
        {u"%10s|%-6s|%.3s", {u"right", u"left", u"truncate"}, u"     right|left  |tru"},
        {u"%c%c%C", {u'K', u'\u00e9', 'X'}, u"K\u00e9X"},
        {u"%d %i", {-42, 17}, u"-42 17"},
        {u"%d", {std::int64_t{0x1'0000'0005}}, u"5"},  // low 32 bits, as the platform prints
        {u"%u", {-1}, u"4294967295"},
        {u"%08X", {0x8000FFFFu}, u"8000FFFF"},
        {u"0x%08X", {std::int32_t(0x80004005)}, u"0x80004005"},
        {u"%08X", {std::uint64_t{0xFFFFFFFF'12345678}}, u"12345678"},
        {u"%x %X", {0xbeefu, 0xbeefu}, u"beef BEEF"},
        {u"%02X%02X", {std::uint8_t{0x0A}, std::uint8_t{0xFF}}, u"0AFF"},
        {u"%04X %04x", {0x1Au, 0xABCu}, u"001A 0abc"},
        {u"%.4X", {0x2Fu}, u"002F"},
        {u"%8X|%3X|%2X", {0xABu, 0x1u, 0x123u}, u"      AB|  1|123"},
        {u"%02d:%03d", {7, 42}, u"07:042"},
        {u"%2.2d|%4.4d", {5, 12}, u"05|0012"},
        {u"%04d-%02d-%02d", {2026, 3, 1}, u"2026-03-01"},
        {u"%+d % d %-5d|", {3, 3, 3}, u"+3  3 3    |"},
        {u"%05d|%-05d|%05.3d", {-12, -12, 7}, u"-0012|-12  |  007"},
        {u"%#x %#X %#o", {255u, 255u, 8u}, u"0xff 0XFF 010"},
        {u"%.0d|%.0x", {0, 0u}, u"|"},
        {u"%hd %hu %hhd", {70000, 70000, 300}, u"4464 4464 44"},
        {u"%I64d %lld %I64u",
         {std::int64_t{-5'000'000'000}, std::int64_t{1} << 40, std::uint64_t{~0ull}},
         u"-5000000000 1099511627776 18446744073709551615"},
        {u"%ld %lu %zu", {-7, 7u, std::size_t{9}}, u"-7 7 9"},
        {u"%*d|%-*d|%.*d", {5, 1, 3, 2, 3, 4}, u"    1|2  |004"},
        {u"%*d", {-4, 9}, u"9   "},
        {u"%p", {reinterpret_cast<const void*>(std::uintptr_t{0x12FF7C})}, u"000000000012FF7C"},
        {u"%08X", {reinterpret_cast<const void*>(std::uintptr_t{0x7FF6'0000'ABCD})}, u"0000ABCD"},
        {u"%d", {true}, u"1"},
        {u"%.2f|%6.1f|%g|%e", {3.14159, 2.25, 0.5, 1500.0}, u"3.14|   2.2|0.5|1.500000e+03"},
        {u"%d %d", {1}, u"1 "},   // a missing argument prints nothing
        {u"%d", {u"text"}, u""},  // so does an argument of the wrong kind
        {u"%s", {42}, u""},
        {u"%n|%d", {&g_anchor, 5}, u"|5"},  // %n never writes
        {u"%q %", {}, u"%q %"},             // not a conversion: kept as written
    };
    return kCases;
}

TEST(WideFormatter, FormatsEveryConversionTheSuiteUses) {
    for (const Case& c : cases()) {
        // The row's position in the table, worked out from the element's address, identifies a
        // failing case.
        SCOPED_TRACE(testing::Message() << "format #" << (&c - cases().data()));
        EXPECT_EQ(plat::formatWide(plat::FormatLocale::C, c.format, c.args), c.expected);
    }
}

TEST(WideFormatter, GrowsPastAnyFixedBuffer) {
    const std::u16string big(100000, u'x');
    // A 100000-character argument comes back whole, in a result of 100002 characters.
    const std::u16string out = plat::FormatW(u"<%s>", big);
    EXPECT_EQ(out.size(), big.size() + 2);
    // A width of 5000 pads the result to exactly 5000 characters.
    EXPECT_EQ(plat::FormatW(u"%5000d", 1).size(), 5000u);
}

// Compiles a locale with a decimal comma into a private folder (the machine may have none installed).
class CommaLocale {
  public:
    // Each step can fail, and a failure leaves `active_` false. The test then skips instead of
    // failing.
    CommaLocale() {
        char pattern[] = "/tmp/kdx-locale-XXXXXX";
        if (!::mkdtemp(pattern)) return;
        folder_ = pattern;
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + folder_ + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) > 1) return;  // 1 is a warning; the locale is usable
        ::setenv("LOCPATH", folder_.c_str(), 1);
        // Only `LC_NUMERIC` is switched, so only the decimal separator changes.
        active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    // Undoes the setup whether or not it completed. The folder is removed only if `mkdtemp`
    // created it.
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, "C");
        ::unsetenv("LOCPATH");
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    bool active() const { return active_; }

  private:
    std::string folder_;
    bool active_ = false;
};

TEST(WideFormatter, CLocaleFormIgnoresTheProcessDecimalSeparator) {
    CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "localedef could not build a locale with a decimal comma";
    // `FormatW` follows the process's numeric locale and prints a comma.
    EXPECT_EQ(plat::FormatW(u"%.1f", 2.5), u"2,5");
    // `FormatWC` always prints a point, whatever the process locale is.
    EXPECT_EQ(plat::FormatWC(u"%.1f", 2.5), u"2.5");
}

TEST(WideFormatter, NullFormatGivesEmptyText) {
    EXPECT_EQ(plat::FormatW(nullptr, 1), u"");
}

}  // namespace
