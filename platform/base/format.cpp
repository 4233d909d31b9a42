/*
 * Implements the wide printf-style formatter. formatWide builds a Formatter for one call, and its
 * run copies literal text and hands each '%' to convert. convert parses flags, width, precision
 * and size into a Conversion, reading '*' values from the argument list. emit then dispatches on
 * the letter to integer, character, text, pointer or real, which print through pad. Arguments are
 * handed out strictly in order by next, so any conversion that reads one, including %n and '*'
 * fields, shifts the ones after it.
 */
#include "platform/base/format.h"

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include "platform/base/utf.h"

namespace plat {

// Signed values were stored sign-extended to 64 bits, so truncated can cut them to any smaller
// width. Real and text kinds yield 0, which makes a '*' width taken from them 0.
std::uint64_t FormatArg::bits() const noexcept {
    switch (kind_) {
        case Kind::Signed:
        case Kind::Unsigned:
            return bits_;
        case Kind::Pointer:
            return reinterpret_cast<std::uintptr_t>(text_);
        default:
            return 0;
    }
}

std::u16string_view FormatArg::wideText() const noexcept {
    if (kind_ != Kind::WideText || !text_) return {};
    const auto* p = static_cast<const char16_t*>(text_);
    // kNulTerminated marks an argument built from a bare char16_t pointer, whose end is found by
    // scanning for the terminator.
    return {p, length_ == kNulTerminated ? wideLength(p) : length_};
}

std::string_view FormatArg::narrowText() const noexcept {
    if (kind_ != Kind::NarrowText || !text_) return {};
    const auto* p = static_cast<const char*>(text_);
    return length_ == kNulTerminated ? std::string_view(p) : std::string_view(p, length_);
}

namespace {

// Default and Long both truncate to 32 bits in truncated; only Wide64 keeps all 64 bits.
enum class Size { Default, Char, Short, Long, Wide64 };

// Widths and precisions are capped here: beyond it they are nonsense, and must not overflow or exhaust
// memory.
constexpr int kMaxWidth = 1 << 20;

// One parsed specification, filled by convert and readSize and read by the printers.
struct Conversion {
    bool left = false, plus = false, blank = false, alternate = false, zero = false;
    int width = 0;
    int precision = -1;  // -1: none given
    Size size = Size::Default;
    bool narrowText = false;  // h size, or %S / %C
    // The letter after the size; integer also reads it to pick base 8, 10 or 16 and the digit
    // case.
    char16_t conversion = 0;
};

// Holds one call's state, the argument cursor and the growing output, so an instance serves a
// single run.
class Formatter {
  public:
    Formatter(FormatLocale locale, std::span<const FormatArg> args) : locale_(locale), args_(args) {}

    // Each pass appends the literal text before the next '%'. convert then consumes the whole
    // specification and returns where literal text resumes; with no '%' left the rest is appended
    // and the loop ends.
    std::u16string run(std::u16string_view format) {
        std::size_t i = 0;
        while (i < format.size()) {
            const std::size_t percent = format.find(u'%', i);
            out_.append(format.substr(
                i, percent == std::u16string_view::npos ? std::u16string_view::npos : percent - i));
            if (percent == std::u16string_view::npos) break;
            i = convert(format, percent);
        }
        return std::move(out_);
    }

  private:
    // Returns null once the arguments run out; every printer treats that like an argument of the
    // wrong kind and prints nothing.
    const FormatArg* next() { return nextArg_ < args_.size() ? &args_[nextArg_++] : nullptr; }

