#pragma once
#include <string_view>
#include "support/suite_types.h"

// The limits of the device's two power times in minutes (sleep, and power off), process-wide: loaded at
// every open from the device description, the location and the registry (LoadTimeoutLimits), read by the
// settings documents and by the open sequence that enforces them on the device. Any thread.
struct PowerTimeLimits {
    WORD sleepMinimum;
    WORD sleepMaximum;
    WORD sleepDefault;
    WORD offMinimum;
    WORD offMaximum;
    WORD offDefault;

    friend bool operator==(const PowerTimeLimits&, const PowerTimeLimits&) = default;
};

// What the process starts with.
inline constexpr PowerTimeLimits kInitialPowerTimeLimits{0, 240, 15, 0, 4320, 0};

PowerTimeLimits GetPowerTimeLimits();

// Flags of LoadTimeoutLimits.
inline constexpr DWORD kOffLimitsRead = 1;
inline constexpr DWORD kSleepLimitsRead = 2;

// Loads the limits. `description` is the text of the device description, null when it could not be
// loaded (then nothing changes and the answer is 0). From its HardwareSettings: the off limits when
// `OffTimeout/Range/Value` is there (minimum and default 0 in the locations 39, 166 and 244 and when the
// location is unknown, else 30 and 240; maximum from the description), the sleep limits when
// `SleepTimeout/Range/Value` is there. Then the override of "Software\Brantomel\" + `halModel` +
// "\SleepTime\" (32-bit view): its DWORDs `Min` and `Max` replace the sleep limits when both are present,
// neither exceeds 65535 and Max >= Min. Last the sleep default is brought into the sleep limits.
DWORD LoadTimeoutLimits(const char16_t* description, std::u16string_view halModel);
