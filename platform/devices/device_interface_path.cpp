#include "platform/devices/device_interface_path.h"

#include "platform/base/format.h"

namespace plat {
namespace {

constexpr std::u16string_view kPrefix = u"\\\\?\\usb#";
constexpr std::u16string_view kClassSuffixUpper = u"#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

char16_t upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// Four hex digits in either case.
std::optional<std::uint16_t> readHex4(std::u16string_view text) {
    if (text.size() != 4) return std::nullopt;
    unsigned value = 0;
    for (char16_t c : text) {
        unsigned d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + d;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::u16string makeDeviceInterfacePath(const UsbInterfaceId& id) {
    if (id.instance.empty() || id.instance.find_first_of(u"#\\") != std::u16string::npos) return {};
    return FormatWC(u"\\\\?\\usb#vid_%04x&pid_%04x#%s#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", id.vendorId,
                    id.productId, id.instance);
}

std::optional<UsbInterfaceId> parseDeviceInterfacePath(std::u16string_view path) {
    // \\?\usb# vid_XXXX & pid_XXXX # instance #{class}
    if (!equalsIgnoringAsciiCase(path.substr(0, kPrefix.size()), kPrefix)) return std::nullopt;
    if (path.size() < kClassSuffixUpper.size() ||
        !equalsIgnoringAsciiCase(path.substr(path.size() - kClassSuffixUpper.size()), kClassSuffixUpper))
        return std::nullopt;
    std::u16string_view middle =
        path.substr(kPrefix.size(), path.size() - kPrefix.size() - kClassSuffixUpper.size());
    // "vid_XXXX&pid_XXXX#instance"
    if (middle.size() < 19 || !equalsIgnoringAsciiCase(middle.substr(0, 4), u"vid_") || middle[8] != u'&' ||
        !equalsIgnoringAsciiCase(middle.substr(9, 4), u"pid_") || middle[17] != u'#')
        return std::nullopt;
    const auto vid = readHex4(middle.substr(4, 4));
    const auto pid = readHex4(middle.substr(13, 4));
    const std::u16string_view instance = middle.substr(18);
    if (!vid || !pid || instance.empty() || instance.find_first_of(u"#\\") != std::u16string_view::npos)
        return std::nullopt;
    return UsbInterfaceId{*vid, *pid, std::u16string(instance)};
}

}  // namespace plat
