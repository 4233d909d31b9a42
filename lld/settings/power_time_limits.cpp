/*
 * Builds the process-wide sleep and power-off limits at each open from the device description, the
 * user's location and a registry override, and serves them through the device-data lock.
 * LoadTimeoutLimits starts from the limits already stored, so a value the description lacks keeps
 * what the previous load left. RangeValue reads one node's attributes, and SleepTimeOverride reads
 * the registry pair.
 */
#include "lld/settings/power_time_limits.h"

#include <libxml/parser.h>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include "lld/settings/device_data_cache.h"
#include "lld/settings/libxml_owners.h"
#include "platform/base/utf.h"
#include "platform/locale/geo_id.h"
#include "support/driver_registry_values.h"

namespace {

constexpr WORD kOffMaximum = 4320;
constexpr WORD kSleepMaximum = 240;
constexpr WORD kSleepDefault = 15;
constexpr plat::GEOID kUnknownLocation = 244;

// The numeric attributes of one Range value of the description.
class RangeValue final {
  public:
    // A null document or context, or an empty match, leaves node_ null, so exists() is false.
    RangeValue(xmlDoc* doc, const char* xpath) {
        if (!doc) return;
        LibxmlContext context(xmlXPathNewContext(doc));
        if (!context) return;
        // object_ owns the XPath result, while node_ points into the document, which must outlive
        // this object.
        object_.reset(xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath), context.get()));
        if (object_ && object_->type == XPATH_NODESET && object_->nodesetval &&
            object_->nodesetval->nodeNr > 0)
            node_ = object_->nodesetval->nodeTab[0];
    }

    bool exists() const { return node_ != nullptr; }

    // The attribute as a 16-bit number, or `fallback` when it is missing or not one.
    WORD number(const char* name, WORD fallback) const {
        LibxmlChars text(xmlGetProp(node_, reinterpret_cast<const xmlChar*>(name)));
        if (!text) return fallback;
        const std::string_view digits(reinterpret_cast<const char*>(text.get()));
        WORD value = 0;
        // Only a whole decimal string in 0..65535 is accepted. "300" gives 300, while "70000" (out
        // of range), "15m" (trailing text), "" and "+5" give the fallback.
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return error == std::errc() && end == digits.data() + digits.size() ? value : fallback;
    }

  private:
    LibxmlObject object_;
    xmlNode* node_ = nullptr;
};

// Locations whose rules allow a device that never powers itself off.
bool AllowsNoPowerOff(plat::GEOID location) {
    return location == 39 || location == 166 || location == 244;
}

// The registry's sleep-time limits for the model, when both are there and usable.
std::optional<std::pair<WORD, WORD>> SleepTimeOverride(std::u16string_view halModel) {
    const std::u16string key = u"Software\\Brantomel\\" + std::u16string(halModel) + u"\\SleepTime\\";
    const auto minimum = ReadMachineDword(key, u"Min", plat::KEY_WOW64_32KEY);
    const auto maximum = ReadMachineDword(key, u"Max", plat::KEY_WOW64_32KEY);
    // Min 5 with Max 3, either value above 65535, or either value missing discards the override.
    if (!minimum || !maximum || *minimum > 0xFFFF || *maximum > 0xFFFF || *maximum < *minimum)
        return std::nullopt;
    return std::pair{static_cast<WORD>(*minimum), static_cast<WORD>(*maximum)};
}

}  // namespace

PowerTimeLimits GetPowerTimeLimits() {
    CDeviceDataLock lock;
    return lock.Limits();
}

DWORD LoadTimeoutLimits(const char16_t* description, std::u16string_view halModel) {
    if (!description) return 0;
    const std::string text = plat::toUtf8(description);
    // If the text does not parse, doc is null and neither range exists, so only the override and
    // the clamping act.
    LibxmlDoc doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // GetPowerTimeLimits releases its own lock on return, so the lock taken at the end does not
    // meet a held, non-recursive mutex.
    PowerTimeLimits limits = GetPowerTimeLimits();
    DWORD flags = 0;

    const RangeValue off(doc.get(), "//HardwareSettings/OffTimeout/Range/Value");
    if (off.exists()) {
        plat::GEOID location = plat::GetUserGeoID(plat::GEOCLASS_NATION);
        // An unavailable location becomes 244, which AllowsNoPowerOff accepts, so the minimum and
        // default become 0.
        if (location == plat::GEOID_NOT_AVAILABLE) location = kUnknownLocation;
        const bool noPowerOff = AllowsNoPowerOff(location);
        limits.offMinimum = noPowerOff ? 0 : 30;
        limits.offDefault = noPowerOff ? 0 : 240;
        limits.offMaximum = off.number("Maximum", kOffMaximum);
        flags |= kOffLimitsRead;
    }

    const RangeValue sleep(doc.get(), "//HardwareSettings/SleepTimeout/Range/Value");
    if (sleep.exists()) {
        limits.sleepMinimum = sleep.number("Minimum", 0);
        limits.sleepMaximum = sleep.number("Maximum", kSleepMaximum);
        limits.sleepDefault = sleep.number("Default", kSleepDefault);
        flags |= kSleepLimitsRead;
    }

    // The override replaces only the sleep minimum and maximum; the default comes from the
    // description or from the earlier load.
    if (const auto override = SleepTimeOverride(halModel)) {
        limits.sleepMinimum = override->first;
        limits.sleepMaximum = override->second;
    }
    // Raising comes before lowering, so when the maximum is below the minimum the default ends at
    // the maximum: min 10, max 5 and default 15 give 5.
    if (limits.sleepDefault < limits.sleepMinimum) limits.sleepDefault = limits.sleepMinimum;
    if (limits.sleepDefault > limits.sleepMaximum) limits.sleepDefault = limits.sleepMaximum;

    // Stored whole under the device-data lock, so two opens in one process never tear a limit.
    CDeviceDataLock lock;
    lock.Limits() = limits;
    return flags;
}
