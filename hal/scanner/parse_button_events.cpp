// What a Buttons document of the driver reports: a press of the simplex or duplex button, short or long,
// and the function the scanner showed with it.
#include <string>
#include "hal/scanner/zrn_hal_scanner.h"
#include "support/msxml6_store_stl.h"

namespace {

constexpr plat::LONG kSimplexButton = 2;
constexpr plat::LONG kDuplexButton = 3;

// The function of the context's `Function` attribute; `dwFunction` stays when it has none.
bool ReadFunction(MSXML6StoreSTL& store, plat::DWORD& dwFunction) {
    std::u16string value;
    if (!store.GetAttribute(u"Function", value)) return false;
    dwFunction = static_cast<plat::DWORD>(store.GetAttributeInt(u"Function", 0));
    return true;
}

bool Parse(std::u16string_view strButtons, ButtonEvents& events) {
    MSXML6StoreSTL store;
    const std::u16string text(strButtons);
    if (!store.Initialize() || !store.ParseXML(text.c_str())) return false;
    if (store.SetContext(u"/Buttons/Event")) return ReadFunction(store, events.dwFunction);
    if (!store.SetContext(u"/Buttons/Button")) return false;
    const plat::LONG id = store.GetAttributeInt(u"ID", -1);
    if (id != kSimplexButton && id != kDuplexButton) return false;
    events.dwSimplex = id == kSimplexButton ? 1 : 0;
    events.dwDuplex = id == kDuplexButton ? 1 : 0;
    if (!store.SetContext(u"/Buttons/Button/Event")) return false;
    ReadFunction(store, events.dwFunction);
    std::u16string press;
    store.GetString(press);
    if (press == u"Long") {
        events.dwLong = 1;
        return true;
    }
    return press == u"Short";
}

}  // namespace

bool CZRNHALScanner::ParseButtonEvents(std::u16string_view strButtons, ButtonEvents& events) {
    events = ButtonEvents{};
    if (Parse(strButtons, events)) return true;
    // A document that reports no press counts as nothing pressed, so it never fires an event.
    events.dwSimplex = events.dwDuplex = events.dwLong = 0;
    return false;
}
