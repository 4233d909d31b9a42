/*
 * Builds and parses imaging interface paths, and offers looser readings of their text.
 * makeDeviceInterfacePath and parseDeviceInterfacePath are the strict pair: the builder writes
 * lower-case hex and the parser accepts either case, so a built path parses back to its id. The
 * other readers search for their marks anywhere in the text, some after ASCII lower-casing and
 * some case-sensitively, and check little of the form. imagingPathOfUsbInterfaceName rewrites a
 * USB device interface name into an imaging path.
 */
#include "platform/devices/device_interface_path.h"

#include <algorithm>
#include "platform/base/ascii_case.h"
#include "platform/base/format.h"

namespace plat {
namespace {

constexpr std::u16string_view kPrefix = u"\\\\?\\usb#";
constexpr std::u16string_view kClassSuffixLower = u"#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
constexpr std::u16string_view kUsbDeviceClass = u"{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
// The class id without its leading '#', used as the replacement text in
// imagingPathOfUsbInterfaceName.
constexpr std::u16string_view kImageClass = kClassSuffixLower.substr(1);

// The value of a hexadecimal digit in either case; -1 for any other character.
int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Four hex digits in either case.
std::optional<std::uint16_t> readHex4(std::u16string_view text) {
    if (text.size() != 4) return std::nullopt;
    unsigned value = 0;
    for (char16_t c : text) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        // Exactly four digits give at most 0xFFFF, so the cast cannot lose bits.
        value = value * 16 + static_cast<unsigned>(d);
    }
    return static_cast<std::uint16_t>(value);
}

// The hex digits of `text` from `at` on, as a 32-bit number; `at` ends after the last digit.
std::uint32_t readHexRun(std::u16string_view text, std::size_t& at) {
    std::uint32_t value = 0;
    // The number of digits read has no limit; past eight, the unsigned arithmetic wraps modulo
    // 2^32. With no digit the result is 0 and `at` is unchanged, which callers use to detect a
    // missing number.
    for (int d; at < text.size() && (d = hexDigit(text[at])) >= 0; ++at)
        value = value * 16 + static_cast<std::uint32_t>(d);
    return value;
}

}  // namespace

std::u16string makeDeviceInterfacePath(const UsbInterfaceId& id) {
    // Checked first because an empty or separator-holding instance would not parse back to the
    // same id.
    if (id.instance.empty() || id.instance.find_first_of(u"#\\") != std::u16string::npos) return {};
    return FormatWC(u"\\\\?\\usb#vid_%04x&pid_%04x#%s#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", id.vendorId,
                    id.productId, id.instance);
}

std::optional<UsbInterfaceId> parseDeviceInterfacePath(std::u16string_view path) {
    // \\?\usb# vid_XXXX & pid_XXXX # instance #{class}
    if (!equalsIgnoringAsciiCase(path.substr(0, kPrefix.size()), kPrefix)) return std::nullopt;
    // The size check keeps the suffix position from being computed for a path shorter than the
    // suffix.
    if (path.size() < kClassSuffixLower.size() ||
        !equalsIgnoringAsciiCase(path.substr(path.size() - kClassSuffixLower.size()), kClassSuffixLower))
        return std::nullopt;
    std::u16string_view middle =
        path.substr(kPrefix.size(), path.size() - kPrefix.size() - kClassSuffixLower.size());
    // "vid_XXXX&pid_XXXX#instance"
    if (middle.size() < 19 || !equalsIgnoringAsciiCase(middle.substr(0, 4), u"vid_") || middle[8] != u'&' ||
        !equalsIgnoringAsciiCase(middle.substr(9, 4), u"pid_") || middle[17] != u'#')
        return std::nullopt;
    const auto vid = readHex4(middle.substr(4, 4));
    const auto pid = readHex4(middle.substr(13, 4));
    const std::u16string_view instance = middle.substr(18);
    // The same instance rule as the builder, so every parsed id rebuilds to a path.
    if (!vid || !pid || instance.empty() || instance.find_first_of(u"#\\") != std::u16string_view::npos)
        return std::nullopt;
    return UsbInterfaceId{*vid, *pid, std::u16string(instance)};
}

