/*
 * Builds the markup text of the LCD counter, details, software and profile pages for a page
 * language. ParseLcdCounters and TextBetween pull numbers and text out of the driver's info
 * document. The page builders join the localized labels from LcdTexts with those values, putting
 * \b around bold runs and \r around values. For a blinking counter page the caller calls
 * CountersPageText twice: once plainly, and once with the maximums so that values at their limit
 * are left out.
 */
#include "hal/scanner/lcd_page_text.h"

#include <string>
#include "hal/scanner/lcd_page_rules.h"
#include "hal/scanner/lcd_page_tables.h"
#include "platform/base/utf.h"

namespace {

// The profile name is cut to this many UTF-16 units before its backslashes are doubled, so the
// doubled text can be up to twice as long.
constexpr std::size_t kMaxProfileName = 255;

std::u16string Bold(int nLanguage) {
    // Language indices 0 to 7 get the bold escape and higher indices get none. SoftwarePageText
    // repeats this threshold for its closing escape.
    return nLanguage < 8 ? u"\\b" : u"";
}

std::u16string Decimal(long long value) {
    return plat::toUtf16(std::to_string(value));
}

// Uses only the first occurrence of the tag, then an optional sign and the digits after it; no
// digits gives 0. The value stops growing once it passes 0x7FFFFFFF and is then clamped, so
// "<ADFCount>99999999999" gives 2147483647 and "<ADFCount>-99999999999" gives -2147483647.
int NumberAfter(std::u16string_view strInfo, std::u16string_view tag) {
    const std::size_t at = strInfo.find(tag);
    if (at == std::u16string_view::npos) return 0;
    std::u16string_view rest = strInfo.substr(at + tag.size());
    bool negative = false;
    if (!rest.empty() && (rest[0] == u'-' || rest[0] == u'+')) {
        negative = rest[0] == u'-';
        rest.remove_prefix(1);
    }
    long long value = 0;
    for (std::size_t i = 0; i < rest.size() && rest[i] >= u'0' && rest[i] <= u'9'; ++i)
        if (value <= 0x7FFFFFFF) value = value * 10 + (rest[i] - u'0');
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
    return static_cast<int>(negative ? -value : value);
}

// Each counter starts a new line. With bLabelOnly the value and its \r pair are left out, which is
// how the alternate page hides a counter that is at its maximum.
void AddCounter(std::u16string& page, std::u16string_view label, int value, bool bLabelOnly) {
    page += u"\n";
    page += label;
    if (!bLabelOnly) page += u"\\r" + Decimal(value) + u"\\r";
}

}  // namespace

LcdCounters ParseLcdCounters(std::u16string_view strInfo) {
    // The brace order must follow the fields of LcdCounters (Total, Pad, Roller, Clean), so the
    // ADF count fills Total.
    return {NumberAfter(strInfo, u"<ADFCount>"), NumberAfter(strInfo, u"<PadScanCount>"),
            NumberAfter(strInfo, u"<RollerScanCount>"), NumberAfter(strInfo, u"<ClearRollerScanCount>")};
}

// The close is searched for only after the first open, so an earlier close is ignored. With open
// "<a>" and close "</a>", the text "</a><a>x</a>" gives "x".
std::u16string TextBetween(std::u16string_view strInfo, std::u16string_view open, std::u16string_view close) {
    const std::size_t start = strInfo.find(open);
    if (start == std::u16string_view::npos) return {};
    const std::size_t from = start + open.size();
    const std::size_t end = strInfo.find(close, from);
    if (end == std::u16string_view::npos) return {};
    return std::u16string(strInfo.substr(from, end - from));
}

bool AnyCounterAtMaximum(const LcdCounters& counters, const LcdCounterMaximums& maximums) {
    const auto reached = [](int value, plat::UINT maximum) {
        // Both sides are widened to long long, so a negative count such as -1 stays below 30000
        // instead of turning into a huge unsigned value.
        return static_cast<long long>(value) >= static_cast<long long>(maximum);
    };
    return reached(counters.Pad, maximums.MaxPadCount) || reached(counters.Roller, maximums.MaxRollerCount) ||
           reached(counters.Clean, maximums.MaxCleanCount);
}

