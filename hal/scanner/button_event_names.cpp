/*
 * Builds the names of the Global named events shared with the scan-and-send application. Each name
 * joins the module's class id, the scanner's friendly name and, for a mode event, the mode, the
 * function and a running index.
 */
#include "hal/scanner/button_event_names.h"

#include "platform/base/format.h"

namespace {

// The class id of the scan-and-send hardware module, whose events these are.
constexpr char16_t kAppModuleClassId[] = u"55C04371-8CF1-4E73-84B0-6F597A60D323";

struct ModeName {
    const char16_t* text;
    plat::LONG firstIndex;  // the index of function 1
};

ModeName NameOf(ButtonEventMode mode) {
    switch (mode) {
        case ButtonEventMode::Simplex:
            return {u"SIMPLEX", 0};
        case ButtonEventMode::Duplex:
            // Duplex functions follow the eight Simplex ones; FrontFeed follows at 16.
            return {u"DUPLEX", 8};
        case ButtonEventMode::FrontFeed:
            // FrontFeed and any value outside the switch both fall through to the FRONT_FEED
            // entry.
            break;
    }
    return {u"FRONT_FEED", 16};
}

}  // namespace

std::u16string ConfigureEventName(std::u16string_view strFriendlyName) {
    return plat::FormatWC(u"Global\\{%s}!%s!Configure", kAppModuleClassId, strFriendlyName);
}

std::u16string ModeEventName(std::u16string_view strFriendlyName, ButtonEventMode mode,
                             plat::DWORD dwFunction) {
    const ModeName name = NameOf(mode);
    const auto function = static_cast<plat::LONG>(dwFunction);
    // Index = function - 1 + firstIndex. For Duplex on function 3 the name ends "DUPLEX:F3!10",
    // because 3 - 1 + 8 = 10. Function 0 gives one below firstIndex.
    return plat::FormatWC(u"Global\\{%s}!%s!%s:F%d!%d", kAppModuleClassId, strFriendlyName, name.text,
                          function, function - 1 + name.firstIndex);
}
