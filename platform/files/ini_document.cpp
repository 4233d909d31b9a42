/*
 * Holds an INI file as its raw lines, each with its own line terminator, so serialize gives back
 * the bytes it parsed apart from any edits. parse records the byte-order mark it saw, and
 * serialize writes the same one back. get and set find a section header by name and scan its key
 * lines up to the next header. Section and key names are trimmed and compared without case.
 */
#include "platform/files/ini_document.h"

#include "platform/base/utf.h"
#include "platform/files/text_encoding.h"

namespace plat::detail {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

std::u16string_view trim(std::u16string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The name of a section header line ("[HAL]"), or nothing.
std::optional<std::u16string_view> sectionOf(std::u16string_view line) {
    line = trim(line);
    // Text after the closing bracket is ignored: "[ HAL ] x" names "HAL".
    if (!line.starts_with(u'[')) return std::nullopt;
    const std::size_t close = line.find(u']');
    if (close == std::u16string_view::npos) return std::nullopt;
    return trim(line.substr(1, close - 1));
}

struct KeyLine {
    std::u16string_view key;
    std::u16string_view value;
};

std::optional<KeyLine> keyOf(std::u16string_view line) {
    const std::u16string_view text = trim(line);
    // Comment lines starting with ';' and lines starting with '[' are not keys, and neither is a
    // line without '='.
    if (text.empty() || text.front() == u';' || text.front() == u'[') return std::nullopt;
    const std::size_t equals = text.find(u'=');
    if (equals == std::u16string_view::npos) return std::nullopt;
    // Only the first '=' splits the line, so "a=b=c" gives key "a" and value "b=c".
    return KeyLine{trim(text.substr(0, equals)), trim(text.substr(equals + 1))};
}

}  // namespace

IniDocument IniDocument::parse(std::string_view bytes) {
    IniDocument doc;
    std::u16string text;
    // The UTF-16 mark is tested first. Without any mark the bytes are read as UTF-8, and encoding_
    // keeps its default.
    if (bytes.starts_with(kUtf16LeMark)) {
        doc.encoding_ = Encoding::Utf16LeWithMark;
        text = fromUtf16LeBytes(bytes.substr(kUtf16LeMark.size()));
    } else if (bytes.starts_with(kUtf8Mark)) {
        doc.encoding_ = Encoding::Utf8WithMark;
        text = toUtf16(bytes.substr(kUtf8Mark.size()));
    } else {
        text = toUtf16(bytes);
    }
    std::u16string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find(u'\n');
        // Splitting at '\n' keeps each "\r\n" whole within its line, and a last line without a
        // terminator stays unterminated.
        const std::size_t length = end == std::u16string_view::npos ? rest.size() : end + 1;
        doc.lines_.emplace_back(rest.substr(0, length));
        rest.remove_prefix(length);
    }
    return doc;
}

std::string IniDocument::serialize() const {
    std::u16string text;
    for (const std::u16string& line : lines_)
        text += line;
    switch (encoding_) {
        case Encoding::Utf16LeWithMark:
            return std::string(kUtf16LeMark) + toUtf16LeBytes(text);
        case Encoding::Utf8WithMark:
            return std::string(kUtf8Mark) + toUtf8(text);
        case Encoding::Utf8:
            break;
    }
    return toUtf8(text);
}

std::u16string IniDocument::lineEnd() const {
    for (const std::u16string& line : lines_)
        if (line.ends_with(u'\n')) return line.ends_with(u"\r\n") ? u"\r\n" : u"\n";
    return u"\r\n";
}

std::optional<std::size_t> IniDocument::findSection(std::u16string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (const auto name = sectionOf(lines_[i]); name && sameNameIgnoringCase(*name, trim(section)))
            return i;
    return std::nullopt;
}

std::optional<std::u16string> IniDocument::get(std::u16string_view section, std::u16string_view key) const {
    const auto header = findSection(section);
    if (!header) return std::nullopt;
    for (std::size_t i = *header + 1; i < lines_.size() && !sectionOf(lines_[i]); ++i) {
        const auto entry = keyOf(lines_[i]);
        if (!entry || !sameNameIgnoringCase(entry->key, trim(key))) continue;
        std::u16string_view value = entry->value;
        // One pair of matching quotes is removed: "\"a b\"" gives "a b", while a lone quote stays
        // as it is.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::u16string(value);
    }
    return std::nullopt;
}

void IniDocument::set(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
    const std::u16string end = lineEnd();
    const auto terminateLine = [&](std::size_t index) {
        // New lines may follow a last line that lacked its terminator, so the terminator is added
        // first to keep the new line from joining it.
        if (index < lines_.size() && !lines_[index].ends_with(u'\n')) lines_[index] += end;
    };
    const auto header = findSection(section);
    if (!header) {
        // A missing section is appended at the end, with the key as its only line.
        if (!lines_.empty()) terminateLine(lines_.size() - 1);
        lines_.push_back(u"[" + std::u16string(trim(section)) + u"]" + end);
        lines_.push_back(std::u16string(trim(key)) + u"=" + std::u16string(value) + end);
        return;
    }
    std::size_t insertAfter = *header;
    for (std::size_t i = *header + 1; i < lines_.size() && !sectionOf(lines_[i]); ++i) {
        const auto entry = keyOf(lines_[i]);
        if (!entry) continue;
        if (sameNameIgnoringCase(entry->key, trim(key))) {
            const std::u16string_view line = lines_[i];
            const std::size_t ending = line.ends_with(u"\r\n") ? 2 : line.ends_with(u'\n') ? 1 : 0;
            // The existing key keeps its spelling and its own line ending, and the value is stored
            // as given, untrimmed.
            lines_[i] = std::u16string(entry->key) + u"=" + std::u16string(value) +
                        std::u16string(line.substr(line.size() - ending));
            return;
        }
        // New keys go after the section's last key line, so comments or blank lines after it stay
        // in front of the next header. When the section has no keys, the line goes right after the
        // header.
        insertAfter = i;
    }
    terminateLine(insertAfter);
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAfter + 1),
                  std::u16string(trim(key)) + u"=" + std::u16string(value) + end);
}

}  // namespace plat::detail