std::u16string CountersPageText(int nLanguage, const LcdCounters& counters,
                                const LcdCounterMaximums* pBlink) {
    const LcdPageTexts& texts = LcdTexts(nLanguage);
    const std::u16string bold = Bold(nLanguage);
    // With no pBlink this is always false, so the plain page shows every value. The member pointer
    // picks the maximum for each counter, and Total is never compared.
    const auto atMaximum = [&](int value, plat::UINT LcdCounterMaximums::*maximum) {
        return pBlink && static_cast<long long>(value) >= static_cast<long long>(pBlink->*maximum);
    };
    std::u16string page = bold + std::u16string(texts.CountersTitle) + bold;
    AddCounter(page, texts.Total, counters.Total, false);
    AddCounter(page, texts.Pad, counters.Pad, atMaximum(counters.Pad, &LcdCounterMaximums::MaxPadCount));
    AddCounter(page, texts.Roller, counters.Roller,
               atMaximum(counters.Roller, &LcdCounterMaximums::MaxRollerCount));
    AddCounter(page, texts.Clean, counters.Clean,
               atMaximum(counters.Clean, &LcdCounterMaximums::MaxCleanCount));
    return page;
}

std::u16string DetailsPageText(int nLanguage, std::u16string_view strFirmware,
                               std::u16string_view strSerial) {
    const LcdPageTexts& texts = LcdTexts(nLanguage);
    const std::u16string bold = Bold(nLanguage);
    std::u16string page = bold + std::u16string(texts.DetailsTitle) + bold;
    page += u"\n\n" + std::u16string(texts.Firmware) + u":\\r" + std::u16string(strFirmware) + u"\\r";
    // Unlike the firmware line, the serial number's value starts on its own line after the label.
    page += u"\n" + std::u16string(texts.SerialNumber) + u":\n\\r" + std::u16string(strSerial) + u"\\r";
    return page;
}

std::u16string SoftwarePageText(int nLanguage, std::u16string_view strDriver, std::u16string_view strPellix,
                                std::u16string_view strQZ4) {
    const LcdPageTexts& texts = LcdTexts(nLanguage);
    std::u16string page = Bold(nLanguage) + std::u16string(texts.SoftwareTitle);
    // Closes the bold run only for indices up to 7, matching Bold, so the escapes stay paired.
    page += nLanguage > 7 ? u"\n\n" : u"\\b\n\n";
    page += std::u16string(texts.FirstProduct) + u" \\r" + std::u16string(strDriver);
    page += u"\\r\nPellix \\r" + std::u16string(strPellix);
    page += u"\\r\nQZ4 \\r" + std::u16string(strQZ4) + u"\\r";
    return page;
}

std::u16string ProfilePageText(int nLanguage, const LcdProfile& profile, bool bCjk) {
    const LcdPageTexts& texts = LcdTexts(nLanguage);
    // Bold here depends on bCjk rather than on nLanguage, unlike the other pages.
    const std::u16string bold = bCjk ? u"" : u"\\b";
    const std::u16string name =
        DoubleBackslashes(std::u16string_view(profile.Name).substr(0, kMaxProfileName));
    std::u16string page = u"\\c" + bold + name + bold + u"\\r" +
                          std::u16string(LcdFormatTag(profile.Transfer)) + u"\\r\n\\c" + bold + u" ";
    // A profile without a Link value shows the literal "Unknown".
    page += profile.Link ? DoubleBackslashes(LinkDestination(*profile.Link)) : std::u16string(u"Unknown");
    page += u"\n";
    // A value outside 0 to 3, such as 7, falls back to 0, so the index into ColourModes stays in
    // range.
    const int mode = profile.ColourMode >= 0 && profile.ColourMode < 4 ? profile.ColourMode : 0;
    page += u" " + DoubleBackslashes(profile.ScanName) + bold + u"\n -" +
            std::u16string(texts.ColourModes[static_cast<std::size_t>(mode)]) + u" " +
            Decimal(static_cast<int>(profile.Resolution)) + std::u16string(texts.ResolutionUnit) + u"\n -";
    // With AutoSize the auto paper name is shown and the width and height are not looked up.
    page += profile.AutoSize ? LcdPaperName(kLcdAutoPaper, nLanguage)
                             : LcdPaperName(LcdPaperIndex(profile.Width, profile.Height), nLanguage);
    return page;
}