    // Reads one conversion starting at the '%' at `at`; returns the index after it.
    std::size_t convert(std::u16string_view f, std::size_t at) {
        Conversion s;
        std::size_t i = at + 1;
        for (; i < f.size(); ++i) {
            const char16_t c = f[i];
            if (c == u'-')
                s.left = true;
            else if (c == u'+')
                s.plus = true;
            else if (c == u' ')
                s.blank = true;
            else if (c == u'#')
                s.alternate = true;
            else if (c == u'0')
                s.zero = true;
            else
                break;
        }
        // The int32 cast keeps the platform's int width: an argument of 0x1FFFFFFFF reads as -1,
        // meaning left-justified width 1.
        if (i < f.size() && f[i] == u'*') {
            const FormatArg* a = next();
            const auto w = static_cast<std::int64_t>(static_cast<std::int32_t>(a ? a->bits() : 0));
            if (w < 0) s.left = true;  // a negative width from the arguments means left-justified
            // Negating in 64 bits stays defined even for INT32_MIN, whose magnitude is then capped
            // at kMaxWidth.
            s.width = static_cast<int>(std::min<std::int64_t>(w < 0 ? -w : w, kMaxWidth));
            ++i;
        } else {
            s.width = readNumber(f, i);
        }
        if (i < f.size() && f[i] == u'.') {
            ++i;
            if (i < f.size() && f[i] == u'*') {
                const FormatArg* a = next();
                const auto p = static_cast<std::int32_t>(a ? a->bits() : 0);
                // A negative '*' precision counts as none given, so %.*s with -1 prints the whole
                // text.
                s.precision = p < 0 ? -1 : std::min<int>(p, kMaxWidth);
                ++i;
            } else {
                s.precision = readNumber(f, i);
            }
        }
        // With no size written, readSize leaves i unchanged and the size stays Default.
        i = readSize(f, i, s);
        if (i >= f.size()) {  // a lone '%' at the end is kept as written
            // This also covers an unfinished specification such as "%5l" at the end: everything
            // from the '%' on is copied.
            out_.append(f.substr(at));
            return f.size();
        }
        s.conversion = f[i++];
        // written spans from the '%' through the letter, so emit can echo an unknown specification
        // unchanged.
        emit(s, f.substr(at, i - at));
        return i;
    }

    // Digits past the cap are still consumed so parsing resumes after them. n stops growing once
    // it reaches kMaxWidth and is then clamped, so "99999999" reads as 1048576.
    static int readNumber(std::u16string_view f, std::size_t& i) {
        int n = 0;
        while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') {
            if (n < kMaxWidth) n = n * 10 + (f[i] - u'0');
            ++i;
        }
        return std::min(n, kMaxWidth);
    }

    // Three-letter and doubled sizes are tried first so "I64" is not read as 'I' and "hh" not as
    // 'h'. 'L' is consumed but leaves the size unchanged, and any other letter is left for convert
    // as the conversion.
    static std::size_t readSize(std::u16string_view f, std::size_t i, Conversion& s) {
        auto at = [&](std::size_t k, std::u16string_view text) { return f.substr(k, text.size()) == text; };
        if (at(i, u"I64")) {
            s.size = Size::Wide64;
            return i + 3;
        }
        if (at(i, u"I32")) {
            s.size = Size::Long;
            return i + 3;
        }
        if (at(i, u"hh")) {
            s.size = Size::Char;
            return i + 2;
        }
        if (at(i, u"ll")) {
            s.size = Size::Wide64;
            return i + 2;
        }
        if (i < f.size()) {
            switch (f[i]) {
                // 'h' also marks the conversion narrow, which character reads for %hc.
                case u'h':
                    s.size = Size::Short;
                    s.narrowText = true;
                    return i + 1;
                case u'l':
                case u'w':
                    s.size = Size::Long;
                    return i + 1;
                case u'I':
                case u'z':
                case u'j':
                case u't':
                    s.size = Size::Wide64;
                    return i + 1;
                case u'L':
                    return i + 1;
                default:
                    break;
            }
        }
        return i;
    }

    void emit(const Conversion& s, std::u16string_view written) {
        switch (s.conversion) {
            case u'%':
                out_ += u'%';
                return;
            case u'd':
            case u'i':
                integer(s, true);
                return;
            case u'u':
            case u'o':
            case u'x':
            case u'X':
                integer(s, false);
                return;
            case u'c':
            case u'C':
                character(s);
                return;
            case u's':
            case u'S':
                text(s);
                return;
            case u'p':
                pointer(s);
                return;
            case u'e':
            case u'E':
            case u'f':
            case u'F':
            case u'g':
            case u'G':
            case u'a':
            case u'A':
                real(s);
                return;
            // %n still takes its argument so the later ones stay aligned, but writes nothing.
            case u'n':
                next();
                return;
            // Any '*' arguments convert read for this text stay consumed.
            default:
                out_.append(written);
                return;  // not a conversion: keep the text as written
        }
    }

