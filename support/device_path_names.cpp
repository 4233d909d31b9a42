/*
 * Derives the suite's object names from a device interface path by plain text operations. The
 * instance part and the present-event text come from the platform's path readers; the token names
 * keep only ASCII letters and digits of the whole path.
 */
#include "support/device_path_names.h"

#include <algorithm>
#include "platform/base/ascii_case.h"
#include "platform/devices/device_interface_path.h"

std::optional<std::u16string> devicePresentEventName(std::u16string_view path) {
    const auto idsAndInstance = plat::idsAndInstanceText(path);
    if (!idsAndInstance) return std::nullopt;
    std::u16string middle(*idsAndInstance);
    // For example, "vid_0001&pid_0002" becomes "VID_0001_PID_0002".
    std::ranges::transform(middle, middle.begin(),
                           [](char16_t c) { return c == u'&' ? u'_' : plat::asciiUpper(c); });
    return u"Global\\ZRN_" + middle + u"_ON";
}

std::u16string deviceInstanceId(std::u16string_view path) {
    // A path without "pid_" gives an empty instance part, so scannerSemaphoreName then returns the
    // prefix alone.
    return std::u16string(plat::instanceAfterProductId(path).value_or(std::u16string_view()));
}

std::u16string lettersAndDigits(std::u16string_view text) {
    std::u16string out;
    // Only ASCII ranges are tested, so '#', '\', '{', '-' and any non-ASCII character are dropped.
    for (char16_t c : text)
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) out += c;
    return out;
}

std::u16string scannerSemaphoreName(std::u16string_view prefix, std::u16string_view path) {
    return std::u16string(prefix) + deviceInstanceId(path);
}

std::u16string oldDriverTokenName(std::u16string_view prefix, std::u16string_view path) {
    return std::u16string(prefix) + lettersAndDigits(path);
}

std::u16string buttonThreadTokenName(std::u16string_view path) {
    return u"Global\\" + lettersAndDigits(path) + u"_ButtonThreadEvent";
}
