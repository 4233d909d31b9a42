#pragma once
// The fields of the driver's metadata and result documents, read by element name.
#include <cstdlib>
#include <string>
#include <string_view>
#include "platform/base/utf.h"

namespace kdx::testing {

// The text of the first element `name` in `doc`; "(none)" when there is none.
inline std::u16string Element(std::u16string_view doc, std::u16string_view name) {
    const std::u16string open = u"<" + std::u16string(name) + u">",
                         close = u"</" + std::u16string(name) + u">";
    const auto from = doc.find(open);
    if (from == std::u16string_view::npos) return u"(none)";
    const auto start = from + open.size();
    return std::u16string(doc.substr(start, doc.find(close, start) - start));
}

// That element's text as a decimal number; 0 when it is none.
inline long Value(std::u16string_view doc, std::u16string_view name) {
    return std::strtol(plat::toUtf8(Element(doc, name)).c_str(), nullptr, 10);
}

}  // namespace kdx::testing