    // Cuts bits to the conversion's width and extends them back to 64: %hhd of 200 gives -56, %hhu
    // of 300 gives 44.
    static std::uint64_t truncated(std::uint64_t bits, Size size, bool isSigned) {
        switch (size) {
            case Size::Char:
                return isSigned ? static_cast<std::uint64_t>(static_cast<std::int8_t>(bits))
                                : static_cast<std::uint8_t>(bits);
            case Size::Short:
                return isSigned ? static_cast<std::uint64_t>(static_cast<std::int16_t>(bits))
                                : static_cast<std::uint16_t>(bits);
            case Size::Wide64:
                return bits;
            default:
                return isSigned ? static_cast<std::uint64_t>(static_cast<std::int32_t>(bits))
                                : static_cast<std::uint32_t>(bits);
        }
    }

    // Pointers are accepted so an integer conversion can print an address.
    static bool usableAsInteger(const FormatArg* a) {
        return a && (a->kind() == FormatArg::Kind::Signed || a->kind() == FormatArg::Kind::Unsigned ||
                     a->kind() == FormatArg::Kind::Pointer);
    }

    void integer(const Conversion& s, bool isSigned) {
        const FormatArg* a = next();
        if (!usableAsInteger(a)) return;
        const std::uint64_t value = truncated(a->bits(), s.size, isSigned);
        // Only signed conversions can see a negative value; %u of -1 prints 4294967295 because
        // truncation kept 32 unsigned bits.
        const bool negative = isSigned && static_cast<std::int64_t>(value) < 0;
        // Negating in unsigned arithmetic is defined even for the most negative 64-bit value.
        std::uint64_t magnitude = negative ? 0 - value : value;

        const unsigned base = s.conversion == u'o'                             ? 8
                              : (s.conversion == u'x' || s.conversion == u'X') ? 16
                                                                               : 10;
        const char16_t* digitSet = s.conversion == u'X' ? u"0123456789ABCDEF" : u"0123456789abcdef";
        std::u16string digits;
        // Digits are built most significant first by inserting at the front; a zero value leaves
        // the string empty here.
        while (magnitude != 0) {
            digits.insert(digits.begin(), digitSet[magnitude % base]);
            magnitude /= base;
        }
        if (s.precision < 0 && digits.empty()) digits = u"0";  // precision 0 prints no digits for 0
        // Precision adds leading zeros: %.5d of 42 gives "00042".
        if (s.precision > 0 && digits.size() < static_cast<std::size_t>(s.precision))
            digits.insert(0, static_cast<std::size_t>(s.precision) - digits.size(), u'0');
        // With '#' an octal number gets a leading 0 only when it lacks one: %#o of 8 gives "010",
        // and %#.0o of 0 gives "0".
        if (s.alternate && base == 8 && (digits.empty() || digits.front() != u'0')) digits.insert(0, 1, u'0');

        std::u16string prefix;
        if (negative)
            prefix = u"-";
        else if (isSigned && s.plus)
            prefix = u"+";
        else if (isSigned && s.blank)
            prefix = u" ";
        // Tests value rather than the digits, so %#x of 0 gets no prefix.
        if (s.alternate && base == 16 && value != 0) prefix += s.conversion == u'X' ? u"0X" : u"0x";

        // '0' is ignored with '-' or with a precision. Traced through pad, %05d of -42 gives "-" +
        // "00" + "42" = "-0042".
        const bool zeroPad = s.zero && !s.left && s.precision < 0;
        pad(s, prefix, digits, zeroPad);
    }

    // Writes prefix + body justified to the width, zeros going between prefix and body when asked.
    void pad(const Conversion& s, std::u16string_view prefix, std::u16string_view body, bool zeroPad) {
        const std::size_t length = prefix.size() + body.size();
        // fill is what the width leaves over; a width smaller than the text gives 0, and the text
        // is never cut.
        const std::size_t fill = static_cast<std::size_t>(s.width) > length ? s.width - length : 0;
        if (!s.left && !zeroPad) out_.append(fill, u' ');
        out_.append(prefix);
        if (zeroPad) out_.append(fill, u'0');
        out_.append(body);
        // A left-justified field pads on the right: %-5d of -42 gives "-42  ".
        if (s.left) out_.append(fill, u' ');
    }

