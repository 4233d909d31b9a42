#include "lld/core/exif_texts.h"

#include "platform/base/utf.h"

namespace {

// The longest prefix of `text` of at most `limit` bytes that does not end inside a UTF-8 sequence.
std::string CapUtf8(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

}  // namespace

ExifTexts MakeExifTexts(std::u16string_view friendlyName) {
    const std::size_t cut = friendlyName.find(u" #");
    ExifTexts texts;
    texts.model = CapUtf8(plat::toUtf8(friendlyName.substr(0, cut)), kExifModelLimit);
    texts.make = texts.model.find("Telqa") != std::string::npos ? "Telqa" : "Brantomel";
    return texts;
}
