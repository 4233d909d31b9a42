/*
 * Keeps the process's installed USB topology behind a mutex. When none is installed, it falls back
 * to a system topology, built once, that chains the simulated and sysfs back ends through a
 * combining topology. The combining topology numbers host controllers across its parts in order.
 * It maps a global number to a part by subtracting the counts of the parts before it, then reopens
 * that controller there as "\\.\HCD<local>". Hub names are tried in each part until one opens. The
 * detail helpers parse the two device-name shapes and build the imaging driver key names the back
 * ends share.
 */
#include "platform/usb/usb_topology.h"

#include <utility>
#include "platform/base/format.h"
#include "platform/base/mutex.h"
#include "platform/devices/device_key.h"

namespace plat {

// imageDriverKeyName puts this in front of a device key name; the trailing backslash separates the
// two.
const char16_t* const kImageDriverKeyPrefix = u"{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\";

namespace {

constexpr std::u16string_view kDevicePrefix = u"\\\\.\\";
// This begins with the device prefix, so a controller name also passes hubNameOf's prefix test;
// only hostControllerNumber tells the two shapes apart.
constexpr std::u16string_view kHostControllerPrefix = u"\\\\.\\HCD";

// The process-wide slot that setUsbTopology fills; a null topology means none is installed.
struct Installed {
    Mutex mutex;
    std::shared_ptr<UsbTopology> topology PLAT_GUARDED_BY(mutex);
};

Installed& installed() {
    static Installed* i = new Installed;  // never destroyed: late callers during exit still walk
    return *i;
}

class CombinedUsbTopology final : public UsbTopology {
  public:
    explicit CombinedUsbTopology(std::vector<std::shared_ptr<UsbTopology>> parts)
        : parts_(std::move(parts)) {}

    // Each part is asked afresh, so the sum may differ from the counts openHostController sees a
    // moment later.
    unsigned hostControllerCount() override {
        unsigned count = 0;
        for (const auto& part : parts_)
            count += part->hostControllerCount();
        return count;
    }

    // Each back end counts its controllers afresh, so a controller that comes or goes between two opens
    // shifts the numbers of those after it, as a controller arriving during a walk would.
    std::unique_ptr<UsbHostController> openHostController(std::u16string_view deviceName) override {
        // Worked example: with parts counting 2 and 3, "\\.\HCD3" is not below 0 + 2, so first
        // becomes 2; then 3 < 2 + 3, and "\\.\HCD1" is opened in the second part.
        const std::optional<unsigned> number = detail::hostControllerNumber(deviceName);
        if (!number) return nullptr;
        unsigned first = 0;
        for (const auto& part : parts_) {
            const unsigned count = part->hostControllerCount();
            if (*number < first + count)
                return part->openHostController(FormatWC(u"\\\\.\\HCD%u", *number - first));
            first += count;
        }
        // A number past the total, or one past counts that shrank in the meantime, opens nothing.
        return nullptr;
    }

    // The first part whose open succeeds wins, so a name two parts both know resolves to the
    // earlier part.
    std::unique_ptr<UsbHub> openHub(std::u16string_view deviceName) override {
        for (const auto& part : parts_)
            if (std::unique_ptr<UsbHub> hub = part->openHub(deviceName)) return hub;
        return nullptr;
    }

  private:
    const std::vector<std::shared_ptr<UsbTopology>> parts_;
};

}  // namespace

UsbHostController::~UsbHostController() = default;
UsbHub::~UsbHub() = default;
UsbTopology::~UsbTopology() = default;

// An installed topology wins, and the lock is released before the fallback, so building the system
// topology never runs under it.
std::shared_ptr<UsbTopology> currentUsbTopology() {
    {
        Installed& slot = installed();
        MutexLock lock(slot.mutex);
        if (slot.topology) return slot.topology;
    }
    // The simulated tree first: a machine's own controllers then never push the prefix's out of the ten a
    // walk reaches.
    static const std::shared_ptr<UsbTopology> system =
        makeCombinedUsbTopology({makeSimulatedUsbTopology(), makeSysfsUsbTopology()});
    // Static initialisation builds this once, even with concurrent callers, and every caller that
    // finds no installation shares it.
    return system;
}

std::shared_ptr<UsbTopology> setUsbTopology(std::shared_ptr<UsbTopology> topology) {
    Installed& slot = installed();
    MutexLock lock(slot.mutex);
    // The swap happens under the lock and returns the previous topology, so a test can put it
    // back; passing null makes currentUsbTopology fall back to the system one.
    return std::exchange(slot.topology, std::move(topology));
}

std::shared_ptr<UsbTopology> makeCombinedUsbTopology(std::vector<std::shared_ptr<UsbTopology>> parts) {
    return std::make_shared<CombinedUsbTopology>(std::move(parts));
}

namespace detail {

std::optional<unsigned> hostControllerNumber(std::u16string_view deviceName) {
    if (!deviceName.starts_with(kHostControllerPrefix)) return std::nullopt;
    const std::u16string_view digits = deviceName.substr(kHostControllerPrefix.size());
    // At most four digits keeps the number below 10000, so it cannot overflow: "\\.\HCD" alone,
    // "\\.\HCD12a" and "\\.\HCD12345" give nothing, while "\\.\HCD007" gives 7.
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    unsigned number = 0;
    for (const char16_t c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        number = number * 10 + static_cast<unsigned>(c - u'0');
    }
    return number;
}

std::optional<std::u16string_view> hubNameOf(std::u16string_view deviceName) {
    // The bare prefix gives nothing, so an empty hub name never reaches a back end; the result
    // views deviceName and is valid only as long as it is.
    if (!deviceName.starts_with(kDevicePrefix) || deviceName.size() == kDevicePrefix.size())
        return std::nullopt;
    return deviceName.substr(kDevicePrefix.size());
}

std::u16string imageDriverKeyName(std::u16string_view interfacePath) {
    const std::optional<std::u16string> key = deviceKeyOfInterface(interfacePath);
    // The prefix is added only when a device key exists; otherwise the result is empty, which the
    // hub queries return as an empty name rather than a failure.
    return key ? kImageDriverKeyPrefix + *key : std::u16string();
}

}  // namespace detail
}  // namespace plat