    void character(const Conversion& s) {
        const FormatArg* a = next();
        // Only integer kinds are characters; a pointer, real or text argument prints nothing.
        if (!a || (a->kind() != FormatArg::Kind::Signed && a->kind() != FormatArg::Kind::Unsigned)) return;
        const bool narrow = s.narrowText || s.conversion == u'C';
        // A narrow character keeps only its low 8 bits as the code point, so 0x1E9 printed by %C
        // gives U+00E9; a wide one keeps 16 bits.
        const char16_t c = narrow ? static_cast<char16_t>(static_cast<unsigned char>(a->bits()))
                                  : static_cast<char16_t>(a->bits());
        pad(s, {}, std::u16string_view(&c, 1), false);
    }

    void text(const Conversion& s) {
        const FormatArg* a = next();
        if (!a) return;
        std::u16string converted;
        std::u16string_view body;
        // The argument's own kind picks the text width, not the 's'/'S' letter or the narrowText
        // flag.
        if (a->kind() == FormatArg::Kind::WideText && !a->isNullText()) {
            body = a->wideText();
        } else if (a->kind() == FormatArg::Kind::NarrowText && !a->isNullText()) {
            // Narrow text is taken as UTF-8 and converted before precision applies, so precision
            // counts char16_t units.
            converted = toUtf16(a->narrowText());
            body = converted;
        } else if (a->kind() == FormatArg::Kind::WideText || a->kind() == FormatArg::Kind::NarrowText ||
                   (a->kind() == FormatArg::Kind::Pointer && a->bits() == 0)) {
            body = u"(null)";
        } else {
            return;
        }
        if (s.precision >= 0 && body.size() > static_cast<std::size_t>(s.precision))
            body = body.substr(0, s.precision);
        pad(s, {}, body, false);
    }

    void pointer(const Conversion& s) {
        const FormatArg* a = next();
        if (!usableAsInteger(a)) return;
        // Always 16 upper-case digits, filled from the right one nibble per step: address 0x1A
        // prints "000000000000001A".
        std::u16string digits(16, u'0');
        std::uint64_t v = a->bits();
        for (int k = 15; k >= 0; --k, v >>= 4)
            digits[k] = u"0123456789ABCDEF"[v & 0xF];
        pad(s, {}, digits, false);
    }

    void real(const Conversion& s) {
        const FormatArg* a = next();
        if (!a || a->kind() != FormatArg::Kind::Real) return;
        // Rebuilds a narrow printf pattern from the parsed flags and lets snprintf do the
        // floating-point work. No size letter is written, since the argument is always a double.
        std::string pattern = "%";
        if (s.left) pattern += '-';
        if (s.plus) pattern += '+';
        if (s.blank) pattern += ' ';
        if (s.alternate) pattern += '#';
        if (s.zero) pattern += '0';
        pattern += std::to_string(s.width);
        if (s.precision >= 0) pattern += '.' + std::to_string(s.precision);
        pattern += static_cast<char>(s.conversion);

        locale_t previous = nullptr;
        // uselocale changes only the calling thread's locale, so the C form leaves other threads
        // alone; the previous locale is restored after formatting.
        if (locale_ == FormatLocale::C) previous = ::uselocale(cLocale());
        char small[128];
        // The 128-byte buffer covers most values. snprintf returns the full length, so a longer
        // result such as %.200f gets a second pass into a buffer of that length plus the
        // terminator, which is then trimmed. A negative return leaves the text empty.
        const int n = std::snprintf(small, sizeof small, pattern.c_str(), a->real());
        std::string narrow;
        if (n >= static_cast<int>(sizeof small)) {
            narrow.resize(static_cast<std::size_t>(n) + 1);
            std::snprintf(narrow.data(), narrow.size(), pattern.c_str(), a->real());
            narrow.resize(static_cast<std::size_t>(n));
        } else if (n > 0) {
            narrow.assign(small, static_cast<std::size_t>(n));
        }
        if (previous) ::uselocale(previous);
        out_ += toUtf16(narrow);
    }

    static locale_t cLocale() {
        // Created once, on first use, and kept for the life of the process; if creation fails the
        // global locale is used instead.
        static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return c ? c : LC_GLOBAL_LOCALE;
    }

    FormatLocale locale_;
    std::span<const FormatArg> args_;
    // Index of the argument that next hands out; it only grows.
    std::size_t nextArg_ = 0;
    std::u16string out_;
};

}  // namespace

// A new Formatter per call keeps calls independent; the only state they share is cLocale's static.
std::u16string formatWide(FormatLocale locale, std::u16string_view format, std::span<const FormatArg> args) {
    return Formatter(locale, args).run(format);
}

}  // namespace plat
