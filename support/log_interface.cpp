/*
 * Default pieces of the logger interface. Level cells come from the module's feature-level
 * registry, formatting uses the current locale, and timestamps are local time with milliseconds.
 * The module's single logger holder is kept as a function-local static.
 */
#include "support/log_interface.h"

#include <chrono>
#include <ctime>
#include <new>
#include "platform/base/utf.h"
#include "support/feature_levels.h"

LevelCell* CLogInterface::GetLevelCell(std::u16string feature) {
    return FindOrAddFeatureLevel(std::move(feature));
}

std::u16string CLogInterface::FormatV(CLogInterface* /*logger*/, const char16_t* format, FormatArgs args) {
    // A null format gives an empty string.
    if (!format) return {};
    try {
        return plat::formatWide(plat::FormatLocale::Current, format, args);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::u16string CLogInterface::GetTimestamp(CLogInterface* /*logger*/) {
    const auto now = std::chrono::system_clock::now();
    const auto sinceEpoch = now.time_since_epoch();
    // The milliseconds within the second. Before the epoch the remainder is negative, and 1000 is
    // added back below.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return plat::toUtf16(std::string_view(text, n)) +
           plat::FormatWC(u":%03d", static_cast<int>(millis < 0 ? millis + 1000 : millis));
}

CLogInterfacePtr* GetLogObjectHolder() {
    // Created on first call; every caller shares this one holder.
    static CLogInterfacePtr holder;
    return &holder;
}