std::optional<std::u16string_view> idsAndInstanceText(std::u16string_view path) {
    // ASCII case folding keeps every position, so the marks found in the lowered copy mark the path.
    const std::u16string lowered = asciiLowered(path);
    const std::size_t vid = lowered.find(u"vid_");
    const std::size_t suffix = lowered.find(kClassSuffixLower);
    // The search ignores case through the lowered copy, but the returned view slices the original
    // `path` and keeps its spelling. The view borrows `path`, not the local copy.
    if (vid == std::u16string::npos || suffix == std::u16string::npos || suffix < vid) return std::nullopt;
    return path.substr(vid, suffix - vid);
}

std::optional<std::u16string_view> instanceAfterProductId(std::u16string_view path) {
    // Case-sensitive on the original text, so "PID_" is not found.
    const std::size_t pid = path.find(u"pid_");
    if (pid == std::u16string_view::npos) return std::nullopt;
    std::u16string_view rest = path.substr(pid);
    const std::size_t firstHash = rest.find(u'#');
    if (firstHash == std::u16string_view::npos) return std::nullopt;
    rest = rest.substr(firstHash + 1);
    // With no second '#', the rest of the path is the instance; "pid_0001#abc" gives "abc".
    return rest.substr(0, rest.find(u'#'));
}

std::optional<std::uint32_t> productIdAfterFirstPid(std::u16string_view path) {
    std::size_t at = path.find(u"pid_");
    if (at == std::u16string_view::npos) return std::nullopt;
    at += 4;
    // Reads as many digits as follow, so "pid_12345" gives 0x12345.
    return readHexRun(path, at);
}

std::optional<UsbIds> usbIdsAtFirstVid(std::u16string_view path) {
    constexpr std::size_t kIdCharacters = 17;  // "vid_xxxx&pid_xxxx"
    const std::u16string lowered = asciiLowered(path);
    const std::size_t vid = lowered.find(u"vid_");
    if (vid == std::u16string::npos) return std::nullopt;
    // Only 17 characters are examined, which bounds the product digits. In "vid_04a9&pid_12345"
    // the window ends at "1234", so the product id read is 0x1234.
    const std::u16string_view text = std::u16string_view(lowered).substr(vid, kIdCharacters);
    std::size_t at = 4;
    UsbIds ids;
    ids.vendorId = readHexRun(text, at);
    // If `at` is still 4, no vendor digit was read.
    if (at == 4 || text.substr(at, 5) != u"&pid_") return std::nullopt;
    at += 5;
    const std::size_t productStart = at;
    ids.productId = readHexRun(text, at);
    if (at == productStart) return std::nullopt;
    return ids;
}

bool holdsUsbIdText(std::u16string_view path, std::u16string_view mark, std::uint32_t id) {
    // FormatWC's %04x writes lower case, so a path holding "VID_E9D2" does not match mark "vid_"
    // with id 0xe9d2.
    return path.find(std::u16string(mark) + FormatWC(u"%04x", id)) != std::u16string_view::npos;
}

std::u16string imagingPathOfUsbInterfaceName(std::u16string_view name) {
    // The minimum of two npos values is npos; otherwise it picks whichever spelling comes earlier.
    const std::size_t at = std::min(name.find(u"\\USB"), name.find(u"\\usb"));
    if (at == std::u16string_view::npos) return {};
    std::u16string path = u"\\\\?" + asciiLowered(name.substr(at));
    // Both class strings have the same length, and pos moves past each inserted class, so the scan
    // never re-reads replaced text.
    for (std::size_t pos = 0; (pos = path.find(kUsbDeviceClass, pos)) != std::u16string::npos;
         pos += kImageClass.size())
        path.replace(pos, kUsbDeviceClass.size(), kImageClass);
    return path;
}

}  // namespace plat
