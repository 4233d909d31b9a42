/*
 * Parses a registration script into a tree of ScriptKey nodes without touching the registry.
 * parseScript splits the script into lines, skips blank and '#' lines, handles "}" itself, and
 * passes every other line to parseStatement. parseStatement reads tokens through a LineReader.
 * Open blocks are tracked on a stack of pointers: a key line ending in '{' pushes its node and "}"
 * pops it. Quoted texts have their %NAME% replacements made as they are read, and the first
 * failure ends parsing with a "line N: reason" message.
 */
#include "platform/com/registrar_script.h"

#include "platform/base/utf.h"
#include "platform/registry/registry.h"

namespace plat::detail {
namespace {

// Reads the statements of one line, token by token.
class LineReader final {
  public:
    // The reader keeps only views, so the line and the table must outlive it. at_ starts at 0 and
    // never moves back.
    LineReader(std::u16string_view line, std::span<const Replacement> replacements)
        : line_(line), replacements_(replacements) {}

    bool atEnd() {
        // Spaces, tabs and carriage returns are skipped, so a line ending in "\r\n" also reaches
        // its end.
        skipSpaces();
        return at_ == line_.size();
    }
    // A bare word (letters, digits) or one punctuation character; empty at the end of the line.
    std::u16string_view word() {
        skipSpaces();
        const std::size_t start = at_;
        while (at_ < line_.size() && isWordChar(line_[at_]))
            ++at_;
        // When no word character is at hand, one other character is taken as a token. A quote is
        // the exception: it gives an empty token so that text() can read it.
        if (at_ == start && at_ < line_.size() && line_[at_] != u'"') ++at_;
        return line_.substr(start, at_ - start);
    }
    bool peek(char16_t c) {
        skipSpaces();
        return at_ < line_.size() && line_[at_] == c;
    }
    // A quoted text with its replacements made; `reason` says why there is none.
    std::optional<std::u16string> text(std::u16string& reason) {
        skipSpaces();
        if (at_ == line_.size() || line_[at_] != u'"') {
            reason = u"a quoted text is expected";
            return std::nullopt;
        }
        // The text runs to the next quote, so a text cannot contain a quote.
        const std::size_t close = line_.find(u'"', at_ + 1);
        if (close == line_.npos) {
            reason = u"the text has no closing quote";
            return std::nullopt;
        }
        const std::u16string_view raw = line_.substr(at_ + 1, close - at_ - 1);
        at_ = close + 1;
        return replace(raw, reason);
    }

  private:
    static bool isWordChar(char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    }
    void skipSpaces() {
        while (at_ < line_.size() && (line_[at_] == u' ' || line_[at_] == u'\t' || line_[at_] == u'\r'))
            ++at_;
    }
    // Each %NAME% is looked up in the table, and when a name appears twice the later entry wins.
    // "%%" yields one percent sign, so "100%%" becomes "100%".
    std::optional<std::u16string> replace(std::u16string_view raw, std::u16string& reason) const {
        std::u16string out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != u'%') {
                out += raw[i];
                continue;
            }
            const std::size_t close = raw.find(u'%', i + 1);
            if (close == raw.npos) {
                reason = u"a replacement has no closing %";
                return std::nullopt;
            }
            const std::u16string_view name = raw.substr(i + 1, close - i - 1);
            i = close;
            if (name.empty()) {
                out += u'%';
                continue;
            }
            const Replacement* found = nullptr;
            for (const Replacement& r : replacements_)
                if (r.name == name) found = &r;
            if (!found) {
                reason = u"unknown replacement %" + std::u16string(name) + u"%";
                return std::nullopt;
            }
            out += found->value;
        }
        return out;
    }

    std::u16string_view line_;
    std::span<const Replacement> replacements_;
    std::size_t at_ = 0;
};

