#include "support/device_path_names.h"

namespace {

constexpr std::u16string_view kClassSuffixUpper = u"#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

std::u16string upperAscii(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return out;
}

}  // namespace

std::optional<std::u16string> devicePresentEventName(std::u16string_view path) {
    const std::u16string upperPath = upperAscii(path);
    const std::size_t vid = upperPath.find(u"VID_");
    const std::size_t suffix = upperPath.find(kClassSuffixUpper);
    if (vid == std::u16string::npos || suffix == std::u16string::npos || suffix < vid) return std::nullopt;
    std::u16string middle = upperPath.substr(vid, suffix - vid);
    for (char16_t& c : middle)
        if (c == u'&') c = u'_';
    return u"Global\\ZRN_" + middle + u"_ON";
}

std::u16string deviceInstanceId(std::u16string_view path) {
    const std::size_t pid = path.find(u"pid_");
    if (pid == std::u16string_view::npos) return {};
    std::u16string_view rest = path.substr(pid);
    const std::size_t firstHash = rest.find(u'#');
    if (firstHash == std::u16string_view::npos) return {};
    rest = rest.substr(firstHash + 1);
    return std::u16string(rest.substr(0, rest.find(u'#')));
}

std::u16string lettersAndDigits(std::u16string_view text) {
    std::u16string out;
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
