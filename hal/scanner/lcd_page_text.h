#pragma once
#include <optional>
#include <string>
#include <string_view>
#include "hal/scanner/lcd_state.h"
#include "platform/base/types.h"

// The markup texts of the LCD pages (render_lcd.h), in a page language.

struct LcdCounters {
    int Total = 0;  // the ADF count
    int Pad = 0;
    int Roller = 0;
    int Clean = 0;
};

// The device's counters in its info document: the decimal number right after each element's opening
// tag, 0 when the tag is missing.
LcdCounters ParseLcdCounters(std::u16string_view strInfo);
// The text between `open` and `close` in the info document; empty when either is missing.
std::u16string TextBetween(std::u16string_view strInfo, std::u16string_view open, std::u16string_view close);

// Whether a Pad, Roller or Clean count has reached its maximum, so the page blinks.
bool AnyCounterAtMaximum(const LcdCounters& counters, const LcdCounterMaximums& maximums);
// The counters page. With `pBlink`, the alternate page: the values at their maximum leave only the label.
std::u16string CountersPageText(int nLanguage, const LcdCounters& counters,
                                const LcdCounterMaximums* pBlink = nullptr);
std::u16string DetailsPageText(int nLanguage, std::u16string_view strFirmware, std::u16string_view strSerial);
std::u16string SoftwarePageText(int nLanguage, std::u16string_view strDriver, std::u16string_view strPellix,
                                std::u16string_view strQZ4);

// What one event profile's page shows, as read from the registry.
struct LcdProfile {
    std::u16string Name;
    plat::DWORD Transfer = 0;
    std::optional<std::u16string> Link;
    std::u16string ScanName = u"Ready";
    int ColourMode = 0;  // 0 black and white, 1 grey, 2 colour, 3 automatic colour
    plat::DWORD Resolution = 300;
    bool AutoSize = false;
    plat::DWORD Width = 0;  // thousandths of an inch
    plat::DWORD Height = 0;
};

// The profile's page; `bCjk` leaves out the bold markup.
std::u16string ProfilePageText(int nLanguage, const LcdProfile& profile, bool bCjk);