// Accepts decimal, or hex after "0x" or "0X" with at least one digit; "0x" alone is read as
// decimal and fails on the x.
std::optional<DWORD> parseNumber(std::u16string_view digits) {
    const std::string text = toUtf8(digits);
    if (text.empty()) return std::nullopt;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    unsigned long long value = 0;
    for (std::size_t i = hex ? 2 : 0; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * (hex ? 16 : 10) + digit;
        // Checked after each digit, so the value never exceeds 32 bits before the next
        // multiplication by at most 16; "4294967296" fails on its last digit.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<DWORD>(value);
}

// Parses one statement that is not "}"; an opened block is pushed on `open`. Empty reason: done.
std::u16string parseStatement(LineReader& reader, std::vector<ScriptKey*>& open,
                              std::vector<ScriptKey>& top) {
    std::u16string reason;
    std::u16string_view word = reader.word();
    ScriptKey::Mark mark = ScriptKey::Mark::None;
    if (word == u"replace" || word == u"keep") {
        mark = word == u"replace" ? ScriptKey::Mark::Replace : ScriptKey::Mark::Keep;
        word = reader.word();
        if (word != u"key") return u"\"key\" is expected after the mark";
    }
    if (word == u"key") {
        ScriptKey key;
        key.mark = mark;
        const auto name = reader.text(reason);
        if (!name) return reason;
        // Rejects an empty name, and also one starting or ending with a backslash.
        if (name->empty() || name->front() == u'\\' || name->back() == u'\\') return u"the key name is empty";
        key.name = *name;
        if (reader.peek(u'=')) {
            // Consumes the "=" that peek saw.
            reader.word();
            const auto value = reader.text(reason);
            if (!value) return reason;
            key.defaultValue = *value;
        }
        const bool block = reader.peek(u'{');
        if (block) reader.word();
        if (!reader.atEnd()) return u"the line goes on after the key";
        // A key goes into the innermost open block, or to the top level when none is open.
        std::vector<ScriptKey>& siblings = open.empty() ? top : open.back()->keys;
        siblings.push_back(std::move(key));
        // The pointer is taken after the node is stored, so it names the node in its vector.
        if (block) open.push_back(&siblings.back());
        return {};
    }
    if (word == u"value") {
        // A value belongs to the innermost open key, so it needs an open block.
        if (open.empty()) return u"a value outside a key";
        ScriptKey::Value value{};
        const auto name = reader.text(reason);
        if (!name) return reason;
        value.name = *name;
        // The "=" must be its own token, which word() returns as one punctuation character.
        if (reader.word() != u"=") return u"\"=\" is expected after the value name";
        if (reader.peek(u'"')) {
            const auto text = reader.text(reason);
            if (!text) return reason;
            value.type = REG_SZ;
            value.text = *text;
        } else if (reader.word() == u"dword") {
            const auto number = parseNumber(reader.word());
            if (!number) return u"the dword is not a number of 32 bits";
            value.type = REG_DWORD;
            value.number = *number;
        } else {
            return u"a quoted text or \"dword\" is expected";
        }
        if (!reader.atEnd()) return u"the line goes on after the value";
        open.back()->values.push_back(std::move(value));
        return {};
    }
    return u"unknown statement \"" + std::u16string(word) + u"\"";
}

}  // namespace

std::optional<std::vector<ScriptKey>> parseScript(std::u16string_view script,
                                                  std::span<const Replacement> replacements,
                                                  std::u16string& error) {
    std::vector<ScriptKey> top;
    // Pointers into the vectors stay valid: a block's siblings are never appended to while it is open.
    std::vector<ScriptKey*> open;
    std::size_t lineNumber = 0;
    const auto fail = [&](std::u16string_view reason) {
        error = u"line " + toUtf16(std::to_string(lineNumber)) + u": " + std::u16string(reason);
        return std::nullopt;
    };
    // The <= test gives a last, empty line after a final newline, which is then skipped; an empty
    // script yields one empty line and an empty list.
    for (std::size_t start = 0; start <= script.size();) {
        std::size_t end = script.find(u'\n', start);
        if (end == script.npos) end = script.size();
        const std::u16string_view line = script.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        LineReader reader(line, replacements);
        // '#' counts only as the first character after any leading spaces.
        if (reader.atEnd() || reader.peek(u'#')) continue;
        if (reader.peek(u'}')) {
            reader.word();
            if (open.empty()) return fail(u"\"}\" closes no key");
            if (!reader.atEnd()) return fail(u"the line goes on after \"}\"");
            open.pop_back();
            continue;
        }
        if (const std::u16string reason = parseStatement(reader, open, top); !reason.empty())
            return fail(reason);
    }
    // A block still open at the end of the script fails with the last line's number.
    if (!open.empty()) return fail(u"the key \"" + open.back()->name + u"\" is not closed");
    return top;
}

}  // namespace plat::detail
